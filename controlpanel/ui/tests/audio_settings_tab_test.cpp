// The Audio Settings tab against the kernel driver and the simulated Velmo: the menus at each
// rate, the handlers and the process buffer a USB buffer needs, the texts, and a rate chosen in
// the menu reaching the device while a streaming client is told of it.
#include "audio_settings_tab.h"
#include "diagnostics_tab.h"

#include "info_messages.h"
#include "recording_tab_host.h"

#include "client_ring.h"
#include "connected_device.h"
#include "connected_velmo.h"
#include "pending_notifications.h"
#include "pump.h"

#include <gwd/button_menu.h>

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace {

using HV::HWA2::test::ConnectedVelmoTest;

// Collects a menu's entry texts in their order so that a whole menu can be compared with one
// vector. It reads the items as they stand, so the callers run aboutToOpen first.
std::vector<std::u16string> texts(const HV::GWD::ButtonMenu& menu) {
    std::vector<std::u16string> seen;
    for (const auto& item : menu.getMenu()->items) seen.push_back(item.text);
    return seen;
}

// Runs the entry of the open menu that bears the text.
void choose(HV::GWD::ButtonMenu& menu, const std::u16string& text) {
    // The menu is rebuilt before it is searched, so the entries match the device's state at that
    // moment. Only the first entry with the text runs. A missing entry fails the test without
    // stopping it.
    menu.aboutToOpen();
    for (const auto& item : menu.getMenu()->items)
        if (item.text == text) return item.callback();
    // The char16_t units are narrowed one by one into a std::string. This keeps the ASCII entry
    // texts used here readable in the failure message.
    ADD_FAILURE() << "no entry " << std::string(text.begin(), text.end());
}

// Each test gets a connected simulated device from ConnectedVelmoTest, a RecordingTabHost bound to
// that device, and a tab attached to the host.
class AudioSettingsTabTest : public ConnectedVelmoTest {
protected:
    void SetUp() override {
        // The base SetUp runs first because the host takes the address of device_, which that
        // SetUp prepares.
        ConnectedVelmoTest::SetUp();
        host = std::make_unique<RecordingTabHost>(&device_);
        tab = boost::make_shared<AudioSettingsTab>();
        tab->setHost(host.get());
    }

    // The driver at a rate and preset, and the tab showing it.
    void start(std::uint32_t rate, std::int32_t preset, std::uint32_t usbMs) {
        ASSERT_TRUE(device_.setSampleRate(rate));
        ASSERT_TRUE(device_.setBufferConfig({preset, 0, usbMs}));
        // After the driver changes, the host's latency and buffer caches are read again, and
        // refresh then builds the tab's texts from them.
        host->readLatencyInfo();
        host->readBufferConfig();
        tab->refresh();
        // Clears the messages so that lastMessage in a test reflects only what the test's own
        // action produced.
        host->messages.clear();
    }

    std::unique_ptr<RecordingTabHost> host;
    boost::shared_ptr<AudioSettingsTab> tab;
};

TEST_F(AudioSettingsTabTest, MenusAtEachRate) {
    const std::vector<std::u16string> base{u"32 samples",  u"48 samples",  u"64 samples",
                                           u"96 samples",  u"128 samples", u"192 samples",
                                           u"256 samples", u"512 samples", u"1024 samples"};
    const std::vector<std::u16string> doubled{u"64 samples",  u"96 samples",   u"128 samples",
                                              u"192 samples", u"256 samples",  u"384 samples",
                                              u"512 samples", u"1024 samples", u"2048 samples"};
    // The rate is set on the driver with no refresh and no host re-read in between, so the test
    // expects aboutToOpen by itself to follow the new rate.
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u}) {
        ASSERT_TRUE(device_.setSampleRate(rate));
        tab->menuProcessBuffer->aboutToOpen();
        EXPECT_EQ(texts(*tab->menuProcessBuffer), rate <= 48000 ? base : doubled) << rate;
    }
    tab->menuSampleRate->aboutToOpen();
    EXPECT_EQ(texts(*tab->menuSampleRate),
              (std::vector<std::u16string>{u"44100", u"48000", u"88200", u"96000"}));
    tab->menuUSBBuffer->aboutToOpen();
    EXPECT_EQ(texts(*tab->menuUSBBuffer), (std::vector<std::u16string>{u"1 ms", u"2 ms", u"3 ms", u"4 ms"}));
}

// Each case starts at 1 ms, picks a larger USB buffer and checks the result. The preset indexes
// the menu: at 48000 Hz preset 4 is 128 samples, but 4 ms is 48000 × 0.004 = 192, so the process
// buffer rises to 192 with a hint. At 44100 Hz, 3 ms is 132.3 samples, so it rises to the next
// size, 192. Preset 5 already gives 192, which covers 2 ms (96 samples), so the message stays Ok.
TEST_F(AudioSettingsTabTest, AUsbBufferRaisesTheProcessBufferItDoesNotCover) {
    const struct {
        std::uint32_t rate;
        std::int32_t preset;
        const char16_t* usb;
        std::uint32_t size;
        const char16_t* shown;
        InfoMessage message;
    } cases[] = {
        {48000, 4, u"4 ms", 192, u"192 samples", {kLevelHint, kInfoProcessBufferAdapted}},  // 128 samples are
                                                                                            // short of 192
        {44100, 4, u"3 ms", 192, u"192 samples", {kLevelHint, kInfoProcessBufferAdapted}},  // short of 132
        {96000, 4, u"4 ms", 384, u"384 samples", {kLevelHint, kInfoProcessBufferAdapted}},  // 256 are short
                                                                                            // of 384
        {48000, 5, u"2 ms", 192, u"192 samples", {kLevelOk, kInfoConnected}},               // covered already
    };
    for (const auto& c : cases) {
        // Each case starts again at a 1 ms USB buffer, so every choice begins from a setting the
        // preset covers.
        start(c.rate, c.preset, 1);
        choose(*tab->menuUSBBuffer, c.usb);
        EXPECT_EQ(host->bufferCache().bufferSize, c.size) << c.rate;
        LatencyInfo driver{};
        // The driver is read back as well as the host's cache, so the raise must reach the device
        // and not only the display.
        ASSERT_TRUE(device_.readLatencyInfo(driver));
        EXPECT_EQ(driver.bufferSize, c.size) << c.rate;
        EXPECT_EQ(tab->menuProcessBuffer->text, c.shown) << c.rate;
        EXPECT_EQ(tab->menuUSBBuffer->text, c.usb) << c.rate;
        EXPECT_EQ(host->lastMessage(), c.message) << c.rate;
    }
}

TEST_F(AudioSettingsTabTest, PresetTextsAndTheLatency) {
    // Preset 9, which the menu never offers, set by another program.
    start(96000, 9, 1);
    EXPECT_EQ(tab->menuProcessBuffer->text, u"1526 samples");
    EXPECT_EQ(tab->menuSampleRate->text, u"96000 Hz");
    EXPECT_EQ(tab->menuUSBBuffer->text, u"1 ms");
    // No client is streaming, so the processing state is expected to read Idle.
    EXPECT_EQ(tab->readOnlyProcessingState->text, u"Idle");
    // A custom size keeps the earlier text.
    ASSERT_TRUE(device_.setBufferConfig({-1, 300, 1}));
    // Here the buffer configuration is read before the latency, the reverse of the order used in
    // start.
    host->readBufferConfig();
    host->readLatencyInfo();
    tab->refresh();
    EXPECT_EQ(tab->menuProcessBuffer->text, u"1526 samples");

    const int changes = host->settingsChanges;
    host->latency = {48000, 192, 0, 96};
    tab->updateLatencyDisplay();
    // The expected 6.0 ms equals 288 samples at 48000 Hz, which is the 192 and the 96 given above
    // added together.
    EXPECT_EQ(tab->readOnlyLatency->text, u"6.0 ms");
    EXPECT_EQ(host->settingsChanges, changes + 1);  // the diagnostics start over
    host->latency = {0, 192, 0, 96};
    tab->updateLatencyDisplay();
    // With 0 in place of 48000, the display falls back to the placeholder.
    EXPECT_EQ(tab->readOnlyLatency->text, u"-");
}

TEST_F(AudioSettingsTabTest, ARateChosenInTheMenuReachesTheDeviceAndTheStreamingClientIsTold) {
    start(48000, 5, 1);
    // A second program streaming, as the ASIO driver does.
    AudioInterfaceDevice client;
    ASSERT_TRUE(client.start([] {}));
    // Both events are auto-reset and start unsignalled, so a signalled state later can only come
    // from the driver.
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(client.registerClient(notification, period));
    // Fills the client's header with the buffer size and ten inputs and ten outputs. 0x3FF sets
    // the ten low bits, one for each channel. Then the ring is mapped as the client's buffer.
    const auto map = [&](HV::HWA2::test::ClientRing& ring, std::uint32_t bufferSize) {
        SharedBufferHeader* header = ring.header();
        header->bufferSize = bufferSize;
        header->numInputs = header->numOutputs = 10;
        header->inputMask = header->outputMask = 0x3FF;
        return client.mapClientBuffer(header);
    };
    // This ring matches the 192 samples that preset 5 gives at 48000 Hz.
    HV::HWA2::test::ClientRing first(AudioInterfaceDevice::ringSize(10, 10, 192));
    ASSERT_TRUE(map(first, 192));

    choose(*tab->menuSampleRate, u"96000");
    EXPECT_EQ(tab->menuSampleRate->text, u"96000 Hz");
    EXPECT_EQ(host->lastMessage(), (InfoMessage{kLevelOk, kInfoConnected}));
    // The wait has a zero time-out, so the event must already be set when choose returns.
    EXPECT_EQ(WaitForSingleObject(notification, 0), WAIT_OBJECT_0);
    // Exactly one notification is expected to be pending, and it is the format change.
    EXPECT_EQ(HV::HWA2::test::pendingNotifications(client),
              (std::vector<std::uint32_t>{AUDIO_NOTIFY_FORMAT_CHANGED}));

    // The client starts again at the new settings, and the device runs at the new rate.
    ASSERT_TRUE(client.unmapClientBuffer());
    LatencyInfo latency{};
    // The second ring is sized from the buffer size the driver reports after the change, not from
    // the 192 used before.
    ASSERT_TRUE(client.readLatencyInfo(latency));
    HV::HWA2::test::ClientRing second(AudioInterfaceDevice::ringSize(10, 10, latency.bufferSize));
    ASSERT_TRUE(map(second, latency.bufferSize));
    // The simulated device's rate is polled through pumpUntil rather than checked once, because it
    // may not have arrived yet.
    EXPECT_TRUE(HV::HWA2::test::pumpUntil([&] { return model()->state().sampleRate == 96000; }));
    EXPECT_TRUE(client.unmapClientBuffer());
    EXPECT_TRUE(client.unregisterClient());
    CloseHandle(notification);
    CloseHandle(period);
}

// Every latency recomputation reaches the Diagnostics tab, which clears the driver's four counters
// and the latency test (the test driver keeps the counters the test sets).
class AudioSettingsWithDiagnosticsTest : public HV::HWA2::test::ConnectedDeviceTest {};

// The host's settingsChanged hook forwards each recomputation to the Diagnostics tab. The counters
// are set before prepare, so the tab starts from non-zero values.
TEST_F(AudioSettingsWithDiagnosticsTest, ALatencyRecomputationClearsTheDiagnostics) {
    RecordingTabHost host(&device_);
    auto audio = boost::make_shared<AudioSettingsTab>();
    audio->setHost(&host);
    auto diagnostics = boost::make_shared<DiagnosticsTab>();
    diagnostics->setHost(&host);
    host.settingsChanged = [&] { diagnostics->onSettingsChanged(false); };
    driver_->setCounters(1, 2, 3, 4);
    diagnostics->prepare();
    host.readLatencyInfo();
    host.readBufferConfig();

    audio->refresh();
    EXPECT_EQ(host.settingsChanges, 2);  // the process buffer's display, then the USB buffer's
    // The driver's log shows the settings reset mask, so the clearing reached the driver and not
    // only the display.
    EXPECT_EQ(log().resetMask, static_cast<std::uint32_t>(DiagnosticsTab::kSettingsReset));
    diagnostics->refresh();
    EXPECT_EQ(diagnostics->readOnlyUnderruns->text, u"0");
    EXPECT_EQ(diagnostics->readOnlyIOErrors->text, u"0");
    EXPECT_EQ(diagnostics->readOnlyUSBConnErrors->text, u"0");
}

TEST(AudioSettingsTabWithoutDevice, ShowsPlaceholdersAndOpensEmptyMenus) {
    // The host is built with no device, and setConnected(false) puts the tab into its disconnected
    // state.
    RecordingTabHost host(nullptr);
    auto tab = boost::make_shared<AudioSettingsTab>();
    tab->setHost(&host);
    tab->setConnected(false);
    EXPECT_FALSE(tab->barProcessing->isEffectivelyEnabled());
    for (const auto* text :
         {&tab->menuSampleRate->text, &tab->menuProcessBuffer->text, &tab->menuUSBBuffer->text,
          &tab->readOnlyProcessingState->text, &tab->readOnlyLatency->text})
        EXPECT_EQ(*text, u"-");
    for (const auto& menu : {tab->menuSampleRate, tab->menuProcessBuffer, tab->menuUSBBuffer}) {
        // With no device, each menu opens with no entries at all.
        menu->aboutToOpen();
        EXPECT_TRUE(menu->getMenu()->items.empty());
    }
    // Choosing a rate and showing the tab with no device must leave the host without any message.
    tab->selectSampleRate(44100);
    tab->onShow();
    EXPECT_TRUE(host.messages.empty());
}

}  // namespace
