// The child device an outside WDM audio driver loads on: its identity, the query interface, MIDI
// both ways through the Korvane Velmo model, the audio exchange of the kernel-streaming client,
// callbacks that call back in, and the device going while the WDM driver still holds the
// interface.
#include "support/driver_host.h"
#include "support/kernel_probe.h"
#include "support/velmo_bus.h"
#include "support/wdm_audio_driver.h"

#include <device/velmo_device.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace drvtest {
namespace {

using hv::device::MidiPacket;
using Bytes = std::vector<std::uint8_t>;
using Transfers = std::vector<std::vector<MidiPacket>>;

constexpr std::uint32_t kDeviceNotConnected = 0xC000009D;

}  // namespace

void PrintTo(const MidiEvent& event, std::ostream* out) {
    *out << "cable " << event.cable << ":" << std::hex;
    for (std::uint8_t b : event.bytes) *out << " " << int(b);
    *out << std::dec;
}

namespace {

class ChildDevice : public DriverHostTest {
protected:
    void SetUp() override {
        DriverHostTest::SetUp();
        ASSERT_TRUE(startHost(HostSetup{linkedDriverEntry()}));
        device_ = plugVelmo({}, false, nullptr, &index_);
        ASSERT_NE(device_, 0);
        ASSERT_EQ(wdm_.queryInterface(host(), device_), status::kSuccess);
    }
    void TearDown() override {
        wdm_.releaseInterface();
        DriverHostTest::TearDown();
    }
    std::shared_ptr<hv::device::VelmoDevice> model() { return bus().velmo(index_); }
    void* frameworkDevice() { return host().frameworkDevice(device_); }
    // Runs time on (bulk transfers move with the clock, and no thread waits for them) until `done`.
    bool runUntil(const std::function<bool()>& done) {
        return waitUntil([&] {
            if (done()) return true;
            if (clock().nextDue() >= 0) clock().advanceTo(clock().nextDue());
            return false;
        });
    }
    // Runs until the device has taken `count` MIDI OUT transfers.
    Transfers waitForTransfers(std::size_t count) {
        EXPECT_TRUE(runUntil([&] { return model()->midiTransfersReceived().size() >= count; }));
        return model()->midiTransfersReceived();
    }

    std::size_t index_ = 0;
    int device_ = 0;
    WdmAudioDriver wdm_;
};

TEST_F(ChildDevice, CarriesTheProductIdentityAndOffersTheInterface) {
    EXPECT_EQ(host().childCount(device_), 1u);
    const ChildIdentity child = childIdentityOf(frameworkDevice());
    ASSERT_TRUE(child.exists);
    EXPECT_EQ(child.deviceId, u"HVUSB_ENUM\\HVVELMO_AUDIO");
    EXPECT_EQ(child.hardwareIds, std::vector<std::u16string>{u"HVUSB_ENUM\\HVVELMO_AUDIO"});
    EXPECT_EQ(child.compatibleIds, std::vector<std::u16string>{u"HVUSB_ENUM\\HVVELMO_AUDIO"});
    EXPECT_EQ(child.instanceId, u"VLM2417A0042") << "the device's serial number";
    EXPECT_EQ(child.description, u"Korvane Velmo WDM Audio");
    EXPECT_EQ(child.location, u"Korvane Velmo");
    EXPECT_EQ(child.textLocale, 0x409u);
    EXPECT_EQ(child.defaultLocale, 0x409u);
    EXPECT_EQ(child.deviceType, 0x2Au) << "FILE_DEVICE_BUS_EXTENDER";

    const MidiClientRecord record = wdm_.record();
    EXPECT_EQ(record.size, 40);
    EXPECT_EQ(record.version, 0x202);
    EXPECT_TRUE(record.hasContext && record.hasReference && record.hasDereference && record.hasClient);
    EXPECT_EQ(wdm_.queryReserved(), 0xFFFFFFFFu);

    WdmAudioDriver small;
    EXPECT_EQ(small.queryInterface(host(), device_, 32), 0xC0000023u) << "STATUS_BUFFER_TOO_SMALL";
    EXPECT_FALSE(small.holdsInterface());

    // A device without a serial number has a child with an empty instance id; one in firmware-update
    // mode has no child.
    std::size_t other = 0;
    const int noSerial = plugVelmo({.serialNumber = u""}, false, nullptr, &other);
    ASSERT_NE(noSerial, 0);
    const ChildIdentity unnamed = childIdentityOf(host().frameworkDevice(noSerial));
    EXPECT_TRUE(unnamed.exists);
    EXPECT_EQ(unnamed.instanceId, u"");
    const int dfu = plugVelmo({}, true);
    ASSERT_NE(dfu, 0);
    EXPECT_EQ(host().childCount(dfu), 0u);
    EXPECT_FALSE(childIdentityOf(host().frameworkDevice(dfu)).exists);
}

TEST_F(ChildDevice, MidiOutReachesTheDeviceAsEventPacketsTransferByTransfer) {
    wdm_.connect();
    std::uint32_t consumed = 0;
    EXPECT_EQ(wdm_.sendMidi(1, {0x90, 0x3C, 0x64}, &consumed), status::kSuccess);
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(waitForTransfers(1), (Transfers{{{0x19, 0x90, 0x3C, 0x64}}}));
    model()->clearMidiReceived();

    // A SysEx in three calls: the device sees one message, ended only by its end byte.
    EXPECT_EQ(wdm_.sendMidi(0, {0xF0, 0x7E}, &consumed), status::kSuccess);
    EXPECT_EQ(consumed, 2u) << "waiting bytes count as taken";
    EXPECT_NE(wdm_.sysExState(0), 0);
    EXPECT_EQ(wdm_.sendMidi(0, {0x7F, 0x06, 0x01}), status::kSuccess);
    EXPECT_EQ(wdm_.sendMidi(0, {0xF7}), status::kSuccess);
    EXPECT_EQ(wdm_.sysExState(0), 0);
    EXPECT_EQ(waitForTransfers(2), (Transfers{{{0x04, 0xF0, 0x7E, 0x7F}}, {{0x07, 0x06, 0x01, 0xF7}}}));
    EXPECT_EQ(model()->midiReceived().size(), 2u);
    model()->clearMidiReceived();

    // 300 messages in one call: transfers of at most 128 packets (the endpoint's 512 bytes).
    Bytes many;
    for (int i = 0; i < 300; ++i) many.insert(many.end(), {0x92, std::uint8_t(i & 0x7F), 0x40});
    EXPECT_EQ(wdm_.sendMidi(2, many, &consumed), status::kSuccess);
    EXPECT_EQ(consumed, 900u);
    const Transfers transfers = waitForTransfers(3);
    ASSERT_EQ(transfers.size(), 3u);
    EXPECT_EQ(transfers[0].size(), 128u);
    EXPECT_EQ(transfers[1].size(), 128u);
    EXPECT_EQ(transfers[2].size(), 44u);
    EXPECT_EQ(transfers[2].back(), (MidiPacket{0x29, 0x92, 299 & 0x7F, 0x40}));

    // What the call cannot take.
    EXPECT_EQ(wdm_.sendMidi(16, {0xF8}, &consumed), status::kInvalidParameter);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(wdm_.sendMidi(0, {}, &consumed), status::kSuccess);
    EXPECT_EQ(consumed, 0u);
}

TEST_F(ChildDevice, TooManyWritesInFlightDropTransfersWithoutAnError) {
    // The bus moves only with the clock: nothing sent here completes until the test steps it.
    for (int i = 0; i < 60; ++i) {
        std::uint32_t consumed = 0;
        EXPECT_EQ(wdm_.sendMidi(0, {0x90, std::uint8_t(i), 0x40}, &consumed), status::kSuccess);
        EXPECT_EQ(consumed, 3u);
    }
    EXPECT_EQ(midiWritesInFlight(frameworkDevice()), 49);
    const Transfers transfers = waitForTransfers(49);
    EXPECT_TRUE(runUntil([&] { return midiWritesInFlight(frameworkDevice()) == 0; }));
    ASSERT_EQ(transfers.size(), 49u) << "the 50th write and those after it were dropped";
    EXPECT_EQ(transfers.back(), (std::vector<MidiPacket>{{0x09, 0x90, 48, 0x40}}));
    // Once they are done, writes go out again.
    EXPECT_EQ(wdm_.sendMidi(0, {0xFC}), status::kSuccess);
    EXPECT_EQ(waitForTransfers(50).back(), (std::vector<MidiPacket>{{0x0F, 0xFC, 0, 0}}));
}

TEST_F(ChildDevice, MidiInReachesTheConnectedCallbackOnly) {
    // Before anyone connects, what the device sends is read and goes nowhere.
    const std::vector<MidiPacket> first = {{0x19, 0x90, 0x3C, 0x64}};
    model()->sendMidiPackets(first);
    ASSERT_TRUE(runUntil([&] { return model()->state().midiPacketsPending == 0; }));
    EXPECT_TRUE(wdm_.midiReceived().empty());

    wdm_.connect();
    const std::vector<MidiPacket> packets = {{0x19, 0x90, 0x3C, 0x64}, {0x2F, 0xF8, 0, 0},
                                             {0x04, 0xF0, 0x01, 0x02}, {0x06, 0x03, 0xF7, 0},
                                             {0x0C, 0xC0, 5, 0},       {0x32, 0xF1, 0x10, 0}};
    model()->sendMidiPackets(packets);
    ASSERT_TRUE(runUntil([&] { return wdm_.midiReceived().size() == packets.size(); }));
    EXPECT_EQ(wdm_.midiReceived(), (std::vector<MidiEvent>{{1, {0x90, 0x3C, 0x64}},
                                                           {2, {0xF8}},
                                                           {0, {0xF0, 0x01, 0x02}},
                                                           {0, {0x03, 0xF7}},
                                                           {0, {0xC0, 5}},
                                                           {3, {0xF1, 0x10}}}));
}

TEST_F(ChildDevice, ReadsOfTheMidiInPipeAreWalkedPacketByPacket) {
    wdm_.connect();
    struct Read {
        const char* what;
        Bytes read;
        std::vector<MidiEvent> events;
    };
    const std::vector<Read> reads = {
        {"not a whole number of packets", {0x09, 0x90, 0x3C, 0x64, 0x09}, {}},
        {"empty", {}, {}},
        {"a reserved code first ends the read", {0x00, 0x90, 0x3C, 0x64, 0x09, 0x90, 0x3C, 0x64}, {}},
        {"a reserved code later ends it there",
         {0x09, 0x90, 0x3C, 0x64, 0x11, 0x90, 0x3C, 0x64, 0x09, 0x80, 0x3C, 0x00},
         {{0, {0x90, 0x3C, 0x64}}}},
        {"bytes by code index number",
         {0x22, 0xF3, 0x01, 0x00, 0x33, 0xF2, 0x01, 0x02, 0x44, 0xF0, 0x01, 0x02, 0x55,
          0xF7, 0x00, 0x00, 0x66, 0x01, 0xF7, 0x00, 0x77, 0x01, 0x02, 0xF7, 0x88, 0x80,
          0x01, 0x02, 0x9A, 0xA0, 0x01, 0x02, 0xAB, 0xB0, 0x01, 0x02, 0xBC, 0xC0, 0x01,
          0x00, 0xCD, 0xD0, 0x01, 0x00, 0xDE, 0xE0, 0x01, 0x02, 0xEF, 0xFE, 0x00, 0x00},
         {{2, {0xF3, 0x01}},
          {3, {0xF2, 0x01, 0x02}},
          {4, {0xF0, 0x01, 0x02}},
          {5, {0xF7}},
          {6, {0x01, 0xF7}},
          {7, {0x01, 0x02, 0xF7}},
          {8, {0x80, 0x01, 0x02}},
          {9, {0xA0, 0x01, 0x02}},
          {10, {0xB0, 0x01, 0x02}},
          {11, {0xC0, 0x01}},
          {12, {0xD0, 0x01}},
          {13, {0xE0, 0x01, 0x02}},
          {14, {0xFE}}}},
    };
    std::size_t before = 0;
    for (const Read& r : reads) {
        deliverMidiIn(frameworkDevice(), r.read);
        const std::vector<MidiEvent> all = wdm_.midiReceived();
        EXPECT_EQ(std::vector<MidiEvent>(all.begin() + before, all.end()), r.events) << r.what;
        before = all.size();
    }
}

TEST_F(ChildDevice, TheKernelStreamingClientsAudioGoesThroughTheConnectedCallback) {
    // Nothing connected: the exchange succeeds and calls nothing.
    EXPECT_TRUE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    wdm_.connect();
    EXPECT_TRUE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    EXPECT_EQ(wdm_.processAudioCalls(), 1u);
    EXPECT_EQ(wdm_.lastSampleRate(), 48000u);
    EXPECT_EQ(wdm_.lastFrames(), 16u);
    wdm_.setProcessAudioResult(false);
    EXPECT_FALSE(exchangeKSClientAudio(frameworkDevice(), 96000, 8)) << "the callback's answer is the result";
    EXPECT_EQ(wdm_.processAudioCalls(), 2u);

    // While the device sleeps the WDM driver is not called.
    ASSERT_TRUE(host().suspend(device_, nullptr));
    EXPECT_TRUE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    EXPECT_EQ(wdm_.processAudioCalls(), 2u);
    ASSERT_TRUE(host().resume(device_, nullptr));
    EXPECT_FALSE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    EXPECT_EQ(wdm_.processAudioCalls(), 3u);

    wdm_.disconnect();
    EXPECT_TRUE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    EXPECT_EQ(wdm_.processAudioCalls(), 3u);
}

// End to end with the streaming engine: the WDM driver registers as the kernel-streaming client
// through the interface and is handed every period's audio.
TEST_F(ChildDevice, AKernelStreamingClientRegisteredThroughTheInterfaceIsHandedEachPeriod) {
    HANDLE handle = openDevice();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    auto clients = [&] {
        DeviceStatus status{};
        Reply reply = ioctl(handle, IOCTL_HVAUDIO_GET_STATUS, {}, sizeof(DeviceStatus));
        std::memcpy(&status, reply.output.data(), std::min(reply.output.size(), sizeof status));
        return status.clientCount;
    };
    wdm_.connect();
    wdm_.registerKSClient(48000);
    if (clients() == 0) GTEST_SKIP() << "the streaming engine is not in this build";
    EXPECT_EQ(clients(), 1u);
    ASSERT_TRUE(runUntil([&] { return wdm_.processAudioCalls() >= 100; }));
    EXPECT_EQ(wdm_.lastSampleRate(), 48000u);
    EXPECT_GT(wdm_.lastFrames(), 0u);

    // Removed, it is called no more.
    wdm_.registerKSClient(0);
    EXPECT_EQ(clients(), 0u);
    const std::uint32_t calls = wdm_.processAudioCalls();
    const hv::kclock::Nanos until = clock().now() + 20 * hv::kclock::kMillisecond;
    ASSERT_TRUE(runUntil([&] { return clock().now() >= until; }));
    EXPECT_EQ(wdm_.processAudioCalls(), calls);
    wdm_.disconnect();
}

TEST_F(ChildDevice, CallbacksThatCallBackInDoNotDeadlock) {
    wdm_.connect();
    // MIDI thru: the device's input sent straight back out from inside the callback.
    wdm_.setOnMidi([](WdmAudioDriver& wdm) { wdm.sendMidi(4, {0xF8}); });
    deliverMidiIn(frameworkDevice(), {0x0F, 0xFA, 0x00, 0x00});
    EXPECT_EQ(waitForTransfers(1), (Transfers{{{0x4F, 0xF8, 0, 0}}}));

    // Disconnecting from inside onMidiData: the rest of the read finds no one.
    wdm_.setOnMidi([](WdmAudioDriver& wdm) { wdm.disconnect(); });
    deliverMidiIn(frameworkDevice(),
                  {0x0F, 0xF8, 0x00, 0x00, 0x0F, 0xF8, 0x00, 0x00, 0x0F, 0xF8, 0x00, 0x00});
    EXPECT_EQ(wdm_.midiReceived().size(), 2u);
    EXPECT_TRUE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    EXPECT_EQ(wdm_.processAudioCalls(), 0u) << "disconnected for the audio exchange as well";

    // Disconnecting from inside processAudio, and connecting again from outside.
    wdm_.connect();
    wdm_.setOnMidi(nullptr);
    wdm_.setOnAudio([](WdmAudioDriver& wdm) { wdm.disconnect(); });
    EXPECT_TRUE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    EXPECT_TRUE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    EXPECT_EQ(wdm_.processAudioCalls(), 1u);
    deliverMidiIn(frameworkDevice(), {0x0F, 0xF8, 0x00, 0x00});
    EXPECT_EQ(wdm_.midiReceived().size(), 2u);

    // Connecting from inside a callback takes effect as well.
    wdm_.connect();
    wdm_.setOnAudio([](WdmAudioDriver& wdm) { wdm.connect(); });
    EXPECT_TRUE(exchangeKSClientAudio(frameworkDevice(), 48000, 16));
    deliverMidiIn(frameworkDevice(), {0x0F, 0xF8, 0x00, 0x00});
    EXPECT_EQ(wdm_.midiReceived().size(), 3u);
}

TEST_F(ChildDevice, TheInterfaceOutlivesTheDeviceAndItsCallsFailSafely) {
    wdm_.connect();
    ASSERT_EQ(wdm_.sendMidi(0, {0xF0, 0x01}), status::kSuccess);
    // Pulled out with a user-mode handle open and the WDM driver still connected.
    HANDLE handle = openDevice();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(host().unplug(device_, nullptr));
    EXPECT_EQ(host().childCount(device_), 0u) << "the child is reported removed with its parent";

    // The device object is gone; the interface the WDM driver holds is not.
    std::uint32_t consumed = 123;
    EXPECT_EQ(wdm_.sendMidi(0, {0x02, 0xF7}, &consumed), kDeviceNotConnected);
    EXPECT_EQ(consumed, 0u);
    wdm_.connect();
    wdm_.registerKSClient(48000);
    wdm_.registerKSClient(0);
    wdm_.disconnect();
    EXPECT_EQ(wdm_.queryReserved(), 0xFFFFFFFFu);
    EXPECT_TRUE(wdm_.midiReceived().empty());
    WdmAudioDriver late;
    EXPECT_NE(late.queryInterface(host(), device_), status::kSuccess);

    // Its last reference frees it (the pool check at the host's stop sees it gone).
    wdm_.releaseInterface();
}

}  // namespace
}  // namespace drvtest
