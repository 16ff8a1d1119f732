// The startup configuration as a user edits it on the Channel Setup tab, through the device
// access layer and the kernel driver to the simulated firmware, checked the way a user checks it:
// by unplugging the interface and plugging it back. SAVE stores what the startup page showed; an
// edit ended by CANCEL, the lock button or closing the window never reaches the stored
// configuration, also not through a later SAVE; the current settings are untouched by either.
#include "panel_fixture.h"

#include "connected_velmo.h"

#include <gwd/switcher.h>

#include <string>
#include <vector>

namespace cpltest {
namespace {

using HV::HWA2::test::VelmoMachine;

enum Pair { kPairA = 0, kPairB = 1, kPairD = 3 };

class StartupConfigurationFlow : public ::testing::Test, protected PanelFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.started());
        ASSERT_NE(machine.plug(), 0);
        // As the program does: every arrival and removal runs the poll at once.
        ASSERT_TRUE(device.start([this] {
            if (panel) panel->pollConfig();
        }));
        build(&device);
        click(*panel->btnChannelSetup);
    }
    void TearDown() override {
        tearDown();
        device.stop();
    }

    ChannelSetupTab& tab() const { return *panel->channelSetupTab; }
    ChannelSetupPanel& pair(int index) const { return *tab().panels[index]; }
    // A click on a switch as the pane delivers it.
    static void flip(HV::GWD::Switcher& sw) { sw.step(); }

    void unlockStartupPage() {
        click(*tab().btnStartup);
        ASSERT_TRUE(tab().isLocked());
        click(*panel->infoBar->btnLock);
        ASSERT_FALSE(tab().isLocked());
        ASSERT_EQ(tab().page(), ChannelSetupTab::kStartupPage);
    }
    // Direct Thru and Line of each pair, as the panels show them.
    std::vector<int> shown() const {
        std::vector<int> values;
        for (const auto& p : tab().panels)
            values.insert(values.end(), {p->swDirectThru->value, p->swLine->value});
        return values;
    }
    // What the locked startup page shows: the device's startup set.
    std::vector<int> startupPage() {
        click(*tab().btnStartup);
        EXPECT_TRUE(tab().isLocked());
        std::vector<int> values = shown();
        click(*tab().btnCurrent);
        return values;
    }
    void replug() {
        ASSERT_TRUE(machine.pull(0));
        EXPECT_FALSE(panel->isConnected());
        ASSERT_TRUE(machine.putBack(0));
        ASSERT_TRUE(panel->isConnected());
        ASSERT_EQ(tab().page(), ChannelSetupTab::kCurrentPage);
    }
    hv::device::ChannelSettings current() const { return machine.velmo(0)->state().current; }

    VelmoMachine machine;
    AudioInterfaceDevice device;  // after the machine: closes its handle before the host goes
};

TEST_F(StartupConfigurationFlow, SaveStoresWhatThePageShowedAndLeavesTheCurrentSettings) {
    // A current setting that must not become the startup configuration.
    flip(*pair(kPairB).swDirectThru);
    ASSERT_TRUE(current().directThru[kPairB]);

    unlockStartupPage();
    flip(*pair(kPairA).swDirectThru);
    flip(*pair(kPairD).swPhono);
    const std::vector<int> edited = shown();
    click(*panel->infoBar->btnSaveSettings);
    EXPECT_EQ(tab().page(), ChannelSetupTab::kCurrentPage);
    EXPECT_TRUE(current().directThru[kPairB]) << "the current settings are untouched by SAVE";
    EXPECT_FALSE(current().directThru[kPairA]);
    EXPECT_EQ(startupPage(), edited);

    replug();
    const hv::device::ChannelSettings started = current();
    EXPECT_TRUE(started.directThru[kPairA]);
    EXPECT_FALSE(started.directThru[kPairB]);
    EXPECT_EQ(started.sensitivity[kPairD] & 1, 1) << "Phono";
    EXPECT_EQ(startupPage(), edited);
}

TEST_F(StartupConfigurationFlow, AnEditEndedWithoutSaveNeverBecomesTheStartupConfiguration) {
    unlockStartupPage();
    flip(*pair(kPairD).swPhono);
    click(*panel->infoBar->btnSaveSettings);
    const std::vector<int> saved = startupPage();

    struct Ending {
        const char* name;
        void (*end)(ControlPanel&);
    };
    const Ending endings[] = {
        {"CANCEL", [](ControlPanel& p) { click(*p.infoBar->btnDiscardSettings); }},
        {"lock button", [](ControlPanel& p) { click(*p.infoBar->btnLock); }},
        {"closing the window", [](ControlPanel& p) { p.cancelPendingStartupEdit(); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        unlockStartupPage();
        flip(*pair(kPairD).swLine);
        flip(*pair(kPairA).swDirectThru);
        ASSERT_NE(shown(), saved);
        ending.end(*panel);
        EXPECT_EQ(tab().page(), ChannelSetupTab::kCurrentPage);
        EXPECT_FALSE(tab().isLocked());
        EXPECT_EQ(startupPage(), saved) << "the page shows the saved configuration again";
        EXPECT_FALSE(current().directThru[kPairA]) << "the current settings are untouched";

        // A SAVE of an unchanged page afterwards stores the saved configuration, not the edit.
        unlockStartupPage();
        EXPECT_EQ(shown(), saved);
        click(*panel->infoBar->btnSaveSettings);
        replug();
        EXPECT_FALSE(current().directThru[kPairA]);
        EXPECT_EQ(current().sensitivity[kPairD] & 1, 1) << "Phono, as saved";
        EXPECT_EQ(startupPage(), saved);
    }
}

}  // namespace
}  // namespace cpltest
