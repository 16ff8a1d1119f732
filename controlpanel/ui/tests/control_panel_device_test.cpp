// The root panel's poll against the test driver in the driver host, reached through the real
// device access layer: connection and panic messages, what counts as a change, failed reads, and
// an unlocked startup edit when the interface goes away or panics.
#include "panel_fixture.h"

#include "info_messages.h"

#include "fake_driver_control.h"
#include "host_machine.h"

#include <memory>

namespace cpltest {
namespace {

using HV::HWA2::test::FakeDevice;
using HV::HWA2::test::FakeDriverControl;
using HV::HWA2::test::HostMachine;

// Completes a request with STATUS_DEVICE_NOT_READY.
constexpr std::int32_t kStatusDeviceNotReady = static_cast<std::int32_t>(0xC00000A3);

class PanelOnDevice : public ::testing::Test, protected PanelFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.started());
        // As the program does: every arrival and removal runs the poll at once.
        device.start([this] {
            if (panel) panel->pollConfig();
        });
    }
    void TearDown() override {
        tearDown();
        driver.reset();
        device.stop();
    }
    void plug() {
        number = machine.plug(fake);
        ASSERT_NE(number, 0);
        ASSERT_TRUE(device.isConnected());
        driver = std::make_unique<FakeDriverControl>(HostMachine::audioPath(fake));
    }
    void unplug() {
        driver.reset();
        ASSERT_TRUE(machine.unplug(number));
        ASSERT_FALSE(device.isConnected());
    }
    void plugAndBuild() {
        plug();
        build(&device);
    }

    HostMachine machine;
    AudioInterfaceDevice device;
    FakeDevice fake;
    int number = 0;
    std::unique_ptr<FakeDriverControl> driver;
};

TEST_F(PanelOnDevice, PlugAndUnplugChangeTheMessageAndTheTabs) {
    build(&device);
    EXPECT_EQ(shownMessage(), kInfoNoDevice);

    plug();
    EXPECT_EQ(shownMessage(), kInfoConnected);
    EXPECT_EQ(shownLevel(), kLevelOk);
    EXPECT_TRUE(panel->isConnected());
    EXPECT_EQ(panel->latencyCache().sampleRate, 48000u);
    EXPECT_EQ(panel->bufferCache().bufferSize, 256u);

    unplug();
    EXPECT_EQ(shownMessage(), kInfoNoDevice);
    EXPECT_FALSE(panel->isConnected());
}

TEST_F(PanelOnDevice, AConnectedStartShowsTheDevice) {
    plugAndBuild();
    EXPECT_EQ(shownMessage(), kInfoConnected);
    click(*panel->btnAbout);
    const auto labels = panel->aboutPanel->getChild(0)->getChild(0);
    EXPECT_EQ(boost::static_pointer_cast<HV::GWD::Label>(labels->getChild(1))->text.rfind(u"Firmware: ", 0),
              0u);
    EXPECT_NE(boost::static_pointer_cast<HV::GWD::Label>(labels->getChild(1))->text.find(u"   Device: "),
              std::u16string::npos);
}

TEST_F(PanelOnDevice, PanicShowsOnceAndLeavingItReturnsToConnected) {
    plugAndBuild();
    driver->setProcessingState(kProcessingPanic);
    poll();
    EXPECT_EQ(shownMessage(), kInfoPanic);
    EXPECT_EQ(shownLevel(), kLevelError);
    // A tab's hint cannot replace it.
    panel->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
    EXPECT_EQ(shownMessage(), kInfoPanic);
    // Once per entry: the next poll in panic sends nothing.
    panel->infoBar->setMessage(kLevelError, kInfoDropoutsRaiseBuffer, 0);
    poll();
    EXPECT_EQ(shownMessage(), kInfoDropoutsRaiseBuffer);

    driver->setProcessingState(fakevelmo::kStateFromClients);
    poll();
    EXPECT_EQ(shownMessage(), kInfoConnected);
    EXPECT_EQ(shownLevel(), kLevelOk);
}

// A driver host without room for the arrival check: the panel says the driver is busy, never that
// nothing is plugged in, and connects at a later poll once there is room. The window's thread
// checks once at the arrival and once at each poll, waiting for no back-off between.
TEST_F(PanelOnDevice, ABusyDriverIsShownAsBusyUntilAPollFindsRoom) {
    build(&device);
    fake.refusing(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, 2);
    number = machine.plug(fake);
    ASSERT_NE(number, 0);
    EXPECT_TRUE(device.isBusy()) << "checked once at the arrival";
    poll();
    EXPECT_EQ(shownMessage(), kInfoDriverBusy);
    EXPECT_EQ(shownLevel(), kLevelError);
    EXPECT_FALSE(panel->isConnected());

    poll();
    EXPECT_EQ(shownMessage(), kInfoConnected);
    EXPECT_TRUE(panel->isConnected());
}

// The driver's own want of resources is no busy host: the panel says the driver failed, which a
// wait does not mend, and asks no more until the interface arrives again.
TEST_F(PanelOnDevice, ADriverShortOfItsOwnResourcesIsShownAsFailedNotBusy) {
    build(&device);
    fake.refusing(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, 1, fakevelmo::kRefusedForResources);
    number = machine.plug(fake);
    ASSERT_NE(number, 0);
    for (int i = 0; i < 2; ++i) {
        poll();
        EXPECT_EQ(shownMessage(), kInfoDriverFailed);
        EXPECT_EQ(shownLevel(), kLevelError);
        EXPECT_FALSE(panel->isConnected());
    }
    ASSERT_TRUE(machine.unplug(number));
    poll();
    EXPECT_EQ(shownMessage(), kInfoNoDevice);
}

// One poll asks the device for its status once, whichever tab is shown: the tabs' ticks that
// follow it show what it read.
TEST_F(PanelOnDevice, APollReadsTheStatusOnce) {
    plugAndBuild();
    for (const ControlPanel::eTab tab :
         {ControlPanel::kAudioSettingsTab, ControlPanel::kDiagnosticsTab, ControlPanel::kChannelSetupTab}) {
        SCOPED_TRACE(testing::Message() << "tab " << tab);
        panel->showTab(tab);
        poll();
        const std::uint32_t before = driver->log().statusRequests;
        poll();
        EXPECT_EQ(driver->log().statusRequests - before, 1u);
    }
    // A read outside the poll still asks the device.
    const std::uint32_t before = driver->log().statusRequests;
    EXPECT_TRUE(panel->readStatus());
    EXPECT_EQ(driver->log().statusRequests - before, 1u);
}

TEST_F(PanelOnDevice, OnlyRateBufferOrUsbBufferChangesAreTakenOver) {
    plugAndBuild();
    const LatencyInfo before = panel->latencyCache();
    driver->setExtraLatency(100);
    poll();
    EXPECT_EQ(panel->latencyCache().outputLatency, before.outputLatency);
    EXPECT_EQ(panel->latencyCache().inputLatency, before.inputLatency);

    ASSERT_TRUE(device.setSampleRate(44100));
    poll();
    EXPECT_EQ(panel->latencyCache().sampleRate, 44100u);
    // The latency that changed alone came along with the change.
    EXPECT_EQ(panel->latencyCache().outputLatency, panel->latencyCache().bufferSize + 20 + 100);
}

// A read that fails while connected stores nothing: the tabs keep the device's last values and
// the status keeps its counters.
TEST_F(PanelOnDevice, FailedReadsKeepThePreviousValues) {
    plugAndBuild();
    driver->setCounters(3, 4, 5, 6);
    poll();
    const LatencyInfo latency = panel->latencyCache();
    const BufferConfig buffer = panel->bufferCache();
    const DeviceStatus status = panel->statusCache();
    ASSERT_EQ(status.outputUnderruns, 6u);

    struct Case {
        const char* what;
        std::uint32_t code;
        bool refused;  // else a short reply
    };
    const Case cases[] = {
        {"latency refused", IOCTL_HVAUDIO_GET_LATENCY_INFO, true},
        {"latency short", IOCTL_HVAUDIO_GET_LATENCY_INFO, false},
        {"buffer refused", IOCTL_HVAUDIO_GET_BUFFER_CONFIG, true},
        {"buffer short", IOCTL_HVAUDIO_GET_BUFFER_CONFIG, false},
        {"status refused", IOCTL_HVAUDIO_GET_STATUS, true},
        {"status short", IOCTL_HVAUDIO_GET_STATUS, false},
    };
    for (const Case& c : cases) {
        if (c.refused)
            driver->refuse(c.code, kStatusDeviceNotReady);
        else
            driver->shortReply(c.code, 8);
        poll();
        EXPECT_EQ(panel->latencyCache().sampleRate, latency.sampleRate) << c.what;
        EXPECT_EQ(panel->latencyCache().outputLatency, latency.outputLatency) << c.what;
        EXPECT_EQ(panel->bufferCache().bufferSize, buffer.bufferSize) << c.what;
        EXPECT_EQ(panel->bufferCache().usbBufferMs, buffer.usbBufferMs) << c.what;
        EXPECT_EQ(panel->statusCache().outputUnderruns, status.outputUnderruns) << c.what;
        EXPECT_EQ(panel->statusCache().processingState, status.processingState) << c.what;
        EXPECT_EQ(shownMessage(), kInfoConnected) << c.what;
        driver->normal(c.code);
    }
    EXPECT_FALSE(panel->readLatencyInfo() && panel->latencyCache().sampleRate == 0);
}

// While the startup page is unlocked only the info bar's lock, SAVE and CANCEL lead off it; when
// the poll replaces that message the edit is abandoned, so the user is never left without a way.
TEST_F(PanelOnDevice, AnUnlockedStartupEditEndsWhenTheInterfaceGoes) {
    plugAndBuild();
    unlockStartupPage();
    ASSERT_EQ(shownLevel(), kLevelUnlocked);
    ASSERT_FALSE(tabButtonsEnabled());

    unplug();
    EXPECT_EQ(shownMessage(), kInfoNoDevice);
    EXPECT_TRUE(tabButtonsEnabled());
    EXPECT_EQ(panel->channelSetupTab->page(), ChannelSetupTab::kCurrentPage);

    // Back again, the current page is editable.
    plug();
    EXPECT_EQ(panel->channelSetupTab->page(), ChannelSetupTab::kCurrentPage);
    EXPECT_FALSE(panel->channelSetupTab->isLocked());
    EXPECT_EQ(shownMessage(), kInfoChannelSetupCurrent);
    EXPECT_TRUE(tabButtonsEnabled());
    click(*panel->btnDiagnostics);
    EXPECT_EQ(panel->currentTab(), ControlPanel::kDiagnosticsTab);
}

TEST_F(PanelOnDevice, AnUnlockedStartupEditEndsOnPanicAndTheRecoveryLeavesTheTabsUsable) {
    plugAndBuild();
    unlockStartupPage();
    ASSERT_FALSE(tabButtonsEnabled());

    driver->setProcessingState(kProcessingPanic);
    poll();
    EXPECT_EQ(shownMessage(), kInfoPanic);
    EXPECT_TRUE(tabButtonsEnabled());
    EXPECT_EQ(panel->channelSetupTab->page(), ChannelSetupTab::kCurrentPage);

    driver->setProcessingState(fakevelmo::kStateFromClients);
    poll();
    EXPECT_EQ(shownMessage(), kInfoConnected);
    EXPECT_TRUE(tabButtonsEnabled());
    EXPECT_EQ(driver->log().startupStored, 0u);
}

TEST_F(PanelOnDevice, ClosingTheWindowAbandonsAnUnlockedEditWithoutStoring) {
    plugAndBuild();
    unlockStartupPage();
    panel->cancelPendingStartupEdit();
    EXPECT_EQ(panel->channelSetupTab->page(), ChannelSetupTab::kCurrentPage);
    EXPECT_TRUE(tabButtonsEnabled());
    EXPECT_EQ(driver->log().startupStored, 0u);
    // SAVE stores.
    unlockStartupPage();
    click(*panel->infoBar->btnSaveSettings);
    EXPECT_EQ(driver->log().startupStored, 1u);
    EXPECT_EQ(panel->channelSetupTab->page(), ChannelSetupTab::kCurrentPage);
}

}  // namespace
}  // namespace cpltest
