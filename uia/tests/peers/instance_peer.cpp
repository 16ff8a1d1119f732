// A UI-layer program for the single-instance tests. It starts like the control panel (foundation
// library, UI layer, application object whose start-up asks for the single instance) and reports
// on stdout, one line each:
//   "first <key window> <main window>"  it is the first instance and runs its message loop;
//   "second"                            another instance runs; this start ended;
//   "received <path>"                   a later start forwarded this file;
//   "ended"                             the message loop returned (the main window was closed)
//                                       and the application is being deleted.
#include <uia/app_module.h>
#include <uia/application.h>
#include <uia/events.h>
#include <uia/init.h>
#include <uia/single_instance.h>
#include <uia/startup.h>

#include <gp/init.h>
#include <gp/path.h>
#include <gp/text_conversion.h>

#include <win32/windows.h>

#include <hvtest/help_option.h>

#include <cstdio>

namespace {

constexpr const char16_t* kKey = u"hvuia_instance_peer-{6E0C2A77-3B1D-4C5E-9F41-0D8A2B7C9E13}";
constexpr const char16_t* kTitle = u"Velmo Instance Peer";
constexpr const char16_t* kMainClass = u"HvUiaInstancePeerMain";

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

LRESULT CALLBACK mainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        if (HV::UIA::Application* application = HV::UIA::Application::instance()) application->quit();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class PeerApp : public HV::UIA::Application {
public:
    bool initInstance() override {
        if (!Application::initInstance()) return false;
        setTitle(kTitle);
        if (!HV::UIA::checkSingleInstance(kKey, false)) {
            say("second");
            return false;
        }
        WNDCLASSW wc{};
        wc.lpfnWndProc = mainWindowProc;
        wc.lpszClassName = kMainClass;
        RegisterClassW(&wc);
        // Minimised, so that activating it must restore it.
        main_ = CreateWindowExW(0, kMainClass, u"Velmo Instance Peer - Audio Settings",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, 10, 10, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
        char line[128];
        std::snprintf(
            line, sizeof line, "first %llx %llx",
            static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(HV::UIA::singleInstanceWindow())),
            static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(main_)));
        say(line);
        return main_ != nullptr;
    }

    void exitInstance(bool initResult) override {
        if (initResult) say("ended");
        Application::exitInstance(initResult);
    }

    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        if (code == HV::UIA::Event::kInstanceForward) {
            say("received " + HV::GP::wideToUtf8(static_cast<HV::GP::Path*>(data)->full()));
            return true;
        }
        return Application::handleEvent(code, data, extra);
    }

private:
    HWND main_ = nullptr;
};

class PeerModule : public HV::UIA::AppModule {
public:
    bool createApplication() override {
        HV::GP::init(HV::GP::makeApplicationCode('H', 'V', 'I', 'P'), kTitle, HV::GP::kLibraryVersion,
                     HV::GP::kBuildWord);
        HV::UIA::initUIA(HV::UIA::kLibraryVersion, HV::UIA::kBuildWord);
        return setApplication(new PeerApp);
    }
    void shutdown(bool) override {
        deleteApplication();
        HV::UIA::exitUIA();
        HV::GP::shutdown();
    }
};

PeerModule gModule;

}  // namespace

int main(int argc, char** argv) {
    if (hv::test::answeredHelp(
            argc, argv,
            "usage: uia_instance_peer [file]\n"
            "A test-only program of the single-instance tests: starts as the control panel does\n"
            "and reports on stdout whether it is the first instance and what it receives.\n"))
        return 0;
    HV::UIA::setStartupInfo(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
    HV::UIA::runApplication();
    return 0;
}
