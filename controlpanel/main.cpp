// The entry of hvvelmocpl: the program's module object and WinMain.
#include "control_panel_app_module.h"

#include <uia/startup.h>

#include <win32/windows.h>

namespace {

ControlPanelAppModule gModule;

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, const char16_t* commandLine, int showCommand) {
    HV::UIA::setStartupInfo(instance, nullptr, commandLine, showCommand);
    HV::UIA::runApplication();
    return 0;
}

int main() {
    return WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}
