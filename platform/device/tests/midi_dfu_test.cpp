// USB-MIDI both ways, and the firmware update: detach to the DFU personality, download,
// manifest, upload, errors, and the way back.
#include "device_fixture.h"

#include <usb/configuration.h>

#include <velmo_ids.h>

namespace hv::device::test {
namespace {

class Midi : public DeviceFixture {
protected:
    // configure(false) sets configuration 1 without selecting any audio streaming setting.
    Midi() { configure(false); }

    // The transfer points into the caller's vector, so the vector must outlive the submit; no
    // callback is set here, and each test adds its own.
    usb::Transfer bulk(std::uint8_t endpoint, std::vector<std::uint8_t>& data) {
        usb::Transfer t;
        t.endpoint = endpoint;
        t.buffer = data.data();
        t.length = static_cast<std::uint32_t>(data.size());
        return t;
    }
};

TEST_F(Midi, EventPacketsFromTheHostBecomeMessages) {
    // Each 4-byte packet starts with a header byte: the cable number in the high nibble and the
    // code index number in the low nibble, followed by up to three MIDI bytes.
    std::vector<std::uint8_t> packets = {0x19, 0x90, 0x3C, 0x64,   // cable 1 note on
                                         0x0C, 0xC0, 0x05, 0x00,   // program change
                                         0x04, 0xF0, 0x7E, 0x7F,   // SysEx start
                                         0x07, 0x06, 0x01, 0xF7,   // SysEx end, three bytes
                                         0x00, 0x00, 0x00, 0x00};  // reserved: carries nothing
    auto t = bulk(kMidiOutEndpoint, packets);
    bool done = false;
    t.onComplete = [&](usb::Transfer&) { done = true; };
    bus.submit(address, t);
    // One frame of virtual time is enough for the bulk OUT transfer to complete.
    clock.advanceBy(usb::kFrameNanos);
    ASSERT_TRUE(done);
    EXPECT_EQ(t.status, USBD_STATUS_SUCCESS);
    auto got = device->midiReceived();
    std::vector<MidiMessage> expected = {
        {1, {0x90, 0x3C, 0x64}}, {0, {0xC0, 0x05}}, {0, {0xF0, 0x7E, 0x7F}}, {0, {0x06, 0x01, 0xF7}}};
    EXPECT_EQ(got, expected);
    // The counter includes the reserved packet: 5 packets, but 4 messages.
    EXPECT_EQ(device->state().midiPacketsReceived, 5u);
    // The transfer as it came, reserved packet included.
    auto transfers = device->midiTransfersReceived();
    ASSERT_EQ(transfers.size(), 1u);
    ASSERT_EQ(transfers[0].size(), 5u);
    EXPECT_EQ(transfers[0][0], (MidiPacket{0x19, 0x90, 0x3C, 0x64}));
    EXPECT_EQ(transfers[0][4], (MidiPacket{0x00, 0x00, 0x00, 0x00}));
    device->clearMidiReceived();
    // Clearing the received messages also empties the per-transfer record.
    EXPECT_TRUE(device->midiTransfersReceived().empty());
}

TEST_F(Midi, PacketsQueuedAsTheyAreReachTheHostUnchanged) {
    std::vector<std::uint8_t> buffer(512);
    auto t = bulk(kMidiInEndpoint, buffer);
    bool done = false;
    t.onComplete = [&](usb::Transfer&) { done = true; };
    // The IN read is submitted before any packet exists, so it waits until sendMidiPackets gives
    // the device something to send.
    bus.submit(address, t);
    // Packets no encoder would make: a reserved code index number and a cable-15 real-time byte.
    const std::vector<MidiPacket> packets = {{0x01, 0x12, 0x34, 0x56}, {0xFF, 0xFE, 0x00, 0x00}};
    device->sendMidiPackets(packets);
    clock.advanceBy(usb::kFrameNanos);
    ASSERT_TRUE(done);
    buffer.resize(t.actualLength);
    // The packets go out byte for byte, with no check of header or data.
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0x01, 0x12, 0x34, 0x56, 0xFF, 0xFE, 0x00, 0x00}));
}

TEST_F(Midi, MessagesFromTheMidiInputWaitForTheHostsRead) {
    std::vector<std::uint8_t> buffer(512);
    auto t = bulk(kMidiInEndpoint, buffer);
    bool done = false;
    t.onComplete = [&](usb::Transfer&) { done = true; };
    bus.submit(address, t);
    clock.advanceBy(10 * usb::kFrameNanos);
    EXPECT_FALSE(done);  // NAKed while the device has nothing
    std::vector<std::uint8_t> bytes = {0x90, 0x3C, 0x64, 0xF8, 0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7};
    // Cable 2 is used for every packet, which puts 2 in the high nibble of each header below.
    device->sendMidi(2, bytes);
    clock.advanceBy(usb::kFrameNanos);
    ASSERT_TRUE(done);
    buffer.resize(t.actualLength);
    // 0x29 is a note on (code 9) with its three bytes; 0x2F carries the single F8 clock byte, zero
    // padded; 0x24 is a SysEx start or continue carrying F0 01 02; 0x27 ends the SysEx with three
    // bytes, 03 04 F7.
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0x29, 0x90, 0x3C, 0x64, 0x2F, 0xF8, 0x00, 0x00, 0x24, 0xF0,
                                                 0x01, 0x02, 0x27, 0x03, 0x04, 0xF7}));
}

TEST(MidiEncoding, SplitsSysExAndDropsIncompleteMessages) {
    // Two SysEx messages, then a note off (0x80) that lacks its second data byte.
    std::vector<std::uint8_t> sysex = {0xF0, 0x01, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0x80, 0x40};
    auto packets = encodeMidi(0, sysex);
    std::vector<MidiPacket> expected = {
        {0x07, 0xF0, 0x01, 0xF7}, {0x04, 0xF0, 0x01, 0x02}, {0x06, 0x03, 0xF7, 0x00}};
    EXPECT_EQ(packets, expected);
    // Code 5 carries one byte, here a lone F7.
    EXPECT_EQ(decodeMidiPacket({0x15, 0xF7, 0, 0}).bytes, std::vector<std::uint8_t>{0xF7});
    // Code 1 is reserved, so decoding gives no bytes even though the packet holds data.
    EXPECT_TRUE(decodeMidiPacket({0x11, 0x90, 0x40, 0x40}).bytes.empty());
}

class FirmwareUpdate : public DeviceFixture {
protected:
    FirmwareUpdate() { configure(false); }

    // Returns 0 when nothing is attached. The tests check that the bus empties on detach, so the
    // address found after the delay belongs to the re-enumerated device.
    std::uint8_t dfuAddress() {
        auto addresses = bus.addresses();
        return addresses.empty() ? 0 : addresses.back();
    }
    ControlReply dfu(std::uint8_t to, std::uint8_t type, std::uint8_t request, std::uint16_t value,
                     std::vector<std::uint8_t> data = {}, std::uint16_t in = 0) {
        // wIndex is 0 because the DFU-mode configuration checked below has a single interface.
        return controlTo(to, type, request, value, 0, std::move(data), in);
    }
};

TEST_F(FirmwareUpdate, RunTimeInterfaceAnswersStatusAndStallsDownloads) {
    std::uint16_t interface = dfuInterfaceNumber(VelmoLayout{});
    // Under the DFU standard, GetStatus returns 6 bytes: a status, a 3-byte poll timeout, the
    // state and a string index.
    auto status = control(0xA1, kDfuGetStatus, 0, interface, {}, 6);
    ASSERT_EQ(status.status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(status.data, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0}));  // OK, appIDLE
    // The run-time interface refuses Download.
    EXPECT_EQ(control(0x21, kDfuDownload, 0, interface, std::vector<std::uint8_t>(16)).status,
              USBD_STATUS_STALL_PID);
    EXPECT_EQ(control(0x21, 0xF2, 0, interface).status, USBD_STATUS_SUCCESS);
    // Class requests to an interface the device does not have are stalled.
    EXPECT_EQ(control(0xA1, kDfuGetStatus, 0, 7, {}, 6).status, USBD_STATUS_STALL_PID);
}

TEST_F(FirmwareUpdate, DetachUpdateAndRestart) {
    std::uint16_t interface = dfuInterfaceNumber(VelmoLayout{});
    auto flash = device->flash();
    auto enter = control(0x21, kEnterDfuRequest, 0, interface);
    EXPECT_EQ(enter.status, USBD_STATUS_DEVICE_GONE);  // it leaves the bus instead of answering
    EXPECT_TRUE(bus.addresses().empty());
    // Re-enumeration happens only after kReenumerationDelay of virtual time.
    clock.advanceBy(kReenumerationDelay);
    std::uint8_t to = dfuAddress();
    ASSERT_NE(to, 0);
    auto d = bus.deviceDescriptor(to);
    EXPECT_EQ(d->idProduct, velmo::kDfuProductId);
    auto config = usb::parseConfiguration(bus.configurationDescriptor(to));
    ASSERT_TRUE(config);
    ASSERT_EQ(config->interfaces.size(), 1u);
    // In the DFU standard, interface protocol 2 means DFU mode, as opposed to run-time.
    EXPECT_EQ(config->interfaces[0].settings[0].descriptor.bInterfaceProtocol, 2);

    // Download two blocks and an end, manifest, read back.
    std::vector<std::uint8_t> image(700);
    // The 700 bytes go out as block 0 of 512 bytes and block 1 of 188 bytes, with the block number
    // in wValue.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    EXPECT_EQ(dfu(to, 0x21, kDfuDownload, 0, {image.begin(), image.begin() + 512}).status,
              USBD_STATUS_SUCCESS);
    // Byte 4 of the status reply is the state.
    EXPECT_EQ(dfu(to, 0xA1, kDfuGetStatus, 0, {}, 6).data[4], std::uint8_t(DfuState::DownloadIdle));
    EXPECT_EQ(dfu(to, 0x21, kDfuDownload, 1, {image.begin() + 512, image.end()}).status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(dfu(to, 0xA1, kDfuGetStatus, 0, {}, 6).data[4], std::uint8_t(DfuState::DownloadIdle));
    // A zero-length block ends the download; the state then passes through ManifestSync and
    // reaches Idle on the next GetStatus.
    EXPECT_EQ(dfu(to, 0x21, kDfuDownload, 2).status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(dfu(to, 0xA1, kDfuGetState, 0, {}, 1).data,
              std::vector<std::uint8_t>{std::uint8_t(DfuState::ManifestSync)});
    EXPECT_EQ(dfu(to, 0xA1, kDfuGetStatus, 0, {}, 6).data[4], std::uint8_t(DfuState::Idle));
    // The flash holds the whole image, counted as a single update.
    EXPECT_EQ(flash->firmware, image);
    EXPECT_EQ(flash->firmwareUpdates, 1u);
    // Upload reads the flash back in blocks of the requested size, numbered the same way as the
    // download.
    auto first = dfu(to, 0xA1, kDfuUpload, 0, {}, 512);
    auto second = dfu(to, 0xA1, kDfuUpload, 1, {}, 512);
    EXPECT_EQ(first.data.size(), 512u);
    EXPECT_EQ(second.data.size(), 188u);  // a short block ends the upload
    first.data.insert(first.data.end(), second.data.begin(), second.data.end());
    EXPECT_EQ(first.data, image);

    // A request the state does not allow: stall, error state, cleared by CLRSTATUS.
    EXPECT_EQ(dfu(to, 0x21, kDfuDownload, 0).status, USBD_STATUS_STALL_PID);
    auto error = dfu(to, 0xA1, kDfuGetStatus, 0, {}, 6);
    EXPECT_EQ(error.data[0], std::uint8_t(DfuStatus::ErrorStalledPacket));
    EXPECT_EQ(error.data[4], std::uint8_t(DfuState::Error));
    // In the Error state, Abort is refused as well; only ClearStatus brings the device back to
    // Idle.
    EXPECT_EQ(dfu(to, 0x21, kDfuAbort, 0).status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(dfu(to, 0x21, kDfuClearStatus, 0).status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(dfu(to, 0xA1, kDfuGetState, 0, {}, 1).data[0], std::uint8_t(DfuState::Idle));

    // Restart into the run-time firmware, which keeps its serial number.
    EXPECT_EQ(dfu(to, 0x21, kRestartRequest, 0).status, USBD_STATUS_DEVICE_GONE);
    clock.advanceBy(kReenumerationDelay);
    std::uint8_t back = dfuAddress();
    ASSERT_NE(back, 0);
    EXPECT_EQ(bus.deviceDescriptor(back)->idProduct, velmo::kProductId);
    // After the restart, the function on the bus is the audio device again rather than the DFU
    // one.
    EXPECT_NE(std::dynamic_pointer_cast<VelmoDevice>(bus.function(back)), nullptr);
}

TEST_F(FirmwareUpdate, DetachRequestAlsoLeavesTheBus) {
    std::uint16_t interface = dfuInterfaceNumber(VelmoLayout{});
    // The DFU standard's Detach request, with 1000 as its wValue timeout, has the same effect as
    // the enter request in the test above.
    EXPECT_EQ(control(0x21, kDfuDetach, 1000, interface).status, USBD_STATUS_DEVICE_GONE);
    clock.advanceBy(kReenumerationDelay);
    ASSERT_NE(dfuAddress(), 0);
    // The function that appears after the delay is the DFU personality.
    EXPECT_NE(std::dynamic_pointer_cast<VelmoDfuDevice>(bus.function(dfuAddress())), nullptr);
}

}  // namespace
}  // namespace hv::device::test
