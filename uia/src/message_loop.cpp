// The application's message loop and its guard for the idle timers.
#include <uia/message_loop.h>

#include <uia/application.h>
#include <uia/single_instance.h>

#include <gp/performance_time.h>

#include <win32/windows.h>

#include <atomic>

namespace HV::UIA {
namespace {

std::int64_t performanceCounter() {
    return HV::GP::now();
}

std::atomic<DETAIL::CounterReader> gCounterReader{performanceCounter};
// Written and read on the UI thread; atomic so that tests that hand the UI role from one thread
// to another stay clean.
std::atomic<std::int64_t> gLastIdleRun{0};

bool isApplicationMessage(UINT message) {
    return message >= WM_USER && message <= 0x7FFF;
}

}  // namespace

namespace DETAIL {

CounterReader setCounterReader(CounterReader reader) {
    return gCounterReader.exchange(reader ? reader : performanceCounter);
}

std::int64_t readCounter() {
    return gCounterReader.load()();
}

void noteIdleTimersRan(std::int64_t now) {
    gLastIdleRun.store(now, std::memory_order_relaxed);
}

std::int64_t lastIdleTimerRun() {
    return gLastIdleRun.load(std::memory_order_relaxed);
}

}  // namespace DETAIL

void preDispatchMessage() {
    Application* application = Application::instance();
    if (!application) return;
    const std::int64_t now = DETAIL::readCounter();
    if (HV::GP::elapsedMilliseconds(DETAIL::lastIdleTimerRun(), now) > 2LL * application->getTickInterval()) {
        // Noted first, so that a modal loop inside a handler does not run them again at once.
        DETAIL::noteIdleTimersRan(now);
        application->runIdleTimers();
    }
}

void Application::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (isApplicationMessage(msg.message)) preDispatchMessage();
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (quit_) PostQuitMessage(0);
    }
    destroySingleInstanceWindow();
}

}  // namespace HV::UIA
