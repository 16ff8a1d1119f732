// The Diagnostics tab over the device access layer: poll sequences of the driver's counters (the
// test driver lets the test set them) with the state and message they end in, the reset masks,
// the settings-change reset, and the performance test against the kernel driver's own DPC timer.
#include "diagnostics_tab.h"

#include "control_panel_texts.h"
#include "info_messages.h"
#include "recording_tab_host.h"

#include "connected_device.h"
#include "connected_velmo.h"
#include "pump.h"

#include <gwd/button.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <thread>

namespace {

using HV::HWA2::test::ConnectedDeviceTest;
using HV::HWA2::test::ConnectedVelmoTest;

// The four counters in the order setCounters takes them, all 0 by default, so {} in a case means
// clean counters; the tab shows inputUsb + outputUsb together as its I/O error count.
struct Counters {
    std::uint32_t inputUsb = 0, outputUsb = 0, data = 0, underruns = 0;
};

class DiagnosticsTabTest : public ConnectedDeviceTest {
protected:
    void SetUp() override {
        ConnectedDeviceTest::SetUp();
        // fresh() runs after the base SetUp because the host is built over the base fixture's
        // device_.
        fresh();
    }
    // A new tab over the same device.
    void fresh() {
        host = std::make_unique<RecordingTabHost>(&device_);
        // PollSequences overrides usbBufferMs for each case; the other fields keep these values.
        host->buffer = {5, 192, 2};
        tab = boost::make_shared<DiagnosticsTab>();
        tab->setHost(host.get());
    }

    // The values are absolute driver counters, not increments: a poll of {0, 0, 0, 6} after {0, 0,
    // 0, 3} means 3 more underruns.
    void set(const Counters& c) { driver_->setCounters(c.inputUsb, c.outputUsb, c.data, c.underruns); }
    // The baselines taken at `start`, then one refresh per poll.
    void run(const Counters& start, const std::vector<Counters>& polls) {
        set(start);
        // prepare takes the baselines from the counters set just above, so a case's start values
        // count as nothing new.
        tab->prepare();
        for (const Counters& c : polls) {
            set(c);
            tab->tick();
        }
    }

    std::unique_ptr<RecordingTabHost> host;
    boost::shared_ptr<DiagnosticsTab> tab;
};

// An alarm needs more than 10 new events: 11 underruns end in state 2 while exactly 10 leave 0,
// and 6 input plus 6 output USB errors make 12 and end in 3. The last two cases show that a
// standing alarm and its message stay when errors of another kind follow.
TEST_F(DiagnosticsTabTest, PollSequences) {
    const struct {
        const char* what;
        std::uint32_t usbMs;
        Counters start;
        std::vector<Counters> polls;
        int state;
        InfoMessage message;
    } cases[] = {
        {"11 underruns in five polls",
         2,
         {},
         {{0, 0, 0, 3}, {0, 0, 0, 6}, {0, 0, 0, 9}, {0, 0, 0, 11}},
         2,
         {kLevelError, kInfoDropoutsRaiseBuffer}},
        {"exactly 10 underruns",
         2,
         {},
         {{0, 0, 0, 3}, {0, 0, 0, 6}, {0, 0, 0, 9}, {0, 0, 0, 10}},
         0,
         {kLevelOk, kInfoConnected}},
        {"11 underruns with a 4-ms buffer",
         4,
         {},
         {{0, 0, 0, 11}},
         2,
         {kLevelError, kInfoDropoutsUnsuitable}},
        {"USB I/O errors in and out", 2, {}, {{6, 6, 0, 0}}, 3, {kLevelError, kInfoDropoutsRaiseBuffer}},
        {"data errors", 2, {}, {{0, 0, 11, 0}}, 4, {kLevelError, kInfoUsbDataErrors}},
        {"data errors leave the drop-out alarm alone",
         2,
         {},
         {{0, 0, 0, 11}, {0, 0, 40, 11}},
         2,
         {kLevelError, kInfoDropoutsRaiseBuffer}},
        {"drop-outs after data errors keep the data alarm",
         2,
         {},
         {{0, 0, 11, 0}, {20, 0, 11, 20}},
         4,
         {kLevelError, kInfoUsbDataErrors}},
        // Decided: a counter below its baseline was cleared elsewhere and counts as no increase.
        {"counters going down",
         2,
         {500, 500, 500, 500},
         {{0, 0, 0, 0}, {2, 2, 2, 2}, {4, 4, 4, 4}},
         0,
         {kLevelOk, kInfoConnected}},
    };
    for (const auto& c : cases) {
        fresh();
        // The buffer picks the message for the same state: 11 underruns ask to raise a 2-ms buffer
        // but call a 4-ms one unsuitable.
        host->buffer.usbBufferMs = c.usbMs;
        run(c.start, c.polls);
        EXPECT_EQ(tab->state(), c.state) << c.what;
        EXPECT_EQ(host->lastMessage(), c.message) << c.what;
        // The labels show the last raw values, not the increase: 'counters going down' ends at {4,
        // 4, 4, 4}, so they read 4, 8 and 4.
        const Counters& last = c.polls.back();
        EXPECT_EQ(tab->readOnlyUnderruns->text, decimalText(last.underruns)) << c.what;
        EXPECT_EQ(tab->readOnlyIOErrors->text, decimalText(last.inputUsb + last.outputUsb)) << c.what;
        EXPECT_EQ(tab->readOnlyUSBConnErrors->text, decimalText(last.data)) << c.what;
    }
}

// The monitor reset sends kMonitorReset and leaves the underrun alarm; the detection reset sends
// kDropoutReset, clears it, counts one clear on the host and redraws the labels.
TEST_F(DiagnosticsTabTest, EachResetButtonClearsOnlyItsOwnAlarm) {
    run({}, {{0, 0, 0, 11}, {0, 9, 0, 11}});
    ASSERT_EQ(tab->state(), kUnderrunDropouts);  // more USB I/O errors do not change it
    tab->buttonResetMonitor->clicked(nullptr);
    EXPECT_EQ(log().resetMask, DiagnosticsTab::kMonitorReset);
    EXPECT_EQ(tab->state(), kUnderrunDropouts);

    tab->buttonResetDetection->clicked(nullptr);
    EXPECT_EQ(log().resetMask, DiagnosticsTab::kDropoutReset);
    EXPECT_EQ(tab->state(), kNothingToReport);
    EXPECT_EQ(host->clears, 1);
    EXPECT_EQ(tab->readOnlyUnderruns->text, u"0");  // refreshed at once

    set({0, 0, 15, 0});
    tab->tick();
    ASSERT_EQ(tab->state(), kUsbDataErrors);
    // For data errors the pairing is the other way: kDropoutReset leaves kUsbDataErrors standing
    // and kMonitorReset clears it, the host's second clear.
    tab->resetCounters(DiagnosticsTab::kDropoutReset);
    EXPECT_EQ(tab->state(), kUsbDataErrors);
    tab->resetCounters(DiagnosticsTab::kMonitorReset);
    EXPECT_EQ(tab->state(), kNothingToReport);
    EXPECT_EQ(host->clears, 2);
}

TEST_F(DiagnosticsTabTest, ASettingsChangeClearsTheFourCountersUnlessTheyAreKept) {
    set({1, 2, 3, 4});
    // With true nothing reaches the device: the logged reset input length stays 0.
    tab->onSettingsChanged(true);
    EXPECT_EQ(log().resetInputLength, 0u);
    // With false the tab sends kSettingsReset, and after a refresh the underrun and I/O labels,
    // which would read 4 and 3, show 0.
    tab->onSettingsChanged(false);
    EXPECT_EQ(log().resetMask, static_cast<std::uint32_t>(DiagnosticsTab::kSettingsReset));
    tab->refresh();
    EXPECT_EQ(tab->readOnlyUnderruns->text, u"0");
    EXPECT_EQ(tab->readOnlyIOErrors->text, u"0");
    // The graph's container gets its background even though prepare never ran in this test.
    ASSERT_NE(tab->latencyContainer->getAttribute("background"), nullptr);
    EXPECT_EQ(*tab->latencyContainer->getAttribute("background"), u"b");
}

TEST_F(DiagnosticsTabTest, MessagesWaitUntilTheTabIsShownAndTheGuideButtonReachesThePanel) {
    // Hidden, the tab still reaches the underrun state on 20 underruns but posts no message;
    // showing it and calling onShow posts the message for the standing state.
    tab->setDisplayed(false);
    run({}, {{0, 0, 0, 20}});
    EXPECT_EQ(tab->state(), kUnderrunDropouts);
    EXPECT_TRUE(host->messages.empty());
    tab->setDisplayed(true);
    tab->onShow();
    EXPECT_EQ(host->lastMessage(), (InfoMessage{kLevelError, kInfoDropoutsRaiseBuffer}));

    tab->buttonTroubleshooting->clicked(nullptr);
    EXPECT_EQ(host->guidesOpened, 1);
}

TEST(DiagnosticsTabWithoutDevice, ShowsPlaceholdersAndDisablesTheGraph) {
    // Without a device every value label reads '-', both graphs end up disabled while the
    // troubleshooting button stays enabled, and toggleTest starts nothing.
    RecordingTabHost host(nullptr);
    auto tab = boost::make_shared<DiagnosticsTab>();
    tab->setHost(&host);
    tab->prepare();
    tab->setConnected(false);
    for (const auto* label : {&tab->readOnlyIOErrors, &tab->readOnlyUnderruns, &tab->readOnlyNumClients,
                              &tab->readOnlyUSBConnErrors, &tab->readOnlyCurrentLatency,
                              &tab->readOnlyMaxLatency, &tab->readOnlyVDriver, &tab->readOnlyVFirmware})
        EXPECT_EQ((*label)->text, u"-");
    EXPECT_FALSE(tab->barErrorDetection->isEffectivelyEnabled());
    EXPECT_TRUE(tab->buttonTroubleshooting->isEffectivelyEnabled());
    tab->onSettingsChanged(false);
    EXPECT_FALSE(tab->latencyDisplay->isEffectivelyEnabled());
    tab->toggleTest();
    EXPECT_FALSE(tab->testRunning());
    EXPECT_EQ(tab->buttonStartTest->text, u"Start");
}

class DiagnosticsPerformanceTest : public ConnectedVelmoTest {};

TEST_F(DiagnosticsPerformanceTest, TheTestShowsTheKernelDriversFiguresAndStoppingKeepsTheMaximum) {
    RecordingTabHost host(&device_);
    // Here the host reads the buffer configuration from the device instead of having it assigned
    // by hand.
    ASSERT_TRUE(host.readBufferConfig());
    auto tab = boost::make_shared<DiagnosticsTab>();
    tab->setHost(&host);
    tab->prepare();
    tab->buttonStartTest->clicked(nullptr);
    ASSERT_TRUE(tab->testRunning());
    EXPECT_EQ(tab->buttonStartTest->text, u"Stop");

    // The driver reports its first per-second maximum after a second of measuring.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // At most about 25 rounds of 200 ms before the deadline; each tick may bring the driver's
    // newest per-second maximum into the graph's history.
    while (tab->latencyDisplay->history().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tab->tick();
    }
    ASSERT_FALSE(tab->latencyDisplay->history().empty());
    const std::int64_t newest = tab->latencyDisplay->history().back();
    EXPECT_GE(newest, 0);
    EXPECT_EQ(tab->readOnlyCurrentLatency->text, signedDecimalText(newest) + u"\u00b5s");
    const std::u16string maximum = tab->readOnlyMaxLatency->text;
    ASSERT_NE(maximum, u"-");
    // The state depends on the measured figure against the buffer: with a 2-ms buffer, 2001 µs is
    // beyond it and 2000 within.
    EXPECT_TRUE(tab->state() == kLatencyWithinBuffer || tab->state() == kLatencyBeyondBuffer) << tab->state();

    tab->buttonStartTest->clicked(nullptr);
    EXPECT_FALSE(tab->testRunning());
    // Stopping blanks the current figure but keeps the maximum; a within-buffer state falls back
    // to nothing to report, while a beyond-buffer alarm may stay.
    EXPECT_EQ(tab->readOnlyCurrentLatency->text, u"-");
    EXPECT_EQ(tab->readOnlyMaxLatency->text, maximum);
    if (tab->state() != kLatencyBeyondBuffer) {
        EXPECT_EQ(tab->state(), kNothingToReport);
    }
}

}  // namespace
