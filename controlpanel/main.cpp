// The entry of hvvelmocpl: the program's module object and WinMain.
#include "control_panel_app_module.h"

#include <uia/startup.h>

#include <win32/internal/display_backend.h>
#include <win32/windows.h>

#include <cstdio>
#include <string>

namespace {

ControlPanelAppModule gModule;

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, const char16_t* commandLine, int showCommand) {
    HV::UIA::setStartupInfo(instance, nullptr, commandLine, showCommand);
    HV::UIA::runApplication();
    return 0;
}

int main() {
    // Without a screen the program would run unseen and keep the single-instance key from every
    // later start: it ends before it takes the key.
    const std::string missing = hv::win32::missingDisplay();
    if (!missing.empty()) {
        std::fprintf(stderr, "hvvelmocpl: no display to show the control panel on: %s\n", missing.c_str());
        return 1;
    }
    return WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}
