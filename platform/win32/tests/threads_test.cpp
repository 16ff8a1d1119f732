// Threads and thread-local storage.
#include "test_support.h"

#include <pthread.h>
#include <string>

using hv::win32::test::ScopedHandle;

namespace {

TEST(Thread, HandleIsSignalledAtExitWithTheExitCode) {
    ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD idInside = 0;
    auto body = [&]() -> DWORD {
        idInside = GetCurrentThreadId();
        WaitForSingleObject(go, INFINITE);
        return 42;
    };
    DWORD id = 0;
    ScopedHandle thread(CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD { return (*static_cast<decltype(body)*>(p))(); }, &body, 0, &id));
    ASSERT_NE(thread.get(), nullptr);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(thread), id);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(idInside, id);
}

TEST(Thread, ExitThreadSetsTheCode) {
    ScopedHandle thread(CreateThread(
        nullptr, 64 * 1024, [](LPVOID) -> DWORD { ExitThread(7); }, nullptr, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
}

TEST(Thread, CreatedSuspendedRunsOnlyWhenResumed) {
    std::atomic<bool> ran{false};
    ScopedHandle thread(CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            static_cast<std::atomic<bool>*>(p)->store(true);
            return 0;
        },
        &ran, CREATE_SUSPENDED, nullptr));
    EXPECT_EQ(WaitForSingleObject(thread, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
}

// A real handle to a thread that was not started by CreateThread, from its pseudo handle.
TEST(Thread, DuplicatedPseudoHandleFollowsTheThread) {
    HANDLE own = nullptr;
    ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread plain([&] {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        SetEvent(ready);
        WaitForSingleObject(go, INFINITE);
    });
    WaitForSingleObject(ready, INFINITE);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(WaitForSingleObject(own, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(go);
    plain.join();
    EXPECT_EQ(WaitForSingleObject(own, 5000), WAIT_OBJECT_0);
    CloseHandle(own);
}

TEST(Thread, PrioritiesAreKeptAndChecked) {
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    auto body = [&]() -> DWORD {
        if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) return 1;
        return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL ? 0 : 2;
    };
    ScopedHandle thread(hv::win32::test::startThread(&body));
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_FALSE(SetThreadPriority(thread, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(Thread, DescriptionNamesTheLinuxThread) {
    auto body = [&]() -> DWORD {
        if (FAILED(SetThreadDescription(GetCurrentThread(), u"hv-audio-render-thread"))) return 1;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name) == "hv-audio-render" ? 0 : 2;
    };
    ScopedHandle thread(hv::win32::test::startThread(&body));
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u) << "the kernel keeps the first 15 bytes";
    PWSTR description = nullptr;
    ASSERT_EQ(GetThreadDescription(thread, &description), S_OK);
    EXPECT_EQ(std::u16string(description), u"hv-audio-render-thread");
    LocalFree(description);
}

TEST(Tls, SlotsArePerThreadAndStartEmpty) {
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    SetLastError(123);
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "success clears the last error";
    int mine = 1;
    ASSERT_TRUE(TlsSetValue(index, &mine));
    void* seenByOther = &mine;
    auto other = [&]() -> DWORD {
        seenByOther = TlsGetValue(index);
        return 0;
    };
    ScopedHandle thread(hv::win32::test::startThread(&other));
    WaitForSingleObject(thread, INFINITE);
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(TlsGetValue(index), &mine);

    // A freed and re-allocated index reads null again, also in a thread that had set it.
    ASSERT_TRUE(TlsFree(index));
    EXPECT_FALSE(TlsFree(index));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD again = TlsAlloc();
    ASSERT_EQ(again, index) << "the lowest free index comes back";
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
    EXPECT_FALSE(TlsSetValue(again, &mine));
}

}  // namespace
