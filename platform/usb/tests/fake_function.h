// A small device for the bus's tests: one configuration with a bulk/interrupt interface and an
// isochronous interface whose alternate setting 1 has the streaming endpoints.
#pragma once

#include <usb/function.h>
#include <usb/usb.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace hv::usb::test {

// The 0x80 bit marks IN endpoints; the same values appear in the configuration descriptor's
// endpoint entries.
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kBulkOut = 0x02;
constexpr std::uint8_t kInterruptIn = 0x83;
constexpr std::uint8_t kIsoOut = 0x04;
constexpr std::uint8_t kIsoIn = 0x85;
constexpr std::uint8_t kIsoInSlow = 0x86;  // bInterval 4: one packet per frame
// Written into the streaming endpoints' wMaxPacketSize, low byte first; an OUT packet of exactly
// this length is accepted, one byte more is refused.
constexpr std::uint16_t kIsoMaxPacket = 1024;

// Returns the whole configuration with its total-length field filled from the vector's own size,
// so adding or removing descriptors keeps that field right.
inline std::vector<std::uint8_t> fakeConfiguration() {
    std::vector<std::uint8_t> c = {
        9,
        2,
        0,
        0,
        2,
        1,
        0,
        0x80,
        50,  // configuration, total patched below
        9,
        4,
        0,
        0,
        3,
        0xFF,
        0,
        0,
        0,  // interface 0: vendor, three endpoints
        7,
        5,
        kBulkIn,
        2,
        0x00,
        0x02,
        0,
        7,
        5,
        kBulkOut,
        2,
        0x00,
        0x02,
        0,
        7,
        5,
        kInterruptIn,
        3,
        8,
        0,
        4,
        9,
        4,
        1,
        0,
        0,
        0xFF,
        0,
        0,
        0,  // interface 1 alternate 0: no endpoints
        9,
        4,
        1,
        1,
        3,
        0xFF,
        0,
        0,
        0,  // interface 1 alternate 1: streaming
        7,
        5,
        kIsoOut,
        0x05,
        kIsoMaxPacket & 0xFF,
        kIsoMaxPacket >> 8,
        1,
        7,
        5,
        kIsoIn,
        0x05,
        kIsoMaxPacket & 0xFF,
        kIsoMaxPacket >> 8,
        1,
        7,
        5,
        kIsoInSlow,
        0x01,
        4,
        0,
        4,
    };
    // Stored low byte first: a size of 300 would give 44 and then 1.
    c[2] = static_cast<std::uint8_t>(c.size());
    c[3] = static_cast<std::uint8_t>(c.size() >> 8);
    return c;
}

// Answers the bus from plain state that the tests set up and inspect; the bus may call in on the
// clock's thread while a test reads or changes that state, hence the lock.
class FakeFunction : public Function {
public:
    struct IsoOutPacket {
        std::uint8_t endpoint;
        Microframe microframe;
        std::vector<std::uint8_t> data;
    };

    std::mutex lock;
    Port* port = nullptr;
    // Every setup packet in arrival order, including those later stalled.
    std::vector<USB_DEFAULT_PIPE_SETUP_PACKET> controls;
    // One entry per OUT packet, with the microframe it was carried in, so tests can check timing
    // and contents.
    std::vector<IsoOutPacket> isoOut_;
    // Each entry answers one bulk IN; an entry longer than the host's buffer is cut and its excess
    // dropped.
    std::deque<std::vector<std::uint8_t>> bulkInQueue;
    std::vector<std::vector<std::uint8_t>> bulkOutReceived;
    // While set, every bulk OUT is NAKed and nothing is recorded.
    bool bulkOutBusy = false;
    std::vector<Microframe> advances;
    std::uint32_t isoInBytes = 48;  // bytes per IN packet
    bool stallVendor = false;

    void attached(Port* p) override {
        std::lock_guard g(lock);
        port = p;
    }
    void detached() override {
        std::lock_guard g(lock);
        port = nullptr;
    }

    ControlResult control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<const std::uint8_t> out,
                          std::span<std::uint8_t> in) override {
        std::lock_guard g(lock);
        controls.push_back(setup);
        // Zero means a standard request; class and vendor requests fall through to the code after
        // the descriptor branch.
        std::uint8_t type = setup.bmRequestType & 0x60;
        if (type == 0 && setup.bRequest == USB_REQUEST_GET_DESCRIPTOR) {
            std::vector<std::uint8_t> d;
            // The high byte of wValue picks the descriptor type; any type other than device or
            // configuration stalls.
            switch (setup.wValue >> 8) {
                case USB_DEVICE_DESCRIPTOR_TYPE:
                    d = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 0, 0, 0, 1};
                    break;
                case USB_CONFIGURATION_DESCRIPTOR_TYPE:
                    d = fakeConfiguration();
                    break;
                default:
                    return {Handshake::Stall, 0};
            }
            // A shorter in span gets a prefix: asked for 9 bytes, only the first 9 of the
            // configuration come back.
            std::uint32_t n = std::min<std::uint32_t>(d.size(), in.size());
            std::memcpy(in.data(), d.data(), n);
            return {Handshake::Ack, n};
        }
        if (type == 0) return {Handshake::Ack, 0};  // addresses, configurations, features
        // Stalls class and vendor requests alike, since both get past the standard-request check.
        if (stallVendor) return {Handshake::Stall, 0};
        if (setup.bmRequestType & 0x80) {
            // Vendor IN: answers bRequest bytes counting up from wValue.
            std::uint32_t n = std::min<std::uint32_t>(setup.bRequest, in.size());
            for (std::uint32_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>(setup.wValue + i);
            return {Handshake::Ack, n};
        }
        // Vendor OUT: keeps the last data stage for the test to compare.
        lastVendorOut.assign(out.begin(), out.end());
        return {Handshake::Ack, 0};
    }
    std::vector<std::uint8_t> lastVendorOut;

    void advanceTo(Microframe m) override {
        std::lock_guard g(lock);
        advances.push_back(m);
    }

    std::uint32_t isoIn(std::uint8_t, Microframe m, std::span<std::uint8_t> packet) override {
        // Bytes count up from the microframe number, wrapping at 8 bits; a packet with only 20
        // bytes of room gets 20.
        std::uint32_t n = std::min<std::uint32_t>(isoInBytes, packet.size());
        for (std::uint32_t i = 0; i < n; ++i) packet[i] = static_cast<std::uint8_t>(m + i);
        return n;
    }

    void isoOut(std::uint8_t endpoint, Microframe m, std::span<const std::uint8_t> packet) override {
        std::lock_guard g(lock);
        isoOut_.push_back({endpoint, m, {packet.begin(), packet.end()}});
    }

    Handshake bulkIn(std::uint8_t, std::span<std::uint8_t> buffer, std::uint32_t& length) override {
        std::lock_guard g(lock);
        // NAK leaves the transfer pending; send wakes the port so the bus tries again.
        if (bulkInQueue.empty()) return Handshake::Nak;
        auto& front = bulkInQueue.front();
        length = std::min<std::uint32_t>(front.size(), buffer.size());
        std::memcpy(buffer.data(), front.data(), length);
        bulkInQueue.pop_front();
        return Handshake::Ack;
    }

    Handshake bulkOut(std::uint8_t, std::span<const std::uint8_t> data) override {
        std::lock_guard g(lock);
        if (bulkOutBusy) return Handshake::Nak;
        bulkOutReceived.emplace_back(data.begin(), data.end());
        return Handshake::Ack;
    }

    // From a test: queue data for the host and tell the bus.
    void send(std::vector<std::uint8_t> data) {
        std::lock_guard g(lock);
        bulkInQueue.push_back(std::move(data));
        if (port) port->wake();
    }
    void setBulkOutBusy(bool busy) {
        std::lock_guard g(lock);
        bulkOutBusy = busy;
        // Waking only on release lets the bus retry the NAKed OUTs.
        if (!busy && port) port->wake();
    }
};

}  // namespace hv::usb::test
