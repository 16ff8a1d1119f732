// The thread message queue: Windows' order (sent, posted, input, quit, paint, timer), filters,
// timers that only fire when nothing else waits and at most once however late, thread timers,
// waiting for messages and objects together.
#include "window_test_support.h"

#include <win32/internal/message_clock.h>
#include <win32/internal/null_display.h>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::ScopedHandle;
using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

class QueueTest : public WindowTest {
protected:
    // A manual clock makes every timer depend on advanceMessageClock, so timer tests do not rely
    // on real time.
    void SetUp() override {
        WindowTest::SetUp();
        hv::win32::useManualMessageClock(true);
    }
};

// Waits (briefly) until a message sent from another thread sits in this thread's queue.
void waitForIncomingSend() {
    // The high word of GetQueueStatus holds the kinds now in the queue. The loop gives up after
    // about 5000 one-millisecond sleeps, so a sender that never arrives does not hang the test.
    for (int i = 0; i < 5000 && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE); ++i) Sleep(1);
}

TEST_F(QueueTest, MessagesComeInWindowsOrder) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_EQ(GetFocus(), w);
    hv::win32::test::pumpMessages();
    // Validating here means the only WM_PAINT left is the one from the InvalidateRect below.
    ValidateRect(w, nullptr);

    SetTimer(w, 1, 10, nullptr);
    // 20 ms past a 10 ms timer makes it due. The kinds below are queued in an order unlike the one
    // expected back.
    hv::win32::advanceMessageClock(20);
    InvalidateRect(w, nullptr, FALSE);
    PostQuitMessage(3);
    nulldisplay::pressKey('A');
    PostMessageW(w, WM_USER, 0, 0);
    auto sender = [&]() -> DWORD { return static_cast<DWORD>(SendMessageW(w, WM_USER + 5, 0, 0)); };
    ScopedHandle thread(hv::win32::test::startThread(&sender));
    waitForIncomingSend();
    MessageLog::instance().clear();

    std::vector<UINT> taken;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (taken.empty()) {
            // The message from the other thread is handled inside the first PeekMessage, before
            // any message is returned.
            EXPECT_EQ(MessageLog::instance().messagesOf(w), std::vector<UINT>{WM_USER + 5})
                << "the sent message is handled inside the first look, before anything is taken";
        }
        taken.push_back(msg.message);
        // WM_PAINT stays while the window is invalid, so without this the loop would take it
        // forever.
        if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
    }
    // The key press gives WM_KEYDOWN only, because nothing here calls TranslateMessage.
    EXPECT_EQ(taken, (std::vector<UINT>{WM_USER, WM_KEYDOWN, WM_QUIT, WM_PAINT, WM_TIMER}));
    // The thread ends once its SendMessage has returned, which happened during the first look.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // Releasing the key keeps it from staying down for later tests.
    nulldisplay::releaseKey('A');
}

// Posts itself another message from each one it handles, as long as `remaining` lasts, and lets
// time pass with each, so the timer keeps expiring meanwhile.
int remaining = 0;
// handled records, in order, the WM_USER and WM_TIMER messages busyProc received.
std::vector<UINT> handled;

// Each WM_USER advances the clock by 15 ms and posts the next while remaining lasts. The queue
// never runs dry, so the timer must wait.
LRESULT CALLBACK busyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) {
        handled.push_back(msg);
        hv::win32::advanceMessageClock(15);
        // Prefix decrement, so remaining = 50 gives 50 WM_USER messages in all, and the last one
        // posts nothing.
        if (--remaining > 0) PostMessageW(hwnd, WM_USER, 0, 0);
        return 0;
    }
    if (msg == WM_TIMER) {
        handled.push_back(msg);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(QueueTest, ABusyQueueStarvesTheTimerWhichThenFiresOnce) {
    ASSERT_NE(hv::win32::test::registerSimpleClass(u"HvBusy", busyProc), 0);
    HWND w = CreateWindowExW(0, u"HvBusy", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    handled.clear();
    remaining = 50;
    SetTimer(w, 1, 10, nullptr);
    PostMessageW(w, WM_USER, 0, 0);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
        // After the timer nothing more is posted, so GetMessage would block. The loop stops here
        // instead.
        if (msg.message == WM_TIMER) break;
    }
    // 51 = 50 WM_USER plus one WM_TIMER. 50 × 15 ms = 750 ms, which is 75 periods of 10 ms.
    ASSERT_EQ(handled.size(), 51u);
    EXPECT_EQ(std::count(handled.begin(), handled.end(), static_cast<UINT>(WM_TIMER)), 1)
        << "75 periods went by, one WM_TIMER comes";
    EXPECT_EQ(handled.back(), static_cast<UINT>(WM_TIMER)) << "not before the queue drained";
    KillTimer(w, 1);
    DestroyWindow(w);
    UnregisterClassW(u"HvBusy", nullptr);
}

TEST_F(QueueTest, ATimerFiresWhenDueAndAgainOnlyAfterItsInterval) {
    HWND w = makeWindow(WS_POPUP);
    // For a window timer, SetTimer returns the id that was asked for.
    EXPECT_EQ(SetTimer(w, 7, 100, nullptr), 7u);
    MSG msg;
    // At 99 ms the timer is not due; at 100 ms it is.
    hv::win32::advanceMessageClock(99);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    hv::win32::advanceMessageClock(1);
    // PM_NOREMOVE only looks, so the next call still finds the same WM_TIMER.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(msg.wParam, 7u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "looking does not take it";
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    hv::win32::advanceMessageClock(1000);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        << "ten periods late, still once";

    // Setting it again restarts its period; killing it ends it.
    hv::win32::advanceMessageClock(60);
    // Setting it again starts the period anew from this moment. 60 ms later it is not yet due.
    SetTimer(w, 7, 100, nullptr);
    hv::win32::advanceMessageClock(60);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_TRUE(KillTimer(w, 7));
    hv::win32::advanceMessageClock(500);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // A timer already killed cannot be killed again.
    EXPECT_FALSE(KillTimer(w, 7));
}

std::vector<std::pair<UINT_PTR, HWND>> timerCalls;

void CALLBACK recordTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
    if (msg == WM_TIMER) timerCalls.emplace_back(id, hwnd);
}

void CALLBACK forgedTarget(HWND, UINT, UINT_PTR, DWORD) {
    ADD_FAILURE() << "a forged timer procedure ran";
}

TEST_F(QueueTest, ThreadTimersGetIdsOfTheirOwnAndCallTheirProcedure) {
    timerCalls.clear();
    // With no window the id passed is used only if it names an existing thread timer of this
    // thread. Here it does not, so each call gets an id of its own.
    UINT_PTR a = SetTimer(nullptr, 1, 50, recordTimer);
    UINT_PTR b = SetTimer(nullptr, 1, 50, recordTimer);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b) << "the requested id names no timer of this thread, so each call makes a new one";
    // Naming a to SetTimer resets it with an 80 ms interval. After 50 ms only b fires, and a fires
    // 30 ms later.
    EXPECT_EQ(SetTimer(nullptr, a, 80, recordTimer), a) << "naming an existing thread timer resets it";

    hv::win32::advanceMessageClock(50);
    hv::win32::test::pumpMessages();
    EXPECT_EQ(timerCalls, (std::vector<std::pair<UINT_PTR, HWND>>{{b, nullptr}}));
    hv::win32::advanceMessageClock(30);
    hv::win32::test::pumpMessages();
    ASSERT_EQ(timerCalls.size(), 2u);
    EXPECT_EQ(timerCalls.back().first, a);

    // A WM_TIMER naming a procedure nobody set calls nothing.
    PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, a, reinterpret_cast<LPARAM>(&forgedTarget));
    hv::win32::test::pumpMessages();
    EXPECT_TRUE(KillTimer(nullptr, a));
    EXPECT_TRUE(KillTimer(nullptr, b));
}

TEST_F(QueueTest, FiltersSelectButQuitAlwaysComes) {
    HWND w = makeWindow(WS_POPUP);
    PostMessageW(w, WM_USER + 1, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0);
    PostMessageW(w, WM_USER + 3, 0, 0);
    MSG msg;
    // The range filter picks WM_USER + 2 ahead of the earlier WM_USER + 1.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    // A window of -1 matches only messages posted to the thread, which have no window.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u) << "window -1 takes only thread messages";
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageW(&msg, w, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3u) << "later messages can be taken first by filter";

    // WM_QUIT is returned even with a window and a range that match nothing else. Taking it leaves
    // WM_USER + 1 for GetMessage.
    PostQuitMessage(9);
    ASSERT_TRUE(PeekMessageW(&msg, w, WM_USER + 100, WM_USER + 200, PM_REMOVE))
        << "WM_QUIT ignores the filter";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 9u);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1u);

    PostQuitMessage(4);
    // GetMessage returns FALSE for WM_QUIT, with the exit code in wParam.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 4u);
    SetLastError(0);
    // A value that names no window gives -1, not FALSE.
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234)), 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(QueueTest, PostingNeedsAQueueAndStopsAtTheQuota) {
    DWORD idleThread = 0;
    ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto body = [&]() -> DWORD { return WaitForSingleObject(release, INFINITE); };
    ScopedHandle thread(hv::win32::test::startThread(&body));
    // The thread only waits on the event and never calls a message function, so it has no queue to
    // post to.
    idleThread = GetThreadId(thread);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(idleThread, WM_USER, 0, 0)) << "a thread that never looked has no queue";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    SetEvent(release);
    WaitForSingleObject(thread, 5000);

    // WM_COPYDATA carries a pointer into the sender's memory, so posting it is refused.
    EXPECT_FALSE(PostMessageW(makeWindow(WS_POPUP), WM_COPYDATA, 0, 0))
        << "data that points into memory is sent, not posted";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));

    int posted = 0;
    while (PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0) && posted < 20000) ++posted;
    // The loop stops at the first failed post. The cap of 20000 only bounds the loop; the queue
    // refuses post number 10001.
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    // Draining empties the queue, so later tests do not start behind 10000 messages.
    EXPECT_EQ(hv::win32::test::drainQueue().size(), 10000u);
}

TEST_F(QueueTest, PaintWaitsForPostedMessagesAndStaysUntilValidated) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    hv::win32::test::pumpMessages();
    MSG msg;
    ASSERT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        << "the default painting validated";

    RECT a{10, 10, 20, 20};
    RECT b{30, 5, 40, 15};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    RECT update;
    ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
    // The update area is the bounding box of both rects: left 10, top 5, right 40, bottom 20.
    EXPECT_EQ(update, (RECT{10, 5, 40, 20}));
    PostMessageW(w, WM_USER, 0, 0);
    // The posted message comes first, although the window was invalidated before it was posted.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT)) << "WM_PAINT is not removed by taking it";
    }
    RECT band{0, 0, 100, 12};
    // The band spans the whole update width, from 10 to 40, so removing it cuts only the top:
    // {10,5,40,20} becomes {10,12,40,20}.
    ValidateRect(w, &band);
    GetUpdateRect(w, &update, FALSE);
    EXPECT_EQ(update, (RECT{10, 12, 40, 20})) << "a band across the whole area trims its top";
    // msg is the WM_PAINT from the last loop pass.
    DispatchMessageW(&msg);  // the default procedure validates everything
    EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    // Hidden windows are not painted; UpdateWindow paints at once, without the queue.
    HWND hidden = makeWindow(WS_POPUP);
    // The window is hidden, so no WM_PAINT is queued although its area is invalid.
    InvalidateRect(hidden, nullptr, TRUE);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    InvalidateRect(w, nullptr, TRUE);
    MessageLog::instance().clear();
    // UpdateWindow sends WM_PAINT directly, so no WM_PAINT is left in the queue afterwards.
    UpdateWindow(w);
    EXPECT_EQ(MessageLog::instance().messagesOf(w, {WM_PAINT}), std::vector<UINT>{WM_PAINT});
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(QueueTest, WaitingForObjectsAndNewMessages) {
    ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE handles[] = {event.get()};
    // A zero timeout with the event not set gives WAIT_TIMEOUT at once.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(event);
    // The event resets itself, so the successful wait also clears it again.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);

    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    // The index one past the last handle, here 1, means input woke the wait.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 1000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_TIMER), static_cast<DWORD>(WAIT_TIMEOUT))
        << "a kind outside the mask does not wake";
    MSG msg;
    // The filter matches nothing, but the look still marks the queued WM_USER as seen.
    PeekMessageW(&msg, nullptr, WM_USER + 50, WM_USER + 50, PM_NOREMOVE);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_POSTMESSAGE),
              static_cast<DWORD>(WAIT_TIMEOUT))
        << "a message the thread has already looked past is not new";
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, handles, 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE),
              WAIT_OBJECT_0 + 1)
        << "unless any waiting message counts";
    // Empties the queue so the wait below can only be woken by the other thread's post.
    hv::win32::test::pumpMessages();

    // A message posted from another thread ends a wait that is already running.
    DWORD me = GetCurrentThreadId();
    // The 20 ms sleep makes it likely that the wait below is already running when the post
    // arrives.
    auto poster = [&]() -> DWORD {
        Sleep(20);
        return PostThreadMessageW(me, WM_USER + 7, 0, 0);
    };
    ScopedHandle thread(hv::win32::test::startThread(&poster));
    // With no handles, index 0 means input.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
    WaitForSingleObject(thread, 5000);

    // A thread timer with a 10 ms interval, due only once the manual clock has advanced.
    UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_TIMER), static_cast<DWORD>(WAIT_TIMEOUT));
    hv::win32::advanceMessageClock(10);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_TIMER), WAIT_OBJECT_0)
        << "a timer falling due";
    KillTimer(nullptr, timer);
}

}  // namespace
