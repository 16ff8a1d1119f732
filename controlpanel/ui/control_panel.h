// The root of the control panel's widget tree, shared by the program's window and the ASIO
// driver's settings dialog: header with the about button, the tab buttons, the tab stack, the
// info bar on the shown page, the about panel and the tooltip label. It owns the link to the
// device: every 20 ticks it reads the latency information, the buffer configuration and the
// status, passes changes to the tabs and decides what the info bar says. UI thread only.
#pragma once

#include "tab_host.h"
#include "tooltip_help_manager.h"

#include <gwd/bar.h>
#include <gwd/button.h>
#include <gwd/stack.h>
#include <gwd/text_panel.h>

#include <hwa/audio_interface_device.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace HV::UIA {
class WindowBase;
}

class AudioSettingsTab;
class ChannelSetupTab;
class DiagnosticsTab;
class InfoBar;

class ControlPanel : public HV::GWD::Bar, public TabHost {
public:
    // Widget timer ticks between two polls of the device.
    static constexpr int kPollTicks = 20;
    // Ticks a held message stays in the info bar.
    static constexpr std::int32_t kInfoHoldTicks = 200;

    ControlPanel(HV::UIA::WindowBase* hostWindow, AudioInterfaceDevice* device);
    ~ControlPanel() override;

    const char16_t* getClass() const override { return u"ControlPanel"; }
    void onTimer() override;
    void onUpdated() override;

    // Once the host window exists.
    void initialize();
    // The start tab by its command-line name ("settings", "channels", "diagnostics"); before
    // initialize.
    void selectTab(const std::u16string& name);
    void showTab(eTab tab);
    void showAbout();
    bool isAboutShown() const;

    // What the tabs use.
    bool isDeviceConnected() const override;
    AudioInterfaceDevice* device() const override { return device_; }
    int currentTab() const override { return currentTab_; }
    const LatencyInfo& latencyCache() const override { return latencyCache_; }
    const BufferConfig& bufferCache() const override { return bufferCache_; }
    const DeviceStatus& statusCache() const override { return statusCache_; }
    // Each keeps the cached record when the read fails.
    bool readLatencyInfo() override;
    bool readBufferConfig() override;
    bool readStatus() override;
    // Filtered: an error message stays until another error, clearInfo or a status poll.
    void showInfo(int level, int messageId, bool hold) override;
    void clearInfo() override;
    void onSettingsChanged() override;
    void setTabButtonsEnabled(bool on) override;
    void relayout() override;
    // Runs what the program or the ASIO driver's dialog bound to troubleshootingGuide.
    void openTroubleshootingGuide() override;

    void pollConfig();
    void pollStatus(bool force);
    void setConnected(bool on);
    void updateVersionInfo();
    // The client size the shown tab asks for: the tab stack with the tab and button panels
    // around it and the header above; the root panel's own margins and spacing do not count.
    HV::GWD::WidgetSize contentSize() const;
    void fitWindowToContent();
    // The window closes: an unlocked startup edit is abandoned, nothing is stored.
    void cancelPendingStartupEdit();

    bool isConnected() const { return connected; }
    std::int32_t infoMessage() const { return infoId; }
    std::int32_t startTab = -1;
    boost::function<void()> troubleshootingGuide;

    // Declared first so that it is made before the tree that refers to it.
    HelpManager helpManager;

    boost::shared_ptr<HV::GWD::Bar> headerPanel;
    boost::shared_ptr<HV::GWD::Bar> mainPanel;
    boost::shared_ptr<HV::GWD::Bar> buttonPanel;
    boost::shared_ptr<HV::GWD::Bar> tabPanel;
    boost::shared_ptr<AudioSettingsTab> audioSettingsTab;
    boost::shared_ptr<DiagnosticsTab> diagnosticsTab;
    boost::shared_ptr<ChannelSetupTab> channelSetupTab;
    boost::shared_ptr<InfoBar> infoBar;
    boost::shared_ptr<HV::GWD::Stack> tabStack;
    boost::shared_ptr<HV::GWD::Button> btnAbout;
    boost::shared_ptr<HV::GWD::Button> btnAudioSettings;
    boost::shared_ptr<HV::GWD::Button> btnChannelSetup;
    boost::shared_ptr<HV::GWD::Button> btnDiagnostics;
    boost::shared_ptr<HV::GWD::Label> labelToolTip;
    boost::shared_ptr<HV::GWD::Button> aboutPanel;

private:
    void buildHeader();
    void buildMain();
    void buildAbout();
    void buildTooltip();
    void bindInfoBar();
    void centreAboutContent();
    // The status poll is about to replace the info bar's message: an unlocked startup edit,
    // whose lock, SAVE and CANCEL would go with it, is abandoned first.
    void abandonStartupEdit();
    void sendInfo(std::int32_t level, std::int32_t id, std::int32_t hold);

    HV::UIA::WindowBase* hostWindow;
    AudioInterfaceDevice* device_;
    LatencyInfo latencyCache_{};
    BufferConfig bufferCache_{};
    DeviceStatus statusCache_{};
    std::int32_t infoLevel = 0;
    std::int32_t infoId = 1;
    bool connected = false;
    // The last status poll read the device; while the tabs tick after it, reads take its record.
    bool statusPolled_ = false;
    bool statusFromPoll_ = false;
    eTab currentTab_ = kAudioSettingsTab;
    boost::shared_ptr<HV::GWD::Bar> aboutBar;
    boost::shared_ptr<HV::GWD::Label> aboutVersionFirmware;
    boost::shared_ptr<HV::GWD::Label> aboutSerial;
};
