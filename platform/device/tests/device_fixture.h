// The Korvane Velmo plugged into a virtual-clock bus, with helpers that act as the host.
#pragma once

#include <device/velmo_device.h>

#include <usb/bus.h>

#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace hv::device::test {

// The result of one control transfer: the bus status and, for IN requests only, the bytes the
// device returned.
struct ControlReply {
    USBD_STATUS status;
    std::vector<std::uint8_t> data;
};

class DeviceFixture : public ::testing::Test {
protected:
    // clock is declared before bus, so it is built first even though bus is initialised here; the
    // device keeps the address the bus assigns when it is attached.
    explicit DeviceFixture(VelmoLayout layout = {}) : bus(clock) {
        device = std::make_shared<VelmoDevice>(std::move(layout));
        address = bus.attach(device);
    }

    ControlReply control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::vector<std::uint8_t> data = {}, std::uint16_t inLength = 0) {
        // Sends to the fixture's own device; controlTo takes other addresses, such as the one a
        // device gets after re-enumeration.
        return controlTo(address, type, request, value, index, std::move(data), inLength);
    }

    ControlReply controlTo(std::uint8_t to, std::uint8_t type, std::uint8_t request, std::uint16_t value,
                           std::uint16_t index, std::vector<std::uint8_t> data = {},
                           std::uint16_t inLength = 0) {
        usb::Transfer t;
        // Bit 7 of bmRequestType gives the direction; when it is set, the device sends data back.
        bool in = type & 0x80;
        std::uint16_t length = in ? inLength : static_cast<std::uint16_t>(data.size());
        // For IN, the vector becomes a receive buffer of inLength bytes; for OUT, it already holds
        // the payload, and wLength is its size.
        if (in) data.assign(inLength, 0);
        t.setup = {type, request, value, index, length};
        t.buffer = data.data();
        t.length = static_cast<std::uint32_t>(data.size());
        t.timeout = kclock::kSecond;
        bool done = false;
        // The callback only flags completion. Its reference to the locals stays valid because the
        // loop below waits for that flag before returning.
        t.onComplete = [&](usb::Transfer&) { done = true; };
        bus.submit(to, t);
        // Virtual time moves only when it is advanced, so the transfer is driven one microframe at
        // a time, for at most 20000 steps; the one-second timeout above is measured on this clock.
        for (int i = 0; i < 20000 && !done; ++i) clock.advanceBy(usb::kMicroframeNanos);
        EXPECT_TRUE(done);
        // IN replies are cut to the bytes actually received; OUT replies carry no data.
        data.resize(in ? t.actualLength : 0);
        return {t.status, data};
    }

    void configure(bool streaming = true) {
        // Sets configuration 1 only; with streaming, alternate setting 1 is then selected on the
        // audio out interface and the audio in interface.
        ASSERT_EQ(control(0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0).status, USBD_STATUS_SUCCESS);
        if (streaming) {
            ASSERT_EQ(control(0x01, USB_REQUEST_SET_INTERFACE, 1, kAudioOutInterface).status,
                      USBD_STATUS_SUCCESS);
            ASSERT_EQ(control(0x01, USB_REQUEST_SET_INTERFACE, 1, kAudioInInterface).status,
                      USBD_STATUS_SUCCESS);
        }
    }

    USBD_STATUS setRate(std::uint32_t rate) {
        // The rate goes out as 4 little-endian bytes: 48000 (0x0000BB80) is sent as 80 BB 00 00.
        std::vector<std::uint8_t> bytes{std::uint8_t(rate), std::uint8_t(rate >> 8), std::uint8_t(rate >> 16),
                                        std::uint8_t(rate >> 24)};
        // This is a class request to an interface (0x21) with request 1, the audio class CUR. The
        // high byte of wValue selects control 1, and the high byte of wIndex names the clock
        // entity.
        return control(0x21, 1, 0x0100, kClockEntity << 8, bytes).status;
    }

    // One isochronous request of whole frames (8 packets a frame).
    struct Iso {
        // The transfer points into packets and data, so neither vector may be resized after fill.
        usb::Transfer transfer;
        std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets;
        std::vector<std::uint8_t> data;
        bool done = false;
    };
    std::unique_ptr<Iso> isoIn(std::uint8_t endpoint, std::uint32_t frames, std::uint32_t start,
                               bool asap = false) {
        auto x = std::make_unique<Iso>();
        // Eight packets per frame: 2 frames give 16 packets and a buffer of 16 * kIsoMaxPacket
        // bytes.
        std::uint32_t count = frames * 8;
        x->packets.resize(count);
        x->data.resize(std::size_t(count) * kIsoMaxPacket);
        // Each packet gets its own full-size slot; length and status start at 0 for the device to
        // fill in.
        for (std::uint32_t i = 0; i < count; ++i) x->packets[i] = {i * kIsoMaxPacket, 0, 0};
        fill(*x, endpoint, start, asap);
        return x;
    }
    // An OUT request carrying the given frames, spread as `framesPerPacket` says.
    std::unique_ptr<Iso> isoOut(const std::vector<std::uint32_t>& framesPerPacket,
                                const std::vector<std::array<std::int32_t, kMaxChannels>>& frames,
                                std::uint32_t start) {
        auto x = std::make_unique<Iso>();
        x->packets.resize(framesPerPacket.size());
        std::uint32_t offset = 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < framesPerPacket.size(); ++i) {
            // Example: framesPerPacket {6, 7} places packets at offset 0 and at 6 *
            // kBytesPerFrame, and frames must hold at least 13 entries, taken in order.
            std::uint32_t bytes = framesPerPacket[i] * kBytesPerFrame;
            x->packets[i] = {offset, bytes, 0};
            for (std::uint32_t f = 0; f < framesPerPacket[i]; ++f, ++next) {
                for (std::uint32_t c = 0; c < kChannels; ++c) {
                    auto v = static_cast<std::uint32_t>(frames[next][c]);
                    // Each sample fills a 4-byte slot: a zero low byte, then the low 24 bits in
                    // little-endian order, so -1 is written as 00 FF FF FF. The packet offsets
                    // match these bytes only when kBytesPerFrame equals kChannels * 4.
                    x->data.insert(x->data.end(),
                                   {0, std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
                }
            }
            offset += bytes;
        }
        // OUT requests are never asap; they always start at the given frame.
        fill(*x, kAudioOutEndpoint, start, false);
        return x;
    }
    void fill(Iso& x, std::uint8_t endpoint, std::uint32_t start, bool asap) {
        x.transfer.endpoint = endpoint;
        x.transfer.buffer = x.data.data();
        x.transfer.length = static_cast<std::uint32_t>(x.data.size());
        x.transfer.packets = x.packets.data();
        x.transfer.packetCount = static_cast<std::uint32_t>(x.packets.size());
        x.transfer.startFrame = start;
        x.transfer.asap = asap;
        // The callback stores the Iso's address, which is why isoIn and isoOut return it in a
        // unique_ptr: the object must not move while the transfer is pending.
        x.transfer.onComplete = [p = &x](usb::Transfer&) { p->done = true; };
    }

    // Decodes the frames of a completed IN request.
    static std::vector<std::array<std::int32_t, kMaxChannels>> framesOf(const Iso& x) {
        std::vector<std::array<std::int32_t, kMaxChannels>> out;
        for (auto& p : x.packets) {
            // Only the Length the device reported for each packet is decoded, in whole frames.
            for (std::uint32_t at = 0; at + kBytesPerFrame <= p.Length; at += kBytesPerFrame) {
                std::array<std::int32_t, kMaxChannels> f{};
                for (std::uint32_t c = 0; c < kChannels; ++c) {
                    const std::uint8_t* s = x.data.data() + p.Offset + at + c * 4;
                    // The three data bytes go into bits 8 to 31, and shifting the signed value
                    // back by 8 sign-extends it: 00 FF FF FF gives 0xFFFFFF00, then -1.
                    f[c] = static_cast<std::int32_t>(std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16 |
                                                     std::uint32_t(s[3]) << 24) >>
                           8;
                }
                out.push_back(f);
            }
        }
        return out;
    }

    kclock::VirtualClock clock;
    usb::Bus bus;
    std::shared_ptr<VelmoDevice> device;
    // Stays 0 until the constructor attaches the device.
    std::uint8_t address = 0;
};

}  // namespace hv::device::test
