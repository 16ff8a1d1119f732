// A small root panel for the program shell while the full control panel is being built: the
// operations its window and application call, a title and a fixed size. Tabs are only numbers
// here; nothing is shown of the device.
#pragma once

#include <gwd/bar.h>
#include <gwd/help_manager.h>

#include <cstdint>
#include <string>

namespace HV::UIA {
class WindowBase;
}
class AudioInterfaceDevice;

// The tooltip manager the application switches on and off.
class HelpManager : public HV::GWD::HelpManager {
public:
    void show(HV::GWD::Widget*, const std::u16string&) override {}
    void hide() override {}

    bool enabled = true;
};

class ControlPanel : public HV::GWD::Bar {
public:
    enum eTab : std::int32_t { kAudioSettingsTab = 0, kDiagnosticsTab = 1, kChannelSetupTab = 2 };

    ControlPanel(HV::UIA::WindowBase* hostWindow, AudioInterfaceDevice* device);
    ~ControlPanel() override;

    const char16_t* getClass() const override { return u"ControlPanel"; }

    // Remembers the start tab by name ("settings", "channels", "diagnostics", any case).
    void selectTab(const std::u16string& name);
    void initialize();
    void showTab(eTab tab);
    void showAbout();
    bool isAboutShown() const { return aboutShown; }
    bool isDeviceConnected() const;
    void pollConfig();
    void cancelPendingStartupEdit() {}
    void openTroubleshootingGuide();

    HelpManager helpManager;
    HV::UIA::WindowBase* hostWindow;
    AudioInterfaceDevice* device;
    std::int32_t startTab = -1;
    eTab currentTab = kAudioSettingsTab;

private:
    bool aboutShown = false;
};
