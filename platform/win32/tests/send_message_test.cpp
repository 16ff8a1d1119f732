// Sending between threads: the message runs on the window's thread, the sender waits and
// meanwhile handles what is sent to it, time-outs, replies before the handler ends, and a
// receiver thread that ends.
#include "window_test_support.h"

#include <atomic>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::ScopedHandle;
using hv::win32::test::WindowTest;

constexpr UINT kTwice = WM_USER + 10;       // answers wParam * 2 and the handling thread in the log
constexpr UINT kAskBack = WM_USER + 11;     // sends kTwice to the window in lParam and adds one
constexpr UINT kReplyEarly = WM_USER + 12;  // replies at once, then waits for the event in lParam
constexpr UINT kQuit = WM_USER + 13;

LRESULT CALLBACK workerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    hv::win32::test::MessageLog::instance().add({hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    switch (msg) {
        case kTwice:
            return static_cast<LRESULT>(wParam * 2);
        case kAskBack:
            return SendMessageW(reinterpret_cast<HWND>(lParam), kTwice, wParam, 0) + 1;
        case kReplyEarly: {
            BOOL inSend = InSendMessage();
            ReplyMessage(inSend ? 5 : 6);
            WaitForSingleObject(reinterpret_cast<HANDLE>(lParam), 5000);
            return 99;
        }
        case kQuit:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// A thread with one window of the worker class that pumps until told to quit, or (with
// pump = false) does not look at its queue until released.
class WorkerThread {
public:
    explicit WorkerThread(bool pump = true) : pump_(pump) {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = hv::win32::test::startThread(&body_);
        WaitForSingleObject(ready_, 5000);
    }
    ~WorkerThread() {
        SetEvent(release_);
        if (IsWindow(hwnd_)) PostMessageW(hwnd_, kQuit, 0, 0);
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    HWND hwnd() const { return hwnd_; }
    DWORD id() const { return GetThreadId(thread_); }
    void release() { SetEvent(release_); }
    HANDLE handle() const { return thread_; }

private:
    bool pump_;
    HWND hwnd_ = nullptr;
    HANDLE ready_;
    HANDLE release_;
    HANDLE thread_;
    std::function<DWORD()> bodyFn_ = [this]() -> DWORD {
        hwnd_ =
            CreateWindowExW(0, u"HvWorker", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetEvent(ready_);
        if (!pump_) {
            WaitForSingleObject(release_, INFINITE);
            return 0;
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(hwnd_);
        return 0;
    };
    std::function<DWORD()> body_ = [this] { return bodyFn_(); };
};

class SendTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NE(hv::win32::test::registerSimpleClass(u"HvWorker", workerProc), 0);
    }
    void TearDown() override {
        WindowTest::TearDown();
        UnregisterClassW(u"HvWorker", nullptr);
    }
};

TEST_F(SendTest, ASentMessageRunsOnTheWindowsThread) {
    WorkerThread worker;
    EXPECT_EQ(SendMessageW(worker.hwnd(), kTwice, 21, 0), 42);
    auto entries = MessageLog::instance().entries();
    auto it = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.message == kTwice; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->thread, worker.id());
    EXPECT_NE(it->thread, GetCurrentThreadId());
}

TEST_F(SendTest, TheSenderHandlesWhatIsSentToItWhileItWaits) {
    WorkerThread worker;
    HWND mine =
        CreateWindowExW(0, u"HvWorker", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The worker, handling our message, sends one back to our window; we answer it while we wait.
    EXPECT_EQ(SendMessageW(worker.hwnd(), kAskBack, 4, reinterpret_cast<LPARAM>(mine)), 9);
    auto entries = MessageLog::instance().entries();
    auto back = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.hwnd == mine; });
    ASSERT_NE(back, entries.end());
    EXPECT_EQ(back->thread, GetCurrentThreadId());
    DestroyWindow(mine);
}

TEST_F(SendTest, ATimeoutGivesUpButTheMessageStillArrives) {
    WorkerThread worker(false);
    DWORD_PTR result = 7;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(worker.hwnd(), kTwice, 3, 0, SMTO_NORMAL, 30, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(MessageLog::instance().messagesOf(worker.hwnd(), {kTwice}).empty());

    // A thread's own window is called directly, time-out or not.
    HWND mine =
        CreateWindowExW(0, u"HvWorker", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SendMessageTimeoutW(mine, kTwice, 5, 0, SMTO_NORMAL, 0, &result), 1);
    EXPECT_EQ(result, 10u);
    DestroyWindow(mine);
}

TEST_F(SendTest, AReplyReleasesTheSenderBeforeTheHandlerEnds) {
    WorkerThread worker;
    ScopedHandle proceed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The handler waits for `proceed`, which is set only after SendMessageW has returned.
    EXPECT_EQ(SendMessageW(worker.hwnd(), kReplyEarly, 0, reinterpret_cast<LPARAM>(proceed.get())), 5)
        << "InSendMessage was true and the early reply is the result";
    SetEvent(proceed);
    EXPECT_EQ(SendMessageW(worker.hwnd(), kTwice, 1, 0), 2) << "the worker went on";

    HWND mine =
        CreateWindowExW(0, u"HvWorker", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ScopedHandle already(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(SendMessageW(mine, kReplyEarly, 0, reinterpret_cast<LPARAM>(already.get())), 99)
        << "within one thread there is no sender to reply to";
    DestroyWindow(mine);
}

TEST_F(SendTest, ASenderIsReleasedWhenTheReceivingThreadEnds) {
    auto worker = std::make_unique<WorkerThread>(false);
    HWND target = worker->hwnd();
    std::atomic<LRESULT> result{-1};
    auto sender = [&]() -> DWORD {
        result = SendMessageW(target, kTwice, 8, 0);
        return 0;
    };
    ScopedHandle thread(hv::win32::test::startThread(&sender));
    EXPECT_EQ(WaitForSingleObject(thread, 50), static_cast<DWORD>(WAIT_TIMEOUT)) << "waiting for the worker";
    worker->release();  // the worker ends without ever looking at its queue
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(IsWindow(target));
}

TEST_F(SendTest, ANotificationDoesNotWaitForTheReceiver) {
    WorkerThread worker(false);
    MessageLog::instance().clear();
    EXPECT_TRUE(SendNotifyMessageW(worker.hwnd(), kTwice, 1, 0)) << "returns although the worker never looks";
    EXPECT_TRUE(MessageLog::instance().entries().empty());
}

}  // namespace
