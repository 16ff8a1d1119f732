// The Channel Setup tab against the kernel driver and the simulated firmware: which settings set
// each page writes, the lock and SAVE, the refresh of the unlocked startup page, the multicore rows
// by feature level, the Phono/Line pair, disconnection, and the back-off when the device stops
// answering. (The stored startup configuration across a replug is tested with the whole panel.)
#include "channel_setup_tab.h"

#include "info_messages.h"
#include "recording_tab_host.h"

#include "connected_velmo.h"

#include <gwd/button.h>
#include <gwd/switcher.h>

#include <boost/make_shared.hpp>

namespace {

using HV::HWA2::test::ConnectedVelmoTest;
using HV::HWA2::test::SeenVendorRequest;
using Device = AudioInterfaceDevice;

class ChannelSetupTabTest : public ConnectedVelmoTest {
protected:
    void SetUp() override {
        ConnectedVelmoTest::SetUp();
        host = std::make_unique<RecordingTabHost>(&device_);
        host->tab = TabHost::kChannelSetupTab;
        tab = boost::make_shared<ChannelSetupTab>();
        tab->setHost(host.get());
        tab->setConnected(true);  // enabled already: nothing to do
        tab->onShow();
    }

    // The requests the device received since the last call, without the reads of refreshes.
    std::vector<SeenVendorRequest> writes() {
        std::vector<SeenVendorRequest> seen;
        for (const auto& r : machine_.vendorRequests())
            if (!r.in) seen.push_back(r);
        model()->clearRequestLog();
        return seen;
    }
    // A click on a switch as the pane delivers it.
    static void click(HV::GWD::Switcher& sw) { sw.step(); }

    std::unique_ptr<RecordingTabHost> host;
    boost::shared_ptr<ChannelSetupTab> tab;
};

TEST_F(ChannelSetupTabTest, TheCurrentPageWritesSetZeroAndTheUnlockedStartupPageSetOne) {
    // Showing the tab moves it to the current page, editable.
    EXPECT_EQ(tab->page(), ChannelSetupTab::kCurrentPage);
    EXPECT_FALSE(tab->isLocked());
    EXPECT_EQ(host->lastMessage(), (InfoMessage{kLevelHint, kInfoChannelSetupCurrent}));
    writes();

    click(*tab->panels[1]->swDirectThru);
    EXPECT_EQ(writes(), (std::vector<SeenVendorRequest>{{false, 1, 1, 0x0005, 0}}));
    EXPECT_TRUE(model()->state().current.directThru[1]);

    tab->btnStartup->clicked(nullptr);
    EXPECT_TRUE(tab->isLocked());
    EXPECT_EQ(host->lastMessage(), (InfoMessage{kLevelLocked, kInfoStartupLocked}));
    EXPECT_FALSE(tab->panels[0]->swLine->isEffectivelyEnabled());
    tab->cancelStartup();  // the lock button
    EXPECT_FALSE(tab->isLocked());
    EXPECT_EQ(host->lastMessage(), (InfoMessage{kLevelUnlocked, kInfoStartupUnlocked}));
    EXPECT_FALSE(host->tabButtonsEnabled);
    EXPECT_FALSE(tab->btnCurrent->isEffectivelyEnabled());
    click(*tab->panels[3]->swLine);
    EXPECT_EQ(writes(), (std::vector<SeenVendorRequest>{{false, 2, 0, 0x0109, 0}}));

    tab->confirmStartup();
    EXPECT_EQ(writes(), (std::vector<SeenVendorRequest>{{false, 16, 0, 0, 0}}));
    EXPECT_EQ(tab->page(), ChannelSetupTab::kCurrentPage);
    EXPECT_FALSE(tab->isLocked());
    EXPECT_EQ(host->lastMessage(), (InfoMessage{kLevelHint, kInfoChannelSetupCurrent}));
    EXPECT_TRUE(host->tabButtonsEnabled);
    EXPECT_TRUE(tab->btnStartup->isEffectivelyEnabled());
}

TEST_F(ChannelSetupTabTest, TheUnlockedStartupPageIsReadButKeepsWhatTheUserEdits) {
    tab->showPage(ChannelSetupTab::kStartupPage);
    tab->cancelStartup();
    ASSERT_FALSE(tab->isLocked());
    click(*tab->panels[0]->swDirectThru);
    ASSERT_EQ(tab->panels[0]->swDirectThru->value, 1);
    // Another program turns it off again behind the panel's back.
    ASSERT_TRUE(device_.setDirectThru(Device::kStartupConfig, Device::inputPairSelector(0), false));
    model()->clearRequestLog();

    tab->refresh();
    EXPECT_EQ(tab->panels[0]->swDirectThru->value, 1);
    const auto seen = machine_.vendorRequests();
    ASSERT_FALSE(seen.empty());
    for (const auto& r : seen) {
        EXPECT_TRUE(r.in) << r;  // a refresh never writes
        if (r.bRequest != Device::kRequestFeatureLevel) {
            EXPECT_EQ(r.wIndex >> 8, 1) << r;
        }
    }
    EXPECT_EQ(*tab->panels[0]->getAttribute("height"), u"H1");

    // Locked again, the refresh shows the device's values.
    tab->cancelStartup();
    tab->showPage(ChannelSetupTab::kStartupPage);
    EXPECT_EQ(tab->panels[0]->swDirectThru->value, 0);
}

TEST_F(ChannelSetupTabTest, PhonoPressedTwiceStaysSelectedAndIsSentAgain) {
    writes();
    click(*tab->panels[2]->swPhono);  // Line is the device's default: Phono now
    EXPECT_EQ(tab->panels[2]->swPhono->value, 1);
    EXPECT_EQ(tab->panels[2]->swLine->value, 0);
    click(*tab->panels[2]->swPhono);
    EXPECT_EQ(tab->panels[2]->swPhono->value, 1);
    EXPECT_EQ(tab->panels[2]->swLine->value, 0);
    EXPECT_EQ(writes(), (std::vector<SeenVendorRequest>{{false, 2, 1, 0x0007, 0}, {false, 2, 1, 0x0007, 0}}));
    tab->refresh();
    EXPECT_EQ(tab->panels[2]->swPhono->value, 1);
}

TEST_F(ChannelSetupTabTest, MulticoreRowsFollowTheFeatureLevelAndADisconnectZeroesTheSwitches) {
    const auto& panel = *tab->panels[0];
    EXPECT_TRUE(panel.barRowConnection->hasFlags(HV::GWD::WidgetFlag::kVisible));
    EXPECT_EQ(*panel.getAttribute("height"), u"H1");
    const int relayouts = host->relayouts;

    model()->setFeatureLevel(1);
    tab->refresh();
    EXPECT_FALSE(panel.barRowConnection->hasFlags(HV::GWD::WidgetFlag::kVisible));
    EXPECT_FALSE(panel.labelConnection->hasFlags(HV::GWD::WidgetFlag::kVisible));
    EXPECT_EQ(*panel.getAttribute("height"), u"H0");
    EXPECT_EQ(host->relayouts, relayouts + 1);

    model()->setFeatureLevel(2);
    tab->refresh();
    click(*tab->panels[0]->swDirectThru);
    click(*tab->panels[0]->swMulticoreCable);
    ASSERT_TRUE(machine_.pull(0));
    tab->setConnected(false);
    for (const auto& p : tab->panels)
        for (const auto& sw : {p->swDirectThru, p->swPhono, p->swLine, p->swMulticoreCable})
            EXPECT_EQ(sw->value, 0);
    EXPECT_EQ(*panel.getAttribute("height"), u"H0");
    EXPECT_FALSE(tab->barChannels->isEffectivelyEnabled());
}

TEST(ChannelSetupTabFeatureLevel, ADeviceBelowLevelTwoNeverGetsTheHeightAttribute) {
    HV::HWA2::test::VelmoMachine machine;
    ASSERT_TRUE(machine.started());
    ASSERT_NE(machine.plug(), 0);
    machine.velmo(0)->setFeatureLevel(1);
    AudioInterfaceDevice device;
    ASSERT_TRUE(device.start([] {}));
    RecordingTabHost host(&device);
    host.tab = TabHost::kChannelSetupTab;
    auto tab = boost::make_shared<ChannelSetupTab>();
    tab->setHost(&host);
    tab->onShow();
    tab->refresh();
    for (const auto& panel : tab->panels) {
        EXPECT_EQ(panel->getAttribute("height"), nullptr);
        EXPECT_FALSE(panel->barRowConnection->hasFlags(HV::GWD::WidgetFlag::kVisible));
    }
    EXPECT_EQ(host.relayouts, 0);
}

// A device that stops answering costs one request time-out per refresh at most, and only on the
// polls the back-off lets through; its first answer brings every poll back.
TEST_F(ChannelSetupTabTest, ADeviceThatStopsAnsweringIsPolledLessAndLess) {
    hv::usb::Fault fault;
    fault.kind = hv::usb::FaultKind::NoAnswer;
    fault.endpoint = 0;
    fault.count = 0;
    const int id = machine_.usbBus().addFault(fault);

    // Polls 0 and 3 send (2 skipped after the first time-out, then 4), one request each.
    for (int poll = 0; poll < 8; ++poll) tab->refresh();
    EXPECT_EQ(machine_.usbBus().faultHits(id), 2u);
    EXPECT_TRUE(tab->backOff().backingOff());
    EXPECT_EQ(tab->panels[0]->swDirectThru->isEffectivelyEnabled(), true);

    machine_.usbBus().removeFault(id);
    for (int poll = 0; poll < 5 && tab->backOff().backingOff(); ++poll) tab->refresh();
    EXPECT_FALSE(tab->backOff().backingOff());
    model()->clearRequestLog();
    tab->refresh();
    EXPECT_EQ(machine_.vendorRequests().size(), 16u);  // a full refresh again
}

}  // namespace
