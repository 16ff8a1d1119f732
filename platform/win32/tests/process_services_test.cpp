// Critical sections, clocks, debug output and the headless message box.
#include "test_support.h"

#include <unistd.h>
#include <cstdlib>
#include <string>

using hv::win32::test::ScopedHandle;

namespace {

TEST(CriticalSection, RecursiveForTheOwnerExclusiveForOthers) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the owner enters again";
    EXPECT_EQ(section.RecursionCount, 2);
    auto tryFromOther = [&]() -> DWORD { return TryEnterCriticalSection(&section) ? 1 : 0; };
    auto runOther = [&] { return hv::win32::test::exitCodeOnThread(&tryFromOther); };
    EXPECT_EQ(runOther(), 0u);
    LeaveCriticalSection(&section);
    EXPECT_EQ(runOther(), 0u) << "still entered once";
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.RecursionCount, 0);

    // Now free: threads take turns and a plain counter stays exact.
    int counter = 0;
    auto add = [&]() -> DWORD {
        for (int i = 0; i < 5000; ++i) {
            EnterCriticalSection(&section);
            EnterCriticalSection(&section);
            ++counter;
            LeaveCriticalSection(&section);
            LeaveCriticalSection(&section);
        }
        return 0;
    };
    HANDLE threads[3];
    for (auto& t : threads) t = hv::win32::test::startThread(&add);
    WaitForMultipleObjects(3, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_EQ(counter, 15000);
    DeleteCriticalSection(&section);
}

TEST(Clock, PerformanceCounterRunsAtTenMegahertzAndAgreesWithTheTickCount) {
    LARGE_INTEGER frequency, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    QueryPerformanceCounter(&a);
    ULONGLONG ticks = GetTickCount64();
    Sleep(20);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart - a.QuadPart, 200'000) << "20 ms at 10 MHz";
    EXPECT_GE(GetTickCount64() - ticks, 19u);
    // One clock behind both: a different clock (wall time, process time) would be far off.
    EXPECT_LE(
        std::llabs(static_cast<long long>(b.QuadPart / 10'000) - static_cast<long long>(GetTickCount64())),
        1000);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO) << "every period begun was ended";
    EXPECT_EQ(timeEndPeriod(5), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

TEST(DebugLog, EveryLineEndsUpOnItsOwnLine) {
    hv::win32::test::DebugLogCapture log;
    OutputDebugStringW(u"hvvelmo: started \u00e4\n");
    OutputDebugStringA("no newline");
    OutputDebugStringA("two\r\nlines\n");
    OutputDebugStringW(nullptr);
    EXPECT_EQ(log.contents(), "hvvelmo: started \xc3\xa4\nno newline\ntwo\nlines\n");
}

TEST(MessageBox, AnswersFromTheEnvironmentOrTheDefaultButton) {
    struct Case {
        const char* answer;  // null: unset
        UINT type;
        int expected;
    };
    const Case cases[] = {
        {nullptr, MB_OK, IDOK},
        {nullptr, MB_YESNO | MB_ICONQUESTION, IDYES},
        {nullptr, MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {"IDNO", MB_YESNO, IDNO},
        {"no", MB_YESNO, IDNO},
        {"2", MB_OKCANCEL, IDCANCEL},
        {"nonsense", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
    };
    for (const auto& c : cases) {
        if (c.answer)
            setenv("HV_MSGBOX_ANSWER", c.answer, 1);
        else
            unsetenv("HV_MSGBOX_ANSWER");
        testing::internal::CaptureStderr();
        int answer = MessageBoxW(nullptr, u"Firmware update finished.", u"Korvane Velmo", c.type);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.expected) << (c.answer ? c.answer : "(unset)");
        EXPECT_NE(printed.find("Korvane Velmo"), std::string::npos);
        EXPECT_NE(printed.find("Firmware update finished."), std::string::npos);
    }
    unsetenv("HV_MSGBOX_ANSWER");
    testing::internal::CaptureStderr();
    MessageBoxA(nullptr, "Retry?", "Caption", MB_RETRYCANCEL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[RETRY CANCEL]"), std::string::npos)
        << "buttons shown";
}

TEST(ExitProcessDeath, EndsWithTheCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitProcess(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
