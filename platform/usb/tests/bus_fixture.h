// A virtual-clock bus with the fake device plugged in and configured.
#pragma once

#include "fake_function.h"

#include <usb/bus.h>

#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace hv::usb::test {

inline Fault fault(FaultKind kind, std::optional<std::uint8_t> endpoint = std::nullopt) {
    Fault f;
    f.kind = kind;
    f.endpoint = endpoint;
    return f;
}

struct Completed {
    Transfer* transfer;
    kclock::Nanos time;
};

class BusFixture : public ::testing::Test {
protected:
    explicit BusFixture(Bus::Options options = {}) : firstFrame(options.firstFrame), bus(clock, options) {
        device = std::make_shared<FakeFunction>();
        address = bus.attach(device);
    }

    void configure(bool streaming = true) {
        control(0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0);
        if (streaming) control(0x01, USB_REQUEST_SET_INTERFACE, 1, 1);
    }

    // A control transfer run to completion; returns its status.
    USBD_STATUS control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::vector<std::uint8_t>* data = nullptr, std::uint16_t length = 0) {
        auto t = std::make_unique<Transfer>();
        t->setup = {type, request, value, index, length};
        if (data) {
            data->resize(std::max<std::size_t>(data->size(), length));
            t->buffer = data->data();
            t->length = static_cast<std::uint32_t>(data->size());
        }
        bool done = false;
        t->onComplete = [&](Transfer&) { done = true; };
        bus.submit(address, *t);
        for (int i = 0; i < 1000 && !done; ++i) clock.advanceBy(kMicroframeNanos);
        EXPECT_TRUE(done);
        if (data && done) data->resize(t->actualLength);
        return t->status;
    }

    Transfer& track(Transfer& t) {
        t.onComplete = [this](Transfer& x) { completed.push_back({&x, clock.now()}); };
        return t;
    }
    // Points a transfer at the first `length` bytes of `data` and records its completion.
    Transfer& withData(Transfer& t, std::vector<std::uint8_t>& data, std::size_t length) {
        t.buffer = data.data();
        t.length = static_cast<std::uint32_t>(length);
        return track(t);
    }

    // An isochronous transfer of `packets` packets of `packetSize` room (IN) or bytes (OUT).
    struct Iso {
        Transfer transfer;
        std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets;
        std::vector<std::uint8_t> data;
    };
    std::unique_ptr<Iso> iso(std::uint8_t endpoint, std::uint32_t packets, std::uint32_t packetSize,
                             std::uint32_t startFrame, bool asap = false) {
        auto x = std::make_unique<Iso>();
        x->packets.resize(packets);
        x->data.resize(std::size_t(packets) * packetSize);
        for (std::uint32_t i = 0; i < packets; ++i) {
            x->packets[i] = {i * packetSize, packetSize, 0};
            for (std::uint32_t b = 0; b < packetSize; ++b)
                x->data[i * packetSize + b] = static_cast<std::uint8_t>(i);
        }
        auto& t = x->transfer;
        t.endpoint = endpoint;
        t.buffer = x->data.data();
        t.length = static_cast<std::uint32_t>(x->data.size());
        t.packets = x->packets.data();
        t.packetCount = packets;
        t.startFrame = startFrame;
        t.asap = asap;
        track(t);
        return x;
    }

    void runFrames(int frames) { clock.advanceBy(frames * kFrameNanos); }
    // Clock time at the end of a frame (by its 32-bit number).
    kclock::Nanos frameEnd(std::uint32_t frame) const {
        return bus.timeOfMicroframe(Microframe(std::uint32_t(frame - firstFrame)) * 8 + 8);
    }

    std::uint32_t firstFrame;
    kclock::VirtualClock clock;
    Bus bus;
    std::shared_ptr<FakeFunction> device;
    std::uint8_t address = 0;
    std::vector<Completed> completed;
};

}  // namespace hv::usb::test
