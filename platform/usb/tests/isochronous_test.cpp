// Isochronous scheduling on the virtual clock: the start-frame window, ASAP, completion times and
// order, per-packet lengths, the OUT checks, and cancellation.
#include "bus_fixture.h"

#include <kclock/real_clock.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hv::usb::test {
namespace {

class IsochronousTest : public BusFixture {
protected:
    IsochronousTest() { configure(); }
};

struct WindowCase {
    std::int32_t ahead;  // start frame minus current frame
    USBD_STATUS expected;
    std::uint32_t late;  // packets whose microframe had passed (or was under way) at the submit
};

class StartFrameWindow : public BusFixture, public ::testing::WithParamInterface<WindowCase> {
protected:
    // Near the top of the 32-bit frame counter, so the window is checked across its wrap.
    StartFrameWindow() : BusFixture(Bus::Options{1, 0xFFFFFFF0u}) { configure(); }
};

// A start within the window on either side is taken; packets whose microframes have passed are
// not carried and come back late, the rest go on time; beyond the window it is refused. (A start
// in the current frame, partly late, is in the framework's test.)
TEST_P(StartFrameWindow, TakesStartsWithinTheWindowAndMissesOnlyThePassedPackets) {
    const WindowCase c = GetParam();
    runFrames(3);
    clock.advanceBy(3 * kMicroframeNanos);  // in the middle of the frame: microframe 3 under way
    std::uint32_t start = bus.currentFrame() + static_cast<std::uint32_t>(c.ahead);
    auto x = iso(kIsoOut, 8, 100, start);
    bus.submit(address, x->transfer);
    clock.advanceBy(0);
    if (c.expected == USBD_STATUS_BAD_START_FRAME || c.late == 8) {
        ASSERT_EQ(completed.size(), 1u) << "answered at once";
        EXPECT_EQ(x->transfer.status, c.expected);
        EXPECT_EQ(x->packets[0].Status,
                  c.late ? USBD_STATUS_ISO_NOT_ACCESSED_LATE : USBD_STATUS_ISO_NOT_ACCESSED_BY_HW);
        EXPECT_TRUE(device->isoOut_.empty());
        return;
    }
    clock.advanceTo(frameEnd(start));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(x->transfer.status, c.expected);
    EXPECT_EQ(completed[0].time, frameEnd(start));
    EXPECT_EQ(x->transfer.errorCount, c.late);
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(x->packets[i].Status, i < c.late ? USBD_STATUS_ISO_NOT_ACCESSED_LATE : USBD_STATUS_SUCCESS)
            << i;
    EXPECT_EQ(device->isoOut_.size(), 8u - c.late);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFrameWindow,
                         ::testing::Values(WindowCase{-1, USBD_STATUS_ISOCH_REQUEST_FAILED, 8},
                                           WindowCase{1, USBD_STATUS_SUCCESS, 0},
                                           WindowCase{20, USBD_STATUS_SUCCESS, 0},  // crosses the wrap
                                           WindowCase{1023, USBD_STATUS_SUCCESS, 0},
                                           WindowCase{1024, USBD_STATUS_BAD_START_FRAME, 0},
                                           WindowCase{-1000, USBD_STATUS_ISOCH_REQUEST_FAILED, 8},
                                           WindowCase{-1024, USBD_STATUS_BAD_START_FRAME, 0}),
                         [](const auto& info) {
                             const std::int32_t ahead = info.param.ahead;
                             return (ahead < 0 ? "Behind" : "Ahead") +
                                    std::to_string(ahead < 0 ? -ahead : ahead);
                         });

TEST_F(IsochronousTest, OnePacketPerMicroframeFromTheStartFrame) {
    std::uint32_t start = bus.currentFrame() + 2;
    auto x = iso(kIsoOut, 16, 40, start);
    bus.submit(address, x->transfer);
    clock.advanceTo(frameEnd(start + 1));
    ASSERT_EQ(completed.size(), 1u);
    ASSERT_EQ(device->isoOut_.size(), 16u);
    Microframe first = device->isoOut_[0].microframe;
    EXPECT_EQ(bus.timeOfMicroframe(first), frameEnd(start) - kFrameNanos);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(device->isoOut_[i].microframe, first + i);
        EXPECT_EQ(device->isoOut_[i].data, std::vector<std::uint8_t>(40, static_cast<std::uint8_t>(i)));
        EXPECT_EQ(x->packets[i].Status, USBD_STATUS_SUCCESS);
    }
    EXPECT_EQ(x->transfer.actualLength, 16u * 40);
}

TEST_F(IsochronousTest, SlowEndpointIsPolledOnceEveryInterval) {
    std::uint32_t start = bus.currentFrame() + 1;
    auto x = iso(kIsoInSlow, 3, 4, start);
    bus.submit(address, x->transfer);
    // Packets in microframe 0 of three frames; done at the end of the third one's microframe 0.
    clock.advanceTo(frameEnd(start + 1) + kMicroframeNanos - 1);
    EXPECT_TRUE(completed.empty());
    clock.advanceTo(frameEnd(start + 1) + kMicroframeNanos);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(x->transfer.actualLength, 12u);
}

TEST_F(IsochronousTest, InPacketsGetTheDeviceBytesAndTheirOwnLengths) {
    device->isoInBytes = 48;
    auto x = iso(kIsoIn, 8, 1024, bus.currentFrame() + 1);
    // Packet 3 has only 20 bytes of room before packet 4's offset.
    x->packets[4].Offset = x->packets[3].Offset + 20;
    bus.submit(address, x->transfer);
    runFrames(3);
    ASSERT_EQ(completed.size(), 1u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(x->packets[i].Length, i == 3 ? 20u : 48u) << i;
        EXPECT_EQ(x->packets[i].Status, USBD_STATUS_SUCCESS);
    }
    EXPECT_EQ(x->transfer.actualLength, 7u * 48 + 20);
    EXPECT_EQ(x->transfer.errorCount, 0u);
}

TEST_F(IsochronousTest, EachEndpointCompletesInSubmissionOrder) {
    std::uint32_t now = bus.currentFrame();
    auto later = iso(kIsoOut, 8, 10, now + 3);
    auto earlier = iso(kIsoOut, 8, 10, now + 1);
    auto otherPipe = iso(kIsoIn, 8, 100, now + 1);
    bus.submit(address, later->transfer);
    bus.submit(address, earlier->transfer);
    bus.submit(address, otherPipe->transfer);
    runFrames(5);
    ASSERT_EQ(completed.size(), 3u);
    // The other endpoint is not held back; the earlier-scheduled one waits for its predecessor.
    EXPECT_EQ(completed[0].transfer, &otherPipe->transfer);
    EXPECT_EQ(completed[0].time, frameEnd(now + 1));
    EXPECT_EQ(completed[1].transfer, &later->transfer);
    EXPECT_EQ(completed[1].time, frameEnd(now + 3));
    EXPECT_EQ(completed[2].transfer, &earlier->transfer);
    EXPECT_EQ(completed[2].time, frameEnd(now + 3));
    EXPECT_EQ(earlier->transfer.status, USBD_STATUS_SUCCESS);
}

TEST_F(IsochronousTest, PacketsOfMicroframesAlreadyUsedAreNotSent) {
    std::uint32_t now = bus.currentFrame();
    auto a = iso(kIsoOut, 16, 10, now + 1);
    auto b = iso(kIsoOut, 16, 10, now + 2);  // its first frame overlaps a's second
    bus.submit(address, a->transfer);
    bus.submit(address, b->transfer);
    runFrames(5);
    ASSERT_EQ(completed.size(), 2u);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(b->packets[i].Status, i < 8 ? USBD_STATUS_ISO_NOT_ACCESSED_LATE : USBD_STATUS_SUCCESS) << i;
    }
    EXPECT_EQ(b->transfer.errorCount, 8u);
    EXPECT_EQ(b->transfer.status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(device->isoOut_.size(), 24u);
}

TEST_F(IsochronousTest, AsapStartsInTheNextFrameThenFollowsOn) {
    clock.advanceBy(3 * kMicroframeNanos);
    std::uint32_t now = bus.currentFrame();
    auto a = iso(kIsoIn, 8, 100, 0, true);
    auto b = iso(kIsoIn, 16, 100, 0, true);
    bus.submit(address, a->transfer);
    bus.submit(address, b->transfer);
    EXPECT_EQ(a->transfer.startFrame, now + 1);
    EXPECT_EQ(b->transfer.startFrame, now + 2);
    runFrames(4);
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[1].time, frameEnd(now + 3));
}

struct OutCase {
    const char* name;
    std::uint32_t packets;
    std::uint32_t packetLength;
    std::int32_t lengthAdjust;        // transfer length minus the sum of packet lengths
    std::uint32_t firstPacketLength;  // 0: as the others
    USBD_STATUS expected;
};

// The case's name stands for it in the test list.
void PrintTo(const OutCase& c, std::ostream* out) {
    *out << c.name;
}

class OutChecks : public IsochronousTest, public ::testing::WithParamInterface<OutCase> {};

TEST_P(OutChecks, OutLayoutsAreCheckedAtSubmission) {
    const auto& c = GetParam();
    auto x = iso(kIsoOut, c.packets, c.packetLength, bus.currentFrame() + 1);
    x->data.resize(x->data.size() + 2048);
    x->transfer.buffer = x->data.data();
    if (c.firstPacketLength) {
        x->packets[0].Length = c.firstPacketLength;
        std::uint32_t offset = c.firstPacketLength;
        for (std::uint32_t i = 1; i < c.packets; ++i, offset += c.packetLength) x->packets[i].Offset = offset;
    }
    std::uint32_t sum = 0;
    for (auto& p : x->packets) sum += p.Length;
    x->transfer.length = sum + c.lengthAdjust;
    bus.submit(address, x->transfer);
    runFrames(c.packets / 8 + 2);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(x->transfer.status, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutChecks,
    ::testing::Values(OutCase{"whole frames", 8, 40, 0, 0, USBD_STATUS_SUCCESS},
                      OutCase{"lengths short of the transfer", 8, 40, 40, 0, USBD_STATUS_INVALID_PARAMETER},
                      OutCase{"lengths beyond the transfer", 8, 40, -1, 0, USBD_STATUS_INVALID_PARAMETER},
                      OutCase{"packet above the maximum", 8, 40, 0, kIsoMaxPacket + 1,
                              USBD_STATUS_INVALID_PARAMETER},
                      OutCase{"packet at the maximum", 8, 40, 0, kIsoMaxPacket, USBD_STATUS_SUCCESS},
                      OutCase{"not whole frames", 12, 40, 0, 0, USBD_STATUS_INVALID_PARAMETER},
                      OutCase{"zero-length packets", 8, 0, 0, 0, USBD_STATUS_SUCCESS}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& ch : name)
            if (ch == ' ' || ch == '-') ch = '_';
        return name;
    });

TEST_F(IsochronousTest, CancelEndsOnePendingTransferAndLetsTheNextFollow) {
    std::uint32_t now = bus.currentFrame();
    auto a = iso(kIsoIn, 8, 100, now + 2);
    auto b = iso(kIsoIn, 8, 100, now + 3);
    bus.submit(address, a->transfer);
    bus.submit(address, b->transfer);
    EXPECT_TRUE(bus.cancel(a->transfer));
    EXPECT_FALSE(bus.cancel(a->transfer));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(a->transfer.status, USBD_STATUS_CANCELED);
    EXPECT_EQ(a->packets[0].Status, USBD_STATUS_CANCELED);
    runFrames(5);
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(b->transfer.status, USBD_STATUS_SUCCESS);
}

TEST_F(IsochronousTest, AbortCancelsEverythingPendingOnTheEndpointOnly) {
    std::uint32_t now = bus.currentFrame();
    std::vector<std::unique_ptr<Iso>> ins, outs;
    for (int i = 0; i < 4; ++i) {
        ins.push_back(iso(kIsoIn, 8, 100, now + 1 + i));
        outs.push_back(iso(kIsoOut, 8, 10, now + 1 + i));
        bus.submit(address, ins.back()->transfer);
        bus.submit(address, outs.back()->transfer);
    }
    runFrames(2);  // the first of each completes
    bus.abortEndpoint(address, kIsoIn);
    int cancelled = 0;
    for (auto& c : completed) cancelled += c.transfer->status == USBD_STATUS_CANCELED;
    EXPECT_EQ(cancelled, 3);
    runFrames(5);
    for (auto& x : outs) EXPECT_EQ(x->transfer.status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(bus.pendingTransfers(), 0u);
}

// Selects the configuration and the streaming interface's alternate setting, waiting for each on
// the clock's thread.
void selectStreamingSettingOnTheRealClock(Bus& bus, std::uint8_t address) {
    auto configure = [&](std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index) {
        Transfer t;
        t.setup = {type, request, value, index, 0};
        std::atomic<bool> done{false};
        t.onComplete = [&](Transfer&) { done = true; };
        bus.submit(address, t);
        while (!done) std::this_thread::yield();
    };
    configure(0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0);
    configure(0x01, USB_REQUEST_SET_INTERFACE, 1, 1);
}

// One isochronous transfer with the packet table and buffer it points into, sent as soon as can be.
struct IsoSlot {
    IsoSlot(std::uint8_t endpoint, std::uint32_t packetCount, std::uint32_t packetSize)
        : packets(packetCount), data(std::size_t(packetCount) * packetSize), packetSize(packetSize) {
        t.endpoint = endpoint;
        t.buffer = data.data();
        t.length = static_cast<std::uint32_t>(data.size());
        t.packets = packets.data();
        t.packetCount = packetCount;
        t.asap = true;
        resetPackets();
    }
    void resetPackets() {
        for (std::uint32_t i = 0; i < packets.size(); ++i) packets[i] = {i * packetSize, packetSize, 0};
    }

    Transfer t;
    std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets;
    std::vector<std::uint8_t> data;
    std::uint32_t packetSize;
};

// On the real clock, completions run on the clock's thread and resubmit themselves, as a
// streaming engine does; the abort must still return only once none of them runs any more.
TEST(IsochronousRealClock, AbortReturnsOnlyAfterEveryCompletionHasReturned) {
    kclock::RealClock clock;
    Bus bus(clock);
    auto device = std::make_shared<FakeFunction>();
    std::uint8_t address = bus.attach(device);
    selectStreamingSettingOnTheRealClock(bus, address);

    std::vector<std::unique_ptr<IsoSlot>> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(std::make_unique<IsoSlot>(kIsoIn, 8, 1024));
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::atomic<int> completions{0};
    std::atomic<bool> lateCallback{false};
    auto send = [&](IsoSlot& s) {
        s.resetPackets();
        bus.submit(address, s.t);
    };
    for (auto& s : slots) {
        s->t.onComplete = [&, slot = s.get()](Transfer& t) {
            running = true;
            if (stopping && t.status != USBD_STATUS_CANCELED) lateCallback = true;
            ++completions;
            if (t.status == USBD_STATUS_SUCCESS) send(*slot);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            running = false;
        };
    }
    for (auto& s : slots) send(*s);
    while (completions < 12) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bus.abortEndpoint(address, kIsoIn);
    stopping = true;
    EXPECT_FALSE(running.load());
    int after = completions;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(completions.load(), after);
    EXPECT_FALSE(lateCallback.load());
    EXPECT_EQ(bus.pendingTransfers(), 0u);
}

// A completion routine held up (its CPU not run) holds up the later completions of its own pipe,
// which follow it in order, but not another pipe's: the stand-by dispatch thread runs the bus's
// next frames and delivers those beside it.
TEST(IsochronousRealClock, ARoutineHeldUpHoldsUpItsOwnPipeOnly) {
    kclock::RealClock clock({.standbyDelay = kclock::kMillisecond});
    Bus bus(clock);
    auto device = std::make_shared<FakeFunction>();
    std::uint8_t address = bus.attach(device);
    selectStreamingSettingOnTheRealClock(bus, address);

    std::mutex lock;
    std::vector<std::string> events;
    auto note = [&](const std::string& what) {
        std::lock_guard guard(lock);
        events.push_back(what);
    };
    // The first input's routine sends an output two frames long and is then held up until that
    // output has come back, or 5 s: a bus that waits for the routine delivers the output only after
    // it. The second input, which ends a frame after the first, waits for the first's routine.
    auto slot = [&](std::uint8_t endpoint, std::uint32_t packets, std::function<void()> routine) {
        auto s = std::make_unique<IsoSlot>(endpoint, packets, kIsoMaxPacket);
        s->t.onComplete = [routine](Transfer&) { routine(); };
        return s;
    };
    std::promise<void> outputDone;
    auto output = slot(kIsoOut, 16, [&] {
        note("output");
        outputDone.set_value();
    });
    auto first = slot(kIsoIn, 8, [&] {
        note("first input");
        bus.submit(address, output->t);
        (void)outputDone.get_future().wait_for(std::chrono::seconds(5));
        note("first input returns");
    });
    std::promise<void> secondDone;
    auto second = slot(kIsoIn, 8, [&] {
        note("second input");
        secondDone.set_value();
    });
    bus.submit(address, first->t);
    bus.submit(address, second->t);
    ASSERT_EQ(secondDone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(events,
              (std::vector<std::string>{"first input", "output", "first input returns", "second input"}));
}

}  // namespace
}  // namespace hv::usb::test
