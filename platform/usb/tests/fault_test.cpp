// Each injected fault, on isochronous streams and on control transfers.
#include "bus_fixture.h"

namespace hv::usb::test {
namespace {

class FaultTest : public BusFixture {
protected:
    FaultTest() {
        configure();
        // One frame ahead, so the first request starts in a frame whose microframes are all still
        // to come.
        base = bus.currentFrame() + 1;
    }

    // Three back-to-back one-frame IN transfers from frame `base`.
    void stream() {
        for (int i = 0; i < 3; ++i) {
            // Eight packets of 256 bytes each, one frame per request.
            transfers.push_back(iso(kIsoIn, 8, 256, base + i));
            bus.submit(address, transfers.back()->transfer);
        }
    }
    Transfer& nth(int i) { return transfers[i]->transfer; }
    std::vector<Transfer*> order() const {
        std::vector<Transfer*> out;
        for (auto& c : completed) out.push_back(c.transfer);
        return out;
    }

    std::uint32_t base;
    std::vector<std::unique_ptr<Iso>> transfers;
};

TEST_F(FaultTest, PacketErrorFailsOnePacketOrTheWholeRequest) {
    Fault one = fault(FaultKind::PacketError, kIsoIn);
    // Only packet 3 of the first matching request fails, keeping status success and adding one
    // error.
    one.packet = 3;
    one.status = USBD_STATUS_CRC;
    bus.addFault(one);
    // No packet set, so every packet of its request fails.
    Fault every = fault(FaultKind::PacketError, kIsoIn);
    every.skip = 1;  // the second matching request
    bus.addFault(every);
    stream();
    runFrames(5);
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(nth(0).status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(nth(0).errorCount, 1u);
    EXPECT_EQ(transfers[0]->packets[3].Status, USBD_STATUS_CRC);
    EXPECT_EQ(transfers[0]->packets[3].Length, 0u);
    EXPECT_EQ(transfers[0]->packets[4].Status, USBD_STATUS_SUCCESS);
    // The first fault is spent after one hit, so the second request meets the second fault.
    EXPECT_EQ(nth(1).status, USBD_STATUS_ISOCH_REQUEST_FAILED);
    // All eight packets failed, which turns the request's status into a failure.
    EXPECT_EQ(nth(1).errorCount, 8u);
    // Both faults are used up by now, so the third request runs clean.
    EXPECT_EQ(nth(2).status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(nth(2).errorCount, 0u);
}

TEST_F(FaultTest, ShortReplyCutsEveryPacket) {
    // Device offers 200 bytes per packet; the fault cuts each packet of only the first request to
    // 60, giving 8 × 60 = 480.
    device->isoInBytes = 200;
    Fault f = fault(FaultKind::ShortReply, kIsoIn);
    f.length = 60;
    bus.addFault(f);
    stream();
    runFrames(5);
    for (auto& p : transfers[0]->packets) EXPECT_EQ(p.Length, 60u);
    EXPECT_EQ(nth(0).actualLength, 8u * 60);
    EXPECT_EQ(transfers[1]->packets[0].Length, 200u);
}

TEST_F(FaultTest, LateCompletionHoldsBackTheRequestsBehindIt) {
    Fault f = fault(FaultKind::Late, kIsoIn);
    f.skip = 1;
    // Delays the second request by 20 microframes, 2.5 ms at 125 µs each.
    f.delayMicroframes = 20;
    bus.addFault(f);
    stream();
    runFrames(6);
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(order(), (std::vector<Transfer*>{&nth(0), &nth(1), &nth(2)}));
    EXPECT_EQ(completed[0].time, frameEnd(base));
    EXPECT_EQ(completed[1].time, frameEnd(base + 1) + 20 * kMicroframeNanos);
    // The third finished on the wire earlier but is held until the late one before it is
    // delivered.
    EXPECT_EQ(completed[2].time, completed[1].time);
    EXPECT_EQ(nth(1).status, USBD_STATUS_SUCCESS);  // late, not failed
}

TEST_F(FaultTest, OutOfOrderCompletesAfterItsSuccessor) {
    bus.addFault(fault(FaultKind::OutOfOrder, kIsoIn));
    stream();
    runFrames(6);
    ASSERT_EQ(completed.size(), 3u);
    // The first request waits for the second to end at frameEnd(base + 1); both are delivered
    // then, the successor first.
    EXPECT_EQ(order(), (std::vector<Transfer*>{&nth(1), &nth(0), &nth(2)}));
    EXPECT_EQ(completed[0].time, frameEnd(base + 1));
    EXPECT_EQ(completed[1].time, frameEnd(base + 1));
}

TEST_F(FaultTest, NoAnswerKeepsTheEndpointWaitingUntilCancelled) {
    Fault f = fault(FaultKind::NoAnswer, kIsoIn);
    f.skip = 1;
    bus.addFault(f);
    stream();
    runFrames(10);
    ASSERT_EQ(completed.size(), 1u);  // only the first; the third waits behind the second
    EXPECT_TRUE(bus.cancel(nth(1)));
    // A zero advance still runs the completions the cancel queued, which release the third
    // request.
    clock.advanceBy(0);
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(nth(1).status, USBD_STATUS_CANCELED);
    EXPECT_EQ(nth(2).status, USBD_STATUS_SUCCESS);
}

TEST_F(FaultTest, StallHaltsTheEndpointUntilItIsReset) {
    bus.addFault(fault(FaultKind::Stall, kIsoIn));
    stream();
    runFrames(5);
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(nth(0).status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(nth(1).status, USBD_STATUS_ENDPOINT_HALTED);
    EXPECT_EQ(nth(2).status, USBD_STATUS_ENDPOINT_HALTED);
    // Once halted, a new submit is refused at once rather than scheduled.
    auto refused = iso(kIsoIn, 8, 256, bus.currentFrame() + 1);
    bus.submit(address, refused->transfer);
    clock.advanceBy(0);
    EXPECT_EQ(refused->transfer.status, USBD_STATUS_ENDPOINT_HALTED);

    // Only the reset clears the halt; the next transfer then runs normally.
    EXPECT_EQ(bus.resetEndpoint(address, kIsoIn), USBD_STATUS_SUCCESS);
    auto after = iso(kIsoIn, 8, 256, bus.currentFrame() + 1);
    bus.submit(address, after->transfer);
    runFrames(3);
    EXPECT_EQ(after->transfer.status, USBD_STATUS_SUCCESS);
}

TEST_F(FaultTest, RemovalInTheMiddleOfARequestEndsEverythingPending) {
    std::vector<std::pair<std::uint8_t, bool>> events;
    bus.addObserver([&](std::uint8_t a, bool attached) { events.push_back({a, attached}); });
    Fault f = fault(FaultKind::RemoveDevice, kIsoIn);
    // Removal strikes the second IN request, in the middle of its packets.
    f.skip = 1;
    bus.addFault(f);
    // A 24-packet OUT spanning three frames from base, still pending at the removal, so it must
    // end too.
    auto out = iso(kIsoOut, 24, 10, base);
    bus.submit(address, out->transfer);
    stream();
    runFrames(6);
    ASSERT_EQ(completed.size(), 4u);
    EXPECT_EQ(nth(0).status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(nth(1).status, USBD_STATUS_DEVICE_GONE);
    // The first half of the interrupted request was carried, the rest never was.
    EXPECT_EQ(transfers[1]->packets[3].Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(transfers[1]->packets[4].Status, USBD_STATUS_ISO_NOT_ACCESSED_BY_HW);
    EXPECT_EQ(nth(2).status, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(out->transfer.status, USBD_STATUS_DEVICE_GONE);
    // It went at the middle packet's microframe: frame base + 1, microframe 4.
    kclock::Nanos gone = frameEnd(base) + 5 * kMicroframeNanos;
    for (auto& c : completed) {
        if (c.transfer == &nth(0)) continue;
        EXPECT_EQ(c.time, gone);
    }
    // Exactly one detach event, and the address is released.
    EXPECT_EQ(events, (std::vector<std::pair<std::uint8_t, bool>>{{address, false}}));
    EXPECT_TRUE(bus.addresses().empty());
}

struct ControlFaultCase {
    const char* name;
    FaultKind kind;
    USBD_STATUS status;
    // Expected actualLength of the faulted request.
    std::uint32_t length;  // bytes received
    // Time beyond two microframes that the case may take to complete.
    kclock::Nanos extraDelay;
};

// The case's name stands for it in the test list.
void PrintTo(const ControlFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class ControlFaults : public BusFixture, public ::testing::WithParamInterface<ControlFaultCase> {};

TEST_P(ControlFaults, HitOnlyTheMatchingRequest) {
    const auto& c = GetParam();
    Fault f = fault(c.kind, 0);
    f.request = 8;  // vendor request 8 only
    // Used only by ShortReply, which cuts the 8-byte answer to 3.
    f.length = 3;
    // Used only by Late, hence that case's 16-microframe allowance.
    f.delayMicroframes = 16;
    bus.addFault(f);
    std::vector<std::uint8_t> data(8), other(8);
    Transfer hit, miss;
    hit.setup = {0xC0, 8, 0, 0, 8};
    hit.buffer = data.data();
    hit.length = 8;
    // NoAnswer ends only through this timeout, hence CANCELED and the 5 ms allowance.
    hit.timeout = 5 * kclock::kMillisecond;
    miss.setup = {0xC0, 7, 0, 0, 8};
    miss.buffer = other.data();
    miss.length = 8;
    track(hit);
    track(miss);
    kclock::Nanos start = clock.now();
    bus.submit(address, hit);
    runFrames(10);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(hit.status, c.status);
    EXPECT_EQ(hit.actualLength, c.length);
    // Each case must complete within two microframes plus its own allowed delay.
    EXPECT_EQ(completed[0].time - start <= 2 * kMicroframeNanos + c.extraDelay, true);
    bus.submit(address, miss);
    runFrames(1);
    // After removal the device is gone, so the miss cannot succeed and is not checked.
    if (c.kind != FaultKind::RemoveDevice) {
        EXPECT_EQ(miss.status, USBD_STATUS_SUCCESS);
        // Request 7 is not matched; the fake answers bRequest bytes, min(7, 8) = 7.
        EXPECT_EQ(miss.actualLength, 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlFaults,
    ::testing::Values(
        ControlFaultCase{"stall", FaultKind::Stall, USBD_STATUS_STALL_PID, 0, 0},
        ControlFaultCase{"short_reply", FaultKind::ShortReply, USBD_STATUS_SUCCESS, 3, 0},
        ControlFaultCase{"packet_error", FaultKind::PacketError, USBD_STATUS_XACT_ERROR, 0, 0},
        ControlFaultCase{"late", FaultKind::Late, USBD_STATUS_SUCCESS, 8, 16 * kMicroframeNanos},
        ControlFaultCase{"no_answer", FaultKind::NoAnswer, USBD_STATUS_CANCELED, 0, 5 * kclock::kMillisecond},
        ControlFaultCase{"removal", FaultKind::RemoveDevice, USBD_STATUS_DEVICE_GONE, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, CountLimitsHitsAndZeroMeansUntilRemoved) {
    Fault f = fault(FaultKind::PacketError, kIsoIn);
    // Zero puts no limit on hits, so the fault strikes all three streamed requests until
    // removeFault.
    f.count = 0;
    int id = bus.addFault(f);
    stream();
    runFrames(5);
    EXPECT_EQ(bus.faultHits(id), 3u);
    bus.removeFault(id);
    auto clean = iso(kIsoIn, 8, 256, bus.currentFrame() + 1);
    bus.submit(address, clean->transfer);
    runFrames(3);
    // Removing the fault stops its hits, so a fresh request has no errors.
    EXPECT_EQ(clean->transfer.errorCount, 0u);
}

}  // namespace
}  // namespace hv::usb::test
