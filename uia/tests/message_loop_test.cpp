// The application's message loop: its guard that keeps the idle timers running while posted
// application messages starve WM_TIMER, the quit flag and the quit command, and the modifier mask.
#include "uia_test_support.h"

#include <uia/events.h>
#include <uia/idle_timer.h>
#include <uia/single_instance.h>
#include <uia/window_base.h>
#include <uia/window_impl_win32.h>

#include <win32/internal/null_display.h>

#include <gtest/gtest.h>

namespace {

class TickTimes : public HV::UIA::EventTarget {
public:
    std::vector<std::int64_t> at;  // fake-clock ms of every idle tick
    bool handleEvent(std::uint32_t code, void*, std::uintptr_t) override {
        if (code != HV::UIA::Event::kIdleTick) return false;
        at.push_back(HV::UIA::test::FakeClock::nowMs());
        return true;
    }
};

// A message-only window whose handler takes 7 ms of the fake clock and posts its message again
// until 1.5 s have passed, then asks the application to quit.
struct Flood {
    static constexpr int kStepMs = 7;
    static inline UINT message = 0;
    static inline std::int64_t endMs = 0;
    static inline int handled = 0;

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != message) return DefWindowProcW(hwnd, msg, wParam, lParam);
        ++handled;
        HV::UIA::test::FakeClock::advance(kStepMs);
        if (HV::UIA::test::FakeClock::nowMs() < endMs) {
            PostMessageW(hwnd, message, 0, 0);
        } else {
            HV::UIA::Application::instance()->quit();
        }
        return 0;
    }
};

class MessageLoop : public ::testing::Test {
protected:
    void SetUp() override {
        app = new HV::UIA::test::TestApp;
        ASSERT_TRUE(module.setApplication(app));
    }
    void TearDown() override {
        for (HWND hwnd : windows) DestroyWindow(hwnd);
        HV::UIA::test::pumpMessages();
    }

    HWND messageWindow(WNDPROC proc) {
        static int serial = 0;
        std::u16string name =
            u"HvUiaLoopTest" + std::u16string(1, static_cast<char16_t>(u'A' + serial++ % 26));
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = name.c_str();
        RegisterClassW(&wc);
        HWND hwnd =
            CreateWindowExW(0, name.c_str(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        windows.push_back(hwnd);
        return hwnd;
    }

    HV::UIA::test::TempRoot root;
    HV::UIA::test::FakeClock clock;
    HV::UIA::test::TestModule module;
    HV::UIA::test::TestApp* app = nullptr;
    std::vector<HWND> windows;
};

// While a handler keeps posting messages, the thread timer never fires; messages of the
// application range make the loop run the idle timers itself once they are more than two ticks
// late, so no gap exceeds 80 ms plus the one message that was running. Other messages get no guard.
TEST_F(MessageLoop, PostedApplicationMessagesDoNotStarveTheIdleTimers) {
    struct Case {
        UINT message;
        bool guarded;
    };
    const Case cases[] = {
        {WM_USER - 1, false}, {WM_USER, true}, {WM_USER + 77, true}, {0x7FFF, true}, {WM_APP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TickTimes ticks;
        HV::UIA::IdleTimerEntry* entry = ticks.startTimer(40, 0);
        HWND hwnd = messageWindow(Flood::proc);
        const std::int64_t start = HV::UIA::test::FakeClock::nowMs();
        Flood::message = c.message;
        Flood::endMs = start + 1500;
        Flood::handled = 0;
        PostMessageW(hwnd, c.message, 0, 0);
        app->run();
        EXPECT_GE(Flood::handled, 1500 / Flood::kStepMs);
        if (!c.guarded) {
            EXPECT_TRUE(ticks.at.empty()) << "WM_TIMER waits while posted messages wait";
        } else {
            ASSERT_FALSE(ticks.at.empty());
            std::int64_t previous = start;
            for (std::int64_t t : ticks.at) {
                EXPECT_LE(t - previous, 2 * 40 + Flood::kStepMs) << "at " << t - start << " ms";
                EXPECT_GT(t - previous, 2 * 40) << "the guard waits for more than two ticks";
                previous = t;
            }
            EXPECT_GE(ticks.at.size(), 1500u / (2 * 40 + Flood::kStepMs));
        }
        ticks.stopTimer(entry);
        app->setMainWindow(nullptr);
        // The next case starts with a fresh quit flag.
        delete module.releaseApplication();
        app = new HV::UIA::test::TestApp;
        ASSERT_TRUE(module.setApplication(app));
    }
}

LRESULT CALLBACK quitOnCommand(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1) {
        HV::UIA::CommandEventData command{HV::UIA::Command::kQuit};
        HV::UIA::Application::instance()->processEvent(HV::UIA::Event::kCommand, &command, 0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The loop ends once the quit flag is set, and takes the single-instance key window with it.
TEST_F(MessageLoop, RunEndsOnQuitAndDestroysTheKeyWindow) {
    app->setTitle(u"Loop test");
    ASSERT_TRUE(HV::UIA::checkSingleInstance(u"hvuia-loop-test-key", false));
    HWND key = HV::UIA::singleInstanceWindow();
    ASSERT_NE(key, nullptr);
    HWND hwnd = messageWindow(quitOnCommand);
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    app->run();
    EXPECT_TRUE(app->isQuitting());
    EXPECT_EQ(HV::UIA::singleInstanceWindow(), nullptr);
    EXPECT_FALSE(IsWindow(key));
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"hvuia-loop-test-key"), nullptr);
}

class FakeImpl : public HV::UIA::DETAIL::WindowImplBaseWin32 {
public:
    explicit FakeImpl(int* destroyed) : WindowImplBaseWin32(nullptr), destroyed_(destroyed) {
        hwnd_ = reinterpret_cast<HWND>(0x1234);
    }
    void destroy() override { ++*destroyed_; }

private:
    int* destroyed_;
};

// The quit command asks event 10002 first; a handler that clears its bool keeps everything as it was.
TEST_F(MessageLoop, QuitCommandAsksFirstThenDestroysTheMainWindow) {
    struct Case {
        const char* name;
        bool veto;
        bool withWindow;
        int commandId;
        bool handled;
        bool quits;
    };
    const Case cases[] = {
        {"allowed", false, true, HV::UIA::Command::kQuit, true, true},
        {"vetoed", true, true, HV::UIA::Command::kQuit, true, false},
        {"no main window", false, false, HV::UIA::Command::kQuit, true, true},
        {"other command", false, true, 30001, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* fresh = new HV::UIA::test::TestApp;
        delete module.releaseApplication();
        ASSERT_TRUE(module.setApplication(fresh));
        int destroyed = 0;
        int asked = 0;
        HV::UIA::WindowBase window;
        window.setImplementation(new FakeImpl(&destroyed));
        if (c.withWindow) fresh->setMainWindow(&window);
        fresh->onEvent = [&](std::uint32_t code, void* data, std::uintptr_t extra) {
            if (code == HV::UIA::Event::kCommand) {
                // The application passes a pointer to its main-window variable as the extra word.
                EXPECT_EQ(*reinterpret_cast<HV::UIA::WindowBase**>(extra), c.withWindow ? &window : nullptr);
                return false;
            }
            if (code != HV::UIA::Event::kQuitQuery) return false;
            ++asked;
            EXPECT_TRUE(*static_cast<bool*>(data));
            if (c.veto) *static_cast<bool*>(data) = false;
            return true;
        };
        HV::UIA::CommandEventData command{c.commandId};
        EXPECT_EQ(fresh->processEvent(HV::UIA::Event::kCommand, &command, 0), c.handled);
        EXPECT_EQ(asked, c.handled ? 1 : 0);
        EXPECT_EQ(fresh->isQuitting(), c.quits);
        EXPECT_EQ(destroyed, c.quits && c.withWindow ? 1 : 0);
        EXPECT_EQ(fresh->getMainWindow(), c.withWindow && !c.quits ? &window : nullptr);
        fresh->setMainWindow(nullptr);
    }
    app = nullptr;
}

// The modifier mask as of the message being handled; a Windows key alone gives nothing.
TEST_F(MessageLoop, ModifierMaskFollowsTheKeysHeld) {
    struct Case {
        std::vector<UINT> keys;
        int mask;
    };
    using M = std::vector<UINT>;
    const Case cases[] = {
        {M{}, 0},
        {M{VK_LWIN}, 0},
        {M{VK_RWIN}, 0},
        {M{VK_SHIFT}, 0x10000000},
        {M{VK_SHIFT, VK_LWIN}, 0x10000000 | 0x01000000},
        {M{VK_CONTROL, VK_RWIN}, 0x20000000 | 0x01000000},
        {M{VK_MENU}, 0x40000000},
        {M{VK_SHIFT, VK_CONTROL, VK_MENU}, 0x70000000},
    };
    hv::win32::nulldisplay::resetForTests();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"HvUiaModifierTest";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, u"Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                100, nullptr, nullptr, nullptr, nullptr);
    windows.push_back(hwnd);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        for (UINT key : c.keys) hv::win32::nulldisplay::pressKey(key);
        HV::UIA::test::pumpMessages();
        EXPECT_EQ(HV::UIA::getModifierKeys(), c.mask);
        for (UINT key : c.keys) hv::win32::nulldisplay::releaseKey(key);
        HV::UIA::test::pumpMessages();
        EXPECT_EQ(HV::UIA::getModifierKeys(), 0);
    }
    EXPECT_EQ(HV::UIA::getWheelDelta(), 120);
}

}  // namespace
