// The control panel's application object: single instance, style sheet, device object, menu bar,
// command line, main window and tray icon at start; menu and tray commands while it runs; the
// device object stopped and freed at exit.
#pragma once

#include <gp/path.h>
#include <gwd/app.h>
#include <uia/command_line_info.h>

#include <cstdint>
#include <string>
#include <vector>

class AudioInterfaceDevice;
class ControlPanelWindow;

// The program's device object: made by initInstance, freed by exitInstance, null otherwise. The
// panels get this plain pointer and never free it.
extern AudioInterfaceDevice* applicationDevice;

// Command ids of the menus and the tray.
namespace ControlPanelCommand {
enum : int {
    kQuit = 30002,
    kAbout = 30003,
    kAutoStart = 40000,
    kStartMinimized = 40001,
    kProductInfo = 40003,
    kKnowledgeBase = 40004,
    kFirstManual = 40005,
    kShowWindow = 40025,
    kHideWindow = 40026,
    kShowTooltips = 40028,
    kTrayMenuOpens = 40029,
};
}

class ControlPanelApp : public HV::GWD::App {
public:
    // Takes the "tab=" switch; every other argument is left alone.
    struct tCmdLnInfo : HV::UIA::CommandLineInfo {
        void parseParam(const char16_t* text, bool isSwitch, bool isLast) override;
        // False for an argument that is not a switch; every switch counts as taken.
        bool parseOption(const char16_t* text, bool isSwitch, bool isLast);

        std::u16string tab;
    };

    ~ControlPanelApp() override;

    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override;
    bool initInstance() override;
    void exitInstance(bool started) override;

    // The device object's change callback.
    void onDeviceChanged();
    // Fills `manuals` from the "Documentation" folder beside the program.
    void collectManuals();

    ControlPanelWindow* window() const { return mainWindow; }
    const std::vector<HV::GP::Path>& manualList() const { return manuals; }
    const tCmdLnInfo& commandLine() const { return cmdLineInfo; }
    // The window tells its application when it goes, so no stale pointer is left behind.
    void windowGone(ControlPanelWindow* window);

private:
    void applyTooltipSetting();

    ControlPanelWindow* mainWindow = nullptr;
    std::vector<HV::GP::Path> manuals;
    tCmdLnInfo cmdLineInfo;
};
