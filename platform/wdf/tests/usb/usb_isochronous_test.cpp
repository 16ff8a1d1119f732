// Isochronous URBs through the framework's pipes, on the virtual clock, against the Korvane Velmo
// streaming at 48 kHz (six 40-byte frames per microframe in each direction).
#include "usb_fixture.h"

#include <device/signal_source.h>

#include <kclock/real_clock.h>
#include <usb/fault.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace hv::wdf::test {
namespace {

// Six audio frames of device::kBytesPerFrame bytes each go into every microframe at 48 kHz,
// because 48000 frames a second spread over 8000 microframes a second is 6 per microframe. Tests
// compare packet lengths and transfer totals against this value.
constexpr ULONG kBytesPerMicroframe = 6 * device::kBytesPerFrame;  // 48 kHz

class UsbIsochronous : public UsbFixture {
protected:
    // Each test starts with both audio pipes configured, the rate at 48 kHz and the clock on the
    // first microframe of a frame. A failed ASSERT here stops SetUp, and gtest then skips the test
    // body.
    void SetUp() override {
        configureStreaming();
        in = pipeOf(device::kAudioInEndpoint);
        out = pipeOf(device::kAudioOutEndpoint);
        ASSERT_TRUE(in && out);
        // Every expected packet length below assumes six frames a microframe, so this rate must be
        // in force before any request is sent.
        ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
        // Realigning after the rate request makes the current microframe index 0 within its frame,
        // which the start-frame window test relies on.
        toFrameStart();
    }

    // Runs to the start of the next frame, so every request below starts from a known point.
    void toFrameStart() {
        // The clock moves to the first microframe of the next frame, even when it is already on a
        // boundary. For example, m = 13 gives (13 / 8 + 1) * 8 = 16, and m = 16 gives 24, one
        // whole frame later.
        usb::Microframe m = bus.currentMicroframe();
        clock.advanceTo(bus.timeOfMicroframe((m / 8 + 1) * 8));
    }

    // Clock time at the end of frame f.
    kclock::Nanos frameEnd(ULONG f) {
        // first is the bus frame number that lines up with microframe 0, so (f - first) * 8 is
        // where frame f starts in microframes and + 8 is its end. For example, frame 105 at
        // microframe 40 gives first = 100, and frameEnd(107) is the time of microframe 64.
        ULONG first = bus.currentFrame() - static_cast<ULONG>(bus.currentMicroframe() / 8);
        return bus.timeOfMicroframe(usb::Microframe(f - first) * 8 + 8);
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions can only return from void
    // functions. The returned Iso must outlive the request, since the bus writes into its buffer
    // and URB.
    Iso sendIn(ULONG startFrame, bool asap = false, ULONG packets = 8) {
        Iso iso = newIso(packets, device::kIsoMaxPacket);
        formatIso(iso, in, startFrame, asap);
        EXPECT_TRUE(send(iso.request, WdfUsbTargetPipeGetIoTarget(in)));
        return iso;
    }

    // A fault of that kind on the audio input endpoint, then two IN requests for the frames after
    // next, run until both completed.
    std::pair<Iso, Iso> twoInsAfterFault(usb::FaultKind kind) {
        // The fault is registered before either request is sent, so the bus applies it to these
        // transfers.
        usb::Fault fault;
        fault.kind = kind;
        fault.endpoint = device::kAudioInEndpoint;
        bus.addFault(fault);
        ULONG f = bus.currentFrame();
        // Two and three frames ahead leaves at least one whole frame of lead time, so neither
        // request starts in a frame that is already under way.
        Iso a = sendIn(f + 2);
        Iso b = sendIn(f + 3);
        runUntilCompletions(2);
        return {std::move(a), std::move(b)};
    }

    // This view shows what the bus wrote back: start frame, error count, header status and
    // per-packet results.
    static const _URB_ISOCH_TRANSFER& urbOf(const Iso& iso) { return iso.urb->UrbIsochronousTransfer; }

public:
    // These are public so Stream, which is not derived from this fixture, can reach the input pipe
    // through its test pointer.
    WDFUSBPIPE in = nullptr;
    WDFUSBPIPE out = nullptr;
};

// A start frame within the window on either side is taken; the packets of microframes that have
// passed (or are under way) come back late and only the rest are carried.
TEST_F(UsbIsochronous, StartFrameMustLieInTheWindowAndPassedPacketsComeBackLate) {
    // ahead is the frame offset from the current frame, and late is the URB ErrorCount expected.
    // The cases show the window: offsets from -3 to 1000 are accepted, and offsets of ±1024 or
    // more are refused with BAD_START_FRAME.
    struct Case {
        int ahead;
        NTSTATUS status;
        USBD_STATUS usbd;
        ULONG late;
    } cases[] = {{-3, STATUS_UNSUCCESSFUL, USBD_STATUS_ISOCH_REQUEST_FAILED, 8},
                 {0, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 1},
                 {1, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 0},
                 {1000, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 0},
                 {1024, STATUS_UNSUCCESSFUL, USBD_STATUS_BAD_START_FRAME, 8},
                 {5000, STATUS_UNSUCCESSFUL, USBD_STATUS_BAD_START_FRAME, 8},
                 {-1024, STATUS_UNSUCCESSFUL, USBD_STATUS_BAD_START_FRAME, 8}};
    // Each case clears the record and realigns to a frame start, so offset 0 always finds
    // microframe 0 under way: exactly one packet comes back late and seven are carried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        completions.clear();
        toFrameStart();
        Iso iso = sendIn(bus.currentFrame() + c.ahead);
        // Steps in 1 ms, one frame each, for up to 1100 steps. That is enough for the +1000 case
        // to reach its frame, and the loop stops at the first completion.
        for (int i = 0; i < 1100 && completions.empty(); ++i) clock.advanceBy(kclock::kMillisecond);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0].status, c.status);
        EXPECT_EQ(completions[0].usbdStatus, c.usbd);
        EXPECT_EQ(urbOf(iso).Hdr.Status, c.usbd);
        EXPECT_EQ(urbOf(iso).ErrorCount, c.late);
        // A refused request carries no data, so the bus reports a transfer length of zero.
        if (c.status != STATUS_SUCCESS) {
            EXPECT_EQ(urbOf(iso).TransferBufferLength, 0u);
        }
    }
}

TEST_F(UsbIsochronous, RequestsCompleteInOrderAtTheEndOfTheirLastMicroframe) {
    // The numbered test pattern lets the check at the end find where a's data sits in the sequence
    // and confirm that b continues it.
    velmo->setSource(device::SignalSource::testPattern());
    ULONG f = bus.currentFrame();
    // c has 16 packets covering frames f+4 and f+5, so it ends at frameEnd(f+5), not f+4.
    Iso a = sendIn(f + 2), b = sendIn(f + 3), c = sendIn(f + 4, false, 16);
    runUntilCompletions(3);
    ASSERT_EQ(completions.size(), 3u);
    const Iso* order[] = {&a, &b, &c};
    kclock::Nanos ends[] = {frameEnd(f + 2), frameEnd(f + 3), frameEnd(f + 5)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(completions[i].request, order[i]->request);
        EXPECT_EQ(completions[i].time, ends[i]);
        EXPECT_EQ(completions[i].status, STATUS_SUCCESS);
        EXPECT_EQ(completions[i].irql, DISPATCH_LEVEL);
        EXPECT_EQ(completions[i].usbType, WdfUsbRequestTypePipeUrb);
        const auto& u = urbOf(*order[i]);
        EXPECT_EQ(u.StartFrame, f + 2 + i);
        EXPECT_EQ(u.ErrorCount, 0u);
        // The bus writes back the bytes actually carried: 8 × 240 = 1920 for a and b, and 16 × 240
        // = 3840 for c.
        EXPECT_EQ(u.TransferBufferLength, u.NumberOfPackets * kBytesPerMicroframe);
        for (ULONG p = 0; p < u.NumberOfPackets; ++p) {
            EXPECT_EQ(u.IsoPacket[p].Length, kBytesPerMicroframe) << p;
            EXPECT_EQ(u.IsoPacket[p].Status, USBD_STATUS_SUCCESS) << p;
            // Packet slots stay kIsoMaxPacket apart as the driver laid them out. Only the first
            // 240 bytes of each slot are filled.
            EXPECT_EQ(u.IsoPacket[p].Offset, p * device::kIsoMaxPacket) << "offsets are the driver's";
        }
    }
    // The data landed where the MDL points: numbered frames, one after another across requests.
    auto sample = [](const Iso& iso, ULONG packet, ULONG frame) {
        const std::uint8_t* s = iso.data + packet * device::kIsoMaxPacket + frame * device::kBytesPerFrame;
        return static_cast<std::int32_t>(std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16 |
                                         std::uint32_t(s[3]) << 24) >>
               8;
    };
    std::int32_t first = sample(a, 0, 0);
    std::int32_t next = sample(b, 0, 0);
    std::uint64_t firstFrame = 0;
    while (device::testPatternSample(firstFrame, 0) != first && firstFrame < 1000000) ++firstFrame;
    // b starts one frame after a, which is 8 microframes × 6 = 48 audio frames, so its first
    // sample is 48 pattern frames later.
    EXPECT_EQ(next, device::testPatternSample(firstFrame + 48, 0));
}

TEST_F(UsbIsochronous, AsapRequestsFollowOnAndTheDeviceTargetRoutesByPipeHandle) {
    // With the ASAP flag the start frame argument of 0 is ignored, and the bus chooses the frame.
    Iso a = newIso(8, device::kIsoMaxPacket), b = newIso(8, device::kIsoMaxPacket);
    formatIso(a, in, 0, true);
    ASSERT_TRUE(send(a.request, WdfUsbTargetPipeGetIoTarget(in)));
    // The same URB layout sent to the USB target device goes to the pipe its handle names.
    formatIso(b, in, 0, true);
    // b keeps the URB that names the `in` pipe but is formatted for the device target. The target
    // must route it by the URB's pipe handle.
    ASSERT_EQ(WdfUsbTargetDeviceFormatRequestForUrb(usbDevice, b.request, b.urbMemory, nullptr),
              STATUS_SUCCESS);
    ASSERT_TRUE(send(b.request, WdfUsbTargetDeviceGetIoTarget(usbDevice)));
    // Read after both sends. a goes to the next frame, and b follows on directly after it rather
    // than also taking now + 1.
    ULONG now = bus.currentFrame();
    runUntilCompletions(2);
    EXPECT_EQ(completions[0].status, STATUS_SUCCESS);
    EXPECT_EQ(completions[1].status, STATUS_SUCCESS);
    EXPECT_EQ(completions[1].usbType, WdfUsbRequestTypeDeviceUrb);
    EXPECT_EQ(urbOf(a).StartFrame, now + 1) << "the bus tells the start frame it chose";
    EXPECT_EQ(urbOf(b).StartFrame, now + 2);
    EXPECT_EQ(urbOf(b).TransferBufferLength, 8 * kBytesPerMicroframe);
}

TEST_F(UsbIsochronous, OutPacketsMustAddUpToTheTransferAndFitTheEndpoint) {
    struct Case {
        const char* name;
        std::vector<ULONG> lengths;
        // extra lets a case break the rule that the transfer length equals the sum of the packet
        // lengths.
        LONG extra;  // added to the transfer length after the packets
        NTSTATUS status;
        USBD_STATUS usbd;
    } cases[] = {
        {"six frames a microframe", std::vector<ULONG>(8, kBytesPerMicroframe), 0, STATUS_SUCCESS,
         USBD_STATUS_SUCCESS},
        {"uneven but whole", {240, 200, 280, 240, 240, 0, 480, 240}, 0, STATUS_SUCCESS, USBD_STATUS_SUCCESS},
        {"lengths short of the transfer", std::vector<ULONG>(8, kBytesPerMicroframe), 40,
         STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER},
        {"a packet above the maximum",
         {1064, 240, 240, 240, 240, 240, 240, 240},
         0,
         STATUS_INVALID_PARAMETER,
         USBD_STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        auto before = velmo->state().audio.outputFramesReceived;
        // Each packet slot is twice the maximum size, so a 1064-byte packet still fits the buffer
        // and only the endpoint limit can refuse it.
        Iso iso = newIso(8, 2 * device::kIsoMaxPacket);
        formatIso(iso, out, bus.currentFrame() + 2, false, c.lengths);
        // Applied after formatting, so the transfer claims 40 bytes more than its packets add up
        // to.
        iso.urb->UrbIsochronousTransfer.TransferBufferLength += c.extra;
        ASSERT_TRUE(send(iso.request, WdfUsbTargetPipeGetIoTarget(out)));
        runUntilCompletions(1);
        EXPECT_EQ(completions[0].status, c.status);
        EXPECT_EQ(urbOf(iso).Hdr.Status, c.usbd);
        ULONG sum = 0;
        for (ULONG l : c.lengths) sum += l;
        // On success the device receives every byte as whole frames, for example 1920 / 40 = 48
        // for both of the whole cases. Refused requests reach the device not at all.
        EXPECT_EQ(velmo->state().audio.outputFramesReceived - before,
                  c.status == STATUS_SUCCESS ? sum / device::kBytesPerFrame : 0);
        // Realigns before the next case so its start frame, two ahead, is again in the future.
        toFrameStart();
    }
}

TEST_F(UsbIsochronous, StopCancelsEverySentRequestBeforeItReturns) {
    ULONG f = bus.currentFrame();
    std::vector<Iso> sent;
    // Ten to thirteen frames ahead, so none of the four can complete within the single millisecond
    // that follows.
    for (int i = 0; i < 4; ++i) sent.push_back(sendIn(f + 10 + i));
    clock.advanceBy(kclock::kMillisecond);
    EXPECT_TRUE(completions.empty());
    // The stop is synchronous: all four completion routines must have run, with cancelled status,
    // by the time it returns.
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(in), WdfIoTargetCancelSentIo);
    ASSERT_EQ(completions.size(), 4u) << "every completion routine has run when the stop returns";
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(completions[i].request, sent[i].request);
        EXPECT_EQ(completions[i].status, STATUS_CANCELLED);
        EXPECT_EQ(urbOf(sent[i]).Hdr.Status, USBD_STATUS_CANCELED);
        EXPECT_EQ(urbOf(sent[i]).IsoPacket[0].Status, USBD_STATUS_CANCELED);
    }
    EXPECT_EQ(WdfIoTargetGetState(WdfUsbTargetPipeGetIoTarget(in)), WdfIoTargetStopped);
    // A completed request is formatted again and sent to the stopped target. The send fails at
    // once and leaves the request with an invalid-device-state status.
    formatIso(sent[0], in, bus.currentFrame() + 2);
    EXPECT_FALSE(send(sent[0].request, WdfUsbTargetPipeGetIoTarget(in)));
    EXPECT_EQ(WdfRequestGetStatus(sent[0].request), STATUS_INVALID_DEVICE_STATE);

    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(in)), STATUS_SUCCESS);
    formatIso(sent[0], in, bus.currentFrame() + 2);
    ASSERT_TRUE(send(sent[0].request, WdfUsbTargetPipeGetIoTarget(in)));
    // Five completions in all: the four cancellations plus this one.
    runUntilCompletions(5);
    EXPECT_EQ(completions[4].status, STATUS_SUCCESS);
}

TEST_F(UsbIsochronous, InjectedPacketFaultsShowInThePacketsAndTheTiming) {
    // packet is a packet index or kEveryPacket, length is the short reply size, delay is in
    // microframes, errors is the expected ErrorCount, lengths are the expected per-packet lengths,
    // and late is extra completion time.
    struct Case {
        const char* name;
        usb::FaultKind kind;
        std::uint32_t packet, length, delay;
        NTSTATUS status;
        USBD_STATUS usbd;
        ULONG errors;
        std::vector<ULONG> lengths;
        kclock::Nanos late;
    } cases[] = {
        {"one packet lost",
         usb::FaultKind::PacketError,
         3,
         0,
         0,
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         1,
         {240, 240, 240, 0, 240, 240, 240, 240},
         0},
        {"every packet lost", usb::FaultKind::PacketError, usb::kEveryPacket, 0, 0, STATUS_UNSUCCESSFUL,
         USBD_STATUS_ISOCH_REQUEST_FAILED, 8, std::vector<ULONG>(8, 0), 0},
        {"short packets", usb::FaultKind::ShortReply, 0, 100, 0, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 0,
         std::vector<ULONG>(8, 100), 0},
        {"late completion", usb::FaultKind::Late, 0, 0, 20, STATUS_SUCCESS, USBD_STATUS_SUCCESS, 0,
         std::vector<ULONG>(8, 240), 20 * usb::kMicroframeNanos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        usb::Fault fault;
        fault.kind = c.kind;
        fault.endpoint = device::kAudioInEndpoint;
        fault.packet = c.packet;
        fault.length = c.length;
        fault.delayMicroframes = c.delay;
        // Lost packets report this status, which the per-packet check below expects.
        fault.status = USBD_STATUS_XACT_ERROR;
        // The id is kept so the fault can be removed at the end of the case and cannot hit the
        // next one.
        int id = bus.addFault(fault);
        ULONG f = bus.currentFrame() + 2;
        Iso iso = sendIn(f);
        runUntilCompletions(1);
        EXPECT_EQ(completions[0].status, c.status);
        // The late case completes 20 microframes, 2.5 ms, after its frame ends. All other cases
        // complete exactly at frameEnd(f).
        EXPECT_EQ(completions[0].time, frameEnd(f) + c.late);
        const auto& u = urbOf(iso);
        EXPECT_EQ(u.Hdr.Status, c.usbd);
        EXPECT_EQ(u.ErrorCount, c.errors);
        ULONG sum = 0;
        for (ULONG p = 0; p < 8; ++p) {
            EXPECT_EQ(u.IsoPacket[p].Length, c.lengths[p]) << p;
            // A packet counts as lost only under PacketError, and only when it is the named packet
            // or every packet is targeted.
            bool lost =
                c.kind == usb::FaultKind::PacketError && (c.packet == usb::kEveryPacket || c.packet == p);
            EXPECT_EQ(u.IsoPacket[p].Status, lost ? USBD_STATUS_XACT_ERROR : USBD_STATUS_SUCCESS) << p;
            sum += c.lengths[p];
        }
        // The transfer length is the sum of what the packets carried. For example, one lost packet
        // gives 7 × 240 = 1680, and short replies give 8 × 100 = 800.
        EXPECT_EQ(u.TransferBufferLength, sum);
        bus.removeFault(id);
        toFrameStart();
    }
}

TEST_F(UsbIsochronous, OutOfOrderCompletionReachesTheDriverOutOfOrder) {
    auto [a, b] = twoInsAfterFault(usb::FaultKind::OutOfOrder);
    // b is reported before a, yet both come at the same instant. The driver sees the order the bus
    // chose, not the order it sent in.
    EXPECT_EQ(completions[0].request, b.request);
    EXPECT_EQ(completions[1].request, a.request);
    EXPECT_EQ(completions[0].time, completions[1].time);
    EXPECT_EQ(completions[1].status, STATUS_SUCCESS);
}

TEST_F(UsbIsochronous, AStalledEndpointFailsUntilThePipeIsReset) {
    auto [a, b] = twoInsAfterFault(usb::FaultKind::Stall);
    EXPECT_EQ(completions[0].status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urbOf(a).Hdr.Status, USBD_STATUS_STALL_PID);
    // Once a stalls, the endpoint stays halted, so b fails without being carried.
    EXPECT_EQ(urbOf(b).Hdr.Status, USBD_STATUS_ENDPOINT_HALTED);
    // The reset clears the halt. a is then reused and completes as the third completion.
    ASSERT_EQ(WdfUsbTargetPipeResetSynchronously(in, WDF_NO_HANDLE, nullptr), STATUS_SUCCESS);
    formatIso(a, in, bus.currentFrame() + 2);
    ASSERT_TRUE(send(a.request, WdfUsbTargetPipeGetIoTarget(in)));
    runUntilCompletions(3);
    EXPECT_EQ(completions[2].status, STATUS_SUCCESS);
}

TEST_F(UsbIsochronous, RemovalInTheMiddleEndsTheRequestWithTheDevice) {
    // Captured before the helper runs its clock, so f + 10 below is still ahead of the bus.
    const ULONG f = bus.currentFrame();
    auto [a, b] = twoInsAfterFault(usb::FaultKind::RemoveDevice);
    for (auto& c : completions) {
        EXPECT_EQ(c.status, STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(c.usbdStatus, USBD_STATUS_DEVICE_GONE);
    }
    // Removal happens during a: its early packets were carried, and its last packet was never
    // reached.
    EXPECT_EQ(urbOf(a).IsoPacket[0].Status, USBD_STATUS_SUCCESS) << "the first half was carried";
    EXPECT_EQ(urbOf(a).IsoPacket[7].Status, USBD_STATUS_ISO_NOT_ACCESSED_BY_HW);
    EXPECT_FALSE(busDevice->connected());
    formatIso(b, in, f + 10);
    ASSERT_TRUE(send(b.request, WdfUsbTargetPipeGetIoTarget(in)));
    // With the device gone, the send completes the request inside the call, without any clock
    // advance.
    ASSERT_EQ(completions.size(), 3u) << "refused at once";
    EXPECT_EQ(completions[2].status, STATUS_DEVICE_NOT_CONNECTED);
}

// The driver's way of streaming: each completion gives its request back (reuse), formats it for
// the next free frame and sends it again from the completion routine, at dispatch level.
struct Stream {
    // test gives access to the fixture's pipe and formatting. requests are the four reused Iso
    // buffers.
    UsbIsochronous* test;
    std::vector<UsbFixture::Iso> requests;
    // The next start frame to use. It is incremented on every send so successive requests cover
    // consecutive frames.
    ULONG nextFrame = 0;
    int completed = 0;
    // Counts wrong IRQL, failed or erroring completions, and sends that were refused.
    int failed = 0;
    std::vector<ULONG> startFrames;

    // Finds which of the four requests completed by comparing handles, records its start frame,
    // then sends it again from inside the routine.
    static void completion(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params,
                           WDFCONTEXT context) {
        auto* self = static_cast<Stream*>(context);
        if (KeGetCurrentIrql() != DISPATCH_LEVEL) ++self->failed;
        for (auto& iso : self->requests) {
            if (iso.request != request) continue;
            if (!NT_SUCCESS(params->IoStatus.Status) || iso.urb->UrbIsochronousTransfer.ErrorCount)
                ++self->failed;
            self->startFrames.push_back(iso.urb->UrbIsochronousTransfer.StartFrame);
            ++self->completed;
            // With four in flight, resending stops after the 36th completion (36 + 4 = 40), so 4
            // first sends plus 36 resends give exactly 40 completions.
            if (self->completed + 4 <= 40) self->resend(iso);
        }
    }

    void resend(UsbFixture::Iso& iso);
};

// Same fixture under its own suite name.
class UsbStream : public UsbIsochronous {};

// Formats the request for the next frame and sets the completion routine with this Stream as its
// context before sending. A refused send is counted as a failure.
void Stream::resend(UsbFixture::Iso& iso) {
    test->formatIso(iso, test->in, nextFrame++);
    WdfRequestSetCompletionRoutine(iso.request, completion, this);
    if (!WdfRequestSend(iso.request, WdfUsbTargetPipeGetIoTarget(test->in), WDF_NO_SEND_OPTIONS)) ++failed;
}

TEST_F(UsbStream, RequestsReusedAndSentAgainFromTheirCompletionRoutineStreamWithoutGaps) {
    // The first start frame is two ahead, giving the first request lead time.
    Stream stream{this, {}, bus.currentFrame() + 2, 0, 0, {}};
    for (int i = 0; i < 4; ++i) stream.requests.push_back(newIso(8, device::kIsoMaxPacket));
    for (auto& iso : stream.requests) stream.resend(iso);
    // Forty one-frame requests need about 42 ms, so 100 ms bounds the wait.
    for (int i = 0; i < 100 && stream.completed < 40; ++i) clock.advanceBy(kclock::kMillisecond);
    EXPECT_EQ(stream.completed, 40);
    EXPECT_EQ(stream.failed, 0);
    // Each start frame must be exactly one more than the previous one, so no frame is skipped
    // between reuses.
    for (std::size_t i = 1; i < stream.startFrames.size(); ++i)
        EXPECT_EQ(stream.startFrames[i], stream.startFrames[i - 1] + 1);
    // 40 frames × 48 audio frames each = 1920 frames captured.
    EXPECT_EQ(velmo->state().audio.inputFrames, 40u * 48) << "every microframe carried";
}

// With the real clock the bus completes on its own thread: a stop must also wait for a completion
// routine that is running there.
TEST(UsbIsochronousRealClock, StopWaitsForACompletionRoutineRunningOnTheBusThread) {
    // The real clock replaces the virtual one. It is unset only after the inner scope has
    // destroyed the bus and driver objects built on it.
    kclock::RealClock clock;
    setKernelClock(&clock);
    {
        usb::Bus bus(clock);
        auto velmo = std::make_shared<device::VelmoDevice>();
        UsbBusDevice busDevice(bus, bus.attach(velmo));
        DRIVER_OBJECT driverObject{};
        WDF_DRIVER_CONFIG config;
        WDF_DRIVER_CONFIG_INIT(&config, nullptr);
        WDFDRIVER driver;
        ASSERT_EQ(WdfDriverCreate(&driverObject, nullptr, nullptr, &config, &driver), STATUS_SUCCESS);
        // Heap-allocated because WdfDeviceCreate takes a pointer to the pointer. It is deleted
        // only after the device and driver objects are gone.
        auto* init = new WDFDEVICE_INIT;
        init->bus = &busDevice;
        PWDFDEVICE_INIT pointer = init;
        WDFDEVICE device;
        ASSERT_EQ(WdfDeviceCreate(&pointer, WDF_NO_OBJECT_ATTRIBUTES, &device), STATUS_SUCCESS);
        WDFUSBDEVICE usbDevice;
        ASSERT_EQ(WdfUsbTargetDeviceCreate(device, WDF_NO_OBJECT_ATTRIBUTES, &usbDevice), STATUS_SUCCESS);
        WDF_USB_INTERFACE_SETTING_PAIR pairs[] = {{WdfUsbTargetDeviceGetInterface(usbDevice, 2), 1}};
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 1, pairs);
        ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params),
                  STATUS_SUCCESS);
        WDFUSBPIPE in =
            WdfUsbInterfaceGetConfiguredPipe(WdfUsbTargetDeviceGetInterface(usbDevice, 2), 0, nullptr);

        // The flags are atomic because the routine runs on the bus thread while the test thread
        // polls them. The 20 ms sleep keeps the routine running while the stop is issued.
        struct Routine {
            std::atomic<bool> entered{false};
            std::atomic<bool> left{false};
            static void run(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS, WDFCONTEXT context) {
                auto* self = static_cast<Routine*>(context);
                self->entered = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                self->left = true;
            }
        } routine;
        WDFREQUEST request;
        ASSERT_EQ(
            WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, WdfUsbTargetDeviceGetIoTarget(usbDevice), &request),
            STATUS_SUCCESS);
        // One frame: eight packets, as soon as possible.
        std::vector<std::uint8_t> data(8 * 1024);
        // A bare URB holds room for one packet descriptor, so the buffer is sized for eight with
        // GET_ISO_URB_SIZE.
        std::vector<std::uint8_t> bigger(GET_ISO_URB_SIZE(8));
        auto& u = reinterpret_cast<PURB>(bigger.data())->UrbIsochronousTransfer;
        u.Hdr.Length = static_cast<USHORT>(bigger.size());
        u.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        u.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(in);
        u.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_START_ISO_TRANSFER_ASAP;
        u.TransferBuffer = data.data();
        u.TransferBufferLength = 8 * 1024;
        u.NumberOfPackets = 8;
        // Packet slots sit at 1024-byte offsets inside the 8 × 1024 data buffer, with length and
        // status cleared.
        for (ULONG p = 0; p < 8; ++p) u.IsoPacket[p] = {p * 1024, 0, 0};
        WDFMEMORY memory;
        ASSERT_EQ(
            WdfMemoryCreatePreallocated(WDF_NO_OBJECT_ATTRIBUTES, bigger.data(), bigger.size(), &memory),
            STATUS_SUCCESS);
        ASSERT_EQ(WdfUsbTargetPipeFormatRequestForUrb(in, request, memory, nullptr), STATUS_SUCCESS);
        WdfRequestSetCompletionRoutine(request, Routine::run, &routine);
        ASSERT_TRUE(WdfRequestSend(request, WdfUsbTargetPipeGetIoTarget(in), WDF_NO_SEND_OPTIONS));
        while (!routine.entered) std::this_thread::sleep_for(std::chrono::microseconds(200));
        WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(in), WdfIoTargetCancelSentIo);
        EXPECT_TRUE(routine.left) << "the stop returned while the completion routine still ran";

        // Deleted in reverse order of creation, all before the vectors backing the URB and data go
        // out of scope.
        WdfObjectDelete(request);
        WdfObjectDelete(memory);
        fromHandle<FxDevice>(device, ObjectType::Device, "test")->deleteObject();
        FxDriver::current()->deleteObject();
        FxDriver::setCurrent(nullptr);
        delete init;
    }
    setKernelClock(nullptr);
}

}  // namespace
}  // namespace hv::wdf::test
