#include <uia/application.h>

#include <uia/app_module.h>
#include <uia/events.h>
#include <uia/idle_timer.h>
#include <uia/window_base.h>

#include "library_parts.h"

namespace HV::UIA {

Application::Application() : tickTimer_{this, 0} {}

Application::~Application() {
    stopTickTimer();
    while (IdleTimerEntry* entry = idleHead_) {
        idleHead_ = entry->next;
        delete entry;
    }
    idleTail_ = nullptr;
}

Application* Application::instance() {
    AppModule* module = AppModule::instance();
    return module ? module->getApplication() : nullptr;
}

bool Application::processEvent(std::uint32_t code, void* data, std::uintptr_t) {
    return sendEvent(code, data, reinterpret_cast<std::uintptr_t>(&mainWindow_));
}

bool Application::sendEvent(std::uint32_t code, void* data, std::uintptr_t extra) {
    return handleEvent(code, data, extra);
}

bool Application::handleEvent(std::uint32_t code, void* data, std::uintptr_t) {
    if (code != Event::kCommand || !data) return false;
    if (static_cast<const CommandEventData*>(data)->commandId != Command::kQuit) return false;
    bool mayQuit = true;
    handleEvent(Event::kQuitQuery, &mayQuit, 0);
    if (mayQuit) {
        if (WindowBase* window = mainWindow_) {
            mainWindow_ = nullptr;
            window->destroy();
        }
        quit_ = true;
    }
    return true;
}

bool Application::initInstance() {
    ensureMonitorTable();
    return true;
}

void Application::exitInstance(bool) {
    if (idleHead_) stopTickTimer();
    releaseMonitorTable();
}

void Application::openURL(const char*) {}

void Application::reservedHook() {}

void Application::setTitle(const char16_t* title) {
    title_ = title ? title : u"";
}

}  // namespace HV::UIA
