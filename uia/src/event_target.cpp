#include <uia/event_target.h>

#include <uia/application.h>
#include <uia/idle_timer.h>

namespace HV::UIA {

bool EventTarget::processEvent(std::uint32_t code, void* data, std::uintptr_t extra) {
    return handleEvent(code, data, extra);
}

bool EventTarget::handleEvent(std::uint32_t, void*, std::uintptr_t) {
    return false;
}

IdleTimerEntry* EventTarget::startTimer(int periodMs, int priority) {
    Application* application = Application::instance();
    if (!application) return nullptr;
    const int period = adjustTimerPeriod(periodMs, application->getTickInterval());
    return application->addIdleTimer(this, period, priority);
}

void EventTarget::stopTimer(IdleTimerEntry* entry) {
    if (!entry || entry->target != this) return;
    if (Application* application = Application::instance()) application->removeIdleTimer(entry);
}

}  // namespace HV::UIA
