// A control panel on a headless pane whose ticks the test steps, built with a device object of
// the device access layer that is not started (no interface) unless a test plugs one.
#pragma once

#include "audio_settings_tab.h"
#include "channel_setup_tab.h"
#include "control_panel.h"
#include "diagnostics_tab.h"
#include "info_bar.h"

#include "gwd_test_support.h"

#include <boost/make_shared.hpp>

namespace cpltest {

class PanelFixture {
public:
    void build(AudioInterfaceDevice* device) {
        host.create(600, 400);
        panel = boost::make_shared<ControlPanel>(nullptr, device);
        host.setRootWidget(panel, u"RootPanel");
        panel->initialize();
    }
    void tearDown() {
        host.setRootWidget(nullptr, u"");
        panel.reset();
    }
    // One expiry of the panel's timer.
    void poll() {
        for (int i = 0; i < ControlPanel::kPollTicks; ++i) host.tick();
    }
    static void click(HV::GWD::Button& button) {
        const HV::GWD::Button::tSignalData data{};
        button.clicked(&data);
    }
    std::int32_t shownMessage() const { return panel->infoBar->shownMessage(); }
    std::int32_t shownLevel() const { return panel->infoBar->shownLevel(); }
    bool tabButtonsEnabled() const {
        return panel->btnAudioSettings->isEffectivelyEnabled() &&
               panel->btnDiagnostics->isEffectivelyEnabled() &&
               panel->btnChannelSetup->isEffectivelyEnabled();
    }
    // Opens the Channel Setup tab's startup page and its lock, as the user does.
    void unlockStartupPage() {
        click(*panel->btnChannelSetup);
        panel->channelSetupTab->showPage(ChannelSetupTab::kStartupPage);
        click(*panel->infoBar->btnLock);
    }

    HV::GWD::test::HeadlessHost host;
    boost::shared_ptr<ControlPanel> panel;
};

}  // namespace cpltest
