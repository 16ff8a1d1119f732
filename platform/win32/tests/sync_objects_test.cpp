// Events, semaphores and mutexes, and the waits on them, each against what Windows documents.
#include "test_support.h"

#include <win32/internal/sync_objects.h>
#include <win32/internal/wait.h>

#include <sys/wait.h>
#include <unistd.h>
#include <atomic>

using hv::win32::test::ScopedHandle;

namespace {

// Auto-reset: one SetEvent releases exactly one of several waiters, and the event is reset
// by that release; manual-reset releases all and stays set.
TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet) {
    ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ScopedHandle woke(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    auto waiter = [&]() -> DWORD {
        if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) return 1;
        ReleaseSemaphore(woke, 1, nullptr);
        return 0;
    };
    HANDLE threads[3];
    for (auto& t : threads) t = hv::win32::test::startThread(&waiter);

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(SetEvent(event));
        ASSERT_EQ(WaitForSingleObject(woke, 5000), WAIT_OBJECT_0) << "round " << round;
        EXPECT_EQ(WaitForSingleObject(woke, round == 0 ? 50 : 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "a second waiter woke from one SetEvent in round " << round;
    }
    EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the releases reset the event";
    for (HANDLE t : threads) {
        DWORD code = 99;
        GetExitCodeThread(t, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(t);
    }
}

TEST(Event, ManualResetReleasesAllWaitersAndStaysSet) {
    ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    int published = 0;  // plain data handed over by the event
    auto waiter = [&]() -> DWORD {
        DWORD result = WaitForSingleObject(event, 5000);
        return result == WAIT_OBJECT_0 && published == 1 ? result : 77;
    };
    HANDLE threads[3];
    for (auto& t : threads) t = hv::win32::test::startThread(&waiter);
    published = 1;
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, 5000), WAIT_OBJECT_0);
    for (HANDLE t : threads) {
        DWORD code = 99;
        GetExitCodeThread(t, &code);
        EXPECT_EQ(code, WAIT_OBJECT_0);
        CloseHandle(t);
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Event, SettingTwiceStillReleasesOnlyOnce) {
    ScopedHandle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The eventfd is the event: another process writing it sets the event, as the driver host does
// with an event a request refers to.
TEST(Event, SetFromAnotherProcessWakesAWaiter) {
    ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    int fd = hv::win32::eventFdOfHandle(event);
    ASSERT_GE(fd, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint64_t one = 1;
        _exit(write(fd, &one, sizeof one) == sizeof one ? 0 : 1);
    }
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "auto-reset consumed the signal";
}

TEST(Event, AdoptedDescriptorSharesTheState) {
    ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle adopted(hv::win32::adoptEventFd(dup(hv::win32::eventFdOfHandle(event)), true));
    ASSERT_NE(adopted.get(), nullptr);
    SetEvent(adopted);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(adopted, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ScopedHandle semaphore(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    EXPECT_EQ(hv::win32::eventFdOfHandle(semaphore), -1) << "only events have a descriptor to hand out";
}

TEST(Event, NamesAreSharedWithinTheProcessAndTyped) {
    ScopedHandle first(CreateEventW(nullptr, TRUE, FALSE, u"HvTestEvent"));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ScopedHandle second(CreateEventW(nullptr, FALSE, FALSE, u"HvTestEvent"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ScopedHandle opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"HvTestEvent"));
    SetEvent(second);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0) << "the first creation's manual reset holds";

    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"HvTestEvent"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"HvNoSuchEvent"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Wait-any takes the lowest signalled index and consumes only that object.
TEST(Wait, AnyReturnsTheLowestSignalledIndex) {
    struct Case {
        std::vector<int> signalled;
        DWORD expected;
    };
    const Case cases[] = {
        {{3}, WAIT_OBJECT_0 + 3},
        {{1, 3}, WAIT_OBJECT_0 + 1},
        {{3, 2, 0}, WAIT_OBJECT_0 + 0},
        {{}, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        HANDLE events[4];
        for (auto& e : events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        for (int i : c.signalled) SetEvent(events[i]);
        EXPECT_EQ(WaitForMultipleObjects(4, events, FALSE, 0), c.expected);
        for (int i = 0; i < 4; ++i) {
            bool stillSet = WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0;
            bool wasSet = std::find(c.signalled.begin(), c.signalled.end(), i) != c.signalled.end();
            EXPECT_EQ(stillSet, wasSet && WAIT_OBJECT_0 + i != c.expected) << "event " << i;
        }
        for (auto e : events) CloseHandle(e);
    }
}

// Wait-all takes nothing until everything is signalled, then takes everything.
TEST(Wait, AllTakesEverythingOrNothing) {
    ScopedHandle a(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    ScopedHandle b(CreateSemaphoreW(nullptr, 1, 5, nullptr));
    ScopedHandle c(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE all[] = {a, b, c};
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(b, 1, &previous));
    EXPECT_EQ(previous, 1) << "the failed wait-all took nothing";
    SetEvent(c);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(c, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ReleaseSemaphore(b, 1, &previous);
    EXPECT_EQ(previous, 1) << "one unit taken of two";
}

// A wait-all waiter and a competitor for one of its objects: the waiter never ends up holding
// a part of its set while the rest is missing.
TEST(Wait, AllLosesNoUnitToACompetingWaiter) {
    ScopedHandle a(CreateSemaphoreW(nullptr, 0, 1000, nullptr));
    ScopedHandle b(CreateSemaphoreW(nullptr, 0, 1000, nullptr));
    constexpr int kRounds = 200;
    std::atomic<int> allTaken{0};
    auto waitAll = [&]() -> DWORD {
        HANDLE both[] = {a.get(), b.get()};
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForMultipleObjects(2, both, TRUE, 10000) != WAIT_OBJECT_0) return 1;
            allTaken.fetch_add(1);
        }
        return 0;
    };
    auto competitor = [&]() -> DWORD {
        for (int i = 0; i < kRounds; ++i)
            if (WaitForSingleObject(a, 10000) != WAIT_OBJECT_0) return 1;
        return 0;
    };
    HANDLE threads[] = {hv::win32::test::startThread(&waitAll), hv::win32::test::startThread(&competitor)};
    for (int i = 0; i < kRounds; ++i) {
        ReleaseSemaphore(a, 2, nullptr);
        ReleaseSemaphore(b, 1, nullptr);
    }
    ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 20000), WAIT_OBJECT_0);
    for (HANDLE t : threads) {
        DWORD code = 99;
        GetExitCodeThread(t, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(t);
    }
    EXPECT_EQ(allTaken.load(), kRounds);
    EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Wait, TimeOutsAndFailures) {
    ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    EXPECT_EQ(WaitForSingleObject(event, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    QueryPerformanceCounter(&after);
    EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 30)
        << "the time-out is a lower bound";
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    HANDLE good = event;
    struct Case {
        std::vector<HANDLE> handles;
        BOOL all;
        DWORD error;
    };
    const Case cases[] = {
        {{closed}, FALSE, ERROR_INVALID_HANDLE},
        {{good, closed}, FALSE, ERROR_INVALID_HANDLE},
        {{nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {{INVALID_HANDLE_VALUE}, FALSE, ERROR_INVALID_HANDLE},
        {{}, FALSE, ERROR_INVALID_PARAMETER},
        {std::vector<HANDLE>(65, good), FALSE, ERROR_INVALID_PARAMETER},
        {{good, good}, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(), c.all, 0),
                  WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error) << c.handles.size() << " handles";
    }
    SetEvent(event);
    std::vector<HANDLE> sixtyFour(64, good);
    EXPECT_EQ(WaitForMultipleObjects(64, sixtyFour.data(), FALSE, 0), WAIT_OBJECT_0) << "64 is allowed";
}

TEST(Semaphore, ReleasePastTheMaximumFailsAndChangesNothing) {
    ScopedHandle semaphore(CreateSemaphoreW(nullptr, 1, 2, nullptr));
    LONG previous = -1;
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(previous, -1);
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Semaphore, CreationRejectsImpossibleCounts) {
    struct Case {
        LONG initial, maximum;
    };
    for (auto c : {Case{0, 0}, Case{-1, 1}, Case{3, 2}, Case{0, -5}}) {
        EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
            << c.initial << "/" << c.maximum;
    }
}

TEST(Mutex, OwnershipIsRecursiveAndOnlyTheOwnerReleases) {
    ScopedHandle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the owner takes it again";
    auto other = [&]() -> DWORD {
        DWORD taken = WaitForSingleObject(mutex, 0);
        BOOL released = ReleaseMutex(mutex);
        DWORD error = GetLastError();
        return taken == WAIT_TIMEOUT && !released && error == ERROR_NOT_OWNER ? 0 : 1;
    };
    auto runOther = [&] { return hv::win32::test::exitCodeOnThread(&other); };
    EXPECT_EQ(runOther(), 0u);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(runOther(), 0u) << "still held once";
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    auto takeAndRelease = [&]() -> DWORD {
        return WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0 && ReleaseMutex(mutex) ? 0 : 1;
    };
    EXPECT_EQ(hv::win32::test::exitCodeOnThread(&takeAndRelease), 0u) << "free once fully released";
}

// A mutex whose owner exits is abandoned: the next wait takes it and says WAIT_ABANDONED once.
TEST(Mutex, OwnerExitAbandonsIt) {
    ScopedHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    auto takeAndExit = [&]() -> DWORD { return WaitForSingleObject(mutex, 0); };
    ScopedHandle thread(hv::win32::test::startThread(&takeAndExit));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));

    // In a multiple wait the abandoned index is reported.
    ScopedHandle thread2(hv::win32::test::startThread(&takeAndExit));
    ASSERT_EQ(WaitForSingleObject(thread2, 5000), WAIT_OBJECT_0);
    ScopedHandle unset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE both[] = {unset, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 1000), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Handles, CloseAndDuplicate) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(event)) << "closed by DUPLICATE_CLOSE_SOURCE";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(SetEvent(copy));
    EXPECT_TRUE(CloseHandle(copy));
    EXPECT_FALSE(SetEvent(copy));
    EXPECT_TRUE(CloseHandle(GetCurrentThread())) << "pseudo handles close as a no-op";
}

TEST(Interlocked, OperationsReturnWhatWindowsReturns) {
    LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12) << "no exchange when the comparand differs";
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
    EXPECT_EQ(value, 1);
    LONGLONG wide = 1LL << 40;
    EXPECT_EQ(InterlockedIncrement64(&wide), (1LL << 40) + 1);
    EXPECT_EQ(InterlockedExchangeAdd64(&wide, -1), (1LL << 40) + 1);
    EXPECT_EQ(InterlockedCompareExchange64(&wide, 0, 1LL << 40), 1LL << 40);
    EXPECT_EQ(wide, 0);
    int a = 0, b = 0;
    PVOID pointer = &a;
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
    EXPECT_EQ(InterlockedExchangePointer(&pointer, nullptr), &b);

    LONG counter = 0;
    auto add = [&]() -> DWORD {
        for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
        return 0;
    };
    HANDLE threads[4];
    for (auto& t : threads) t = hv::win32::test::startThread(&add);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_EQ(counter, 40000);
}

}  // namespace

namespace {

// The message queue's descriptor takes part in the wait after the handles.
TEST(Wait, ExtraDescriptorComesAfterTheHandles) {
    ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle queue(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    int queueFd = hv::win32::eventFdOfHandle(queue);
    HANDLE handles[] = {event};
    EXPECT_EQ(hv::win32::waitForHandles(1, handles, false, 0, queueFd), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(queue);
    EXPECT_EQ(hv::win32::waitForHandles(1, handles, false, 0, queueFd), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(hv::win32::waitForHandles(0, nullptr, false, 0, queueFd), WAIT_OBJECT_0)
        << "the descriptor alone";
    EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_OBJECT_0) << "the descriptor is not read";
    SetEvent(event);
    EXPECT_EQ(hv::win32::waitForHandles(1, handles, false, 0, queueFd), WAIT_OBJECT_0) << "handles first";

    // A waiter in an infinite wait wakes for the descriptor.
    ResetEvent(event);
    ResetEvent(queue);
    DWORD result = 0;
    auto waiter = [&]() -> DWORD {
        result = hv::win32::waitForHandles(1, handles, false, INFINITE, queueFd);
        return 0;
    };
    ScopedHandle thread(hv::win32::test::startThread(&waiter));
    SetEvent(queue);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
}

}  // namespace
