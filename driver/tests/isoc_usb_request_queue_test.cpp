// The isochronous request queue against the Korvane Velmo on the simulated bus, through the
// framework's USB pipes, on the virtual clock: how the entries are built, the three layouts, the
// hold on packet lengths a device decides, reuse and its fallback, and the completion checks.
#include "isoc_queue_fixture.h"
#include "support/request_reuse_fault.h"

#include <audio_buffer.h>
#include <usb_audio_format.h>

#include <wdf/pool.h>

#include <cstring>
#include <set>
#include <vector>

namespace drvtest {
namespace {

using Entry = IsocUSBRequestQueue::Entry;
// 1024 bytes, so a 40-byte frame fits 25 whole times in one packet, 1000 bytes in all.
constexpr ULONG kPacket = hv::device::kIsoMaxPacket;       // 1024
constexpr ULONG kFrameBytes = hv::device::kBytesPerFrame;  // 10 channels in 4-byte slots
// The status every packet carries after the queue lays an entry out, before the bus has written
// one.
constexpr USBD_STATUS kUnsent = static_cast<USBD_STATUS>(0xFFFFFFFF);

// Copied into a vector so that a whole layout can be compared against the expected list in one
// check.
std::vector<ULONG> packetLengths(Entry& entry) {
    std::vector<ULONG> lengths;
    for (ULONG i = 0; i < entry.isoch().NumberOfPackets; ++i)
        lengths.push_back(entry.isoch().IsoPacket[i].Length);
    return lengths;
}
std::vector<ULONG> packetOffsets(Entry& entry) {
    std::vector<ULONG> offsets;
    for (ULONG i = 0; i < entry.isoch().NumberOfPackets; ++i)
        offsets.push_back(entry.isoch().IsoPacket[i].Offset);
    return offsets;
}
// Holds trivially for an entry with no packets.
bool allPacketsUnsent(Entry& entry) {
    for (ULONG i = 0; i < entry.isoch().NumberOfPackets; ++i)
        if (entry.isoch().IsoPacket[i].Status != kUnsent) return false;
    return true;
}

// What the completion callback saw; it gives nothing back unless asked to.
struct Recorder {
    struct Seen {
        Entry* entry;
        // Copied at completion time, because the reuse fallback can later put a different request
        // in the entry.
        WDFREQUEST request;
        NTSTATUS status;
        USBD_STATUS usbd;
    };
    std::vector<Seen> seen;
    // Null means the callback never gives entries back, so they stay in flight for the test to
    // inspect.
    IsocUSBRequestQueue* giveBackTo = nullptr;
    std::vector<NTSTATUS> giveBackResults;

    static void callback(Entry& entry, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID userData) {
        auto* self = static_cast<Recorder*>(userData);
        // Only USB-typed completions carry a USBD status; any other type records 0.
        USBD_STATUS usbd =
            params->Type == WdfRequestTypeUsb ? params->Parameters.Usb.Completion->UsbdStatus : 0;
        self->seen.push_back({&entry, entry.request, params->IoStatus.Status, usbd});
        if (self->giveBackTo) self->giveBackResults.push_back(self->giveBackTo->reuseRequest(entry));
    }
    void attach(IsocUSBRequestQueue& queue) { queue.setCallback(callback, this); }
};

class IsocQueue : public IsocQueueFixture {
protected:
    // Stops every pipe with cancellation of sent I/O, so requests still on the bus come back
    // cancelled.
    void stopPipes() {
        for (WDFUSBPIPE pipe : {in, out, feedback})
            WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
    }
};

// ---------------------------------------------------------------------------------------------
// Building the queue.

TEST_F(IsocQueue, InitRefusesWhatItCannotBuildAndAllocatesNothing) {
    // Each case breaks exactly one parameter. With 5500 packets the URB would be 152 + 12 × 5500 =
    // 66152 bytes, more than 65535. With 4096 requests × 1024 bytes × 1024 packets the data block
    // would be 2^32 bytes, which also wraps to 0 in 32 bits.
    struct Case {
        const char* name;
        ULONG requests, packetSize, packets;
        bool withDevice, withPipe;
    } cases[] = {
        {"no requests", 0, kPacket, 24, true, true},
        {"packet size 0", 32, 0, 24, true, true},
        {"no packets", 32, kPacket, 0, true, true},
        {"no pipe", 32, kPacket, 24, true, false},
        {"no USB device", 32, kPacket, 24, false, true},
        {"URB longer than its 16-bit length field", 32, kPacket, 5500, true, true},
        {"data block beyond 2 GiB", 4096, kPacket, 1024, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = hv::wdf::poolUsage(kDriverTag);
        const std::size_t objects = hv::wdf::liveObjectCount();
        IsocUSBRequestQueue queue;
        EXPECT_FALSE(queue.init(c.requests, c.packetSize, c.packets, c.withDevice ? usbDevice : nullptr,
                                c.withPipe ? out : nullptr, kOutFlags));
        // A refused init leaves no entries, no pool blocks under the driver tag and no framework
        // objects.
        EXPECT_EQ(queue.requestCount(), 0u);
        EXPECT_EQ(hv::wdf::poolUsage(kDriverTag).totalAllocations, before.totalAllocations);
        EXPECT_EQ(hv::wdf::liveObjectCount(), objects);
    }

    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(4, kPacket, 8, usbDevice, out, kOutFlags));
    const WDFREQUEST first = queue.entry(0).request;
    const auto before = hv::wdf::poolUsage(kDriverTag);
    // A second init on a built queue is refused and leaves the first build as it was: the same
    // count, the same packets and the same request handles.
    EXPECT_FALSE(queue.init(8, kPacket, 16, usbDevice, in, kInFlags)) << "already initialised";
    EXPECT_EQ(hv::wdf::poolUsage(kDriverTag).totalAllocations, before.totalAllocations);
    EXPECT_EQ(queue.requestCount(), 4u);
    EXPECT_EQ(queue.packetsPerRequest(), 8u);
    EXPECT_EQ(queue.entry(0).request, first);
}

TEST_F(IsocQueue, AFailedInitReleasesEverythingItHadBuilt) {
    // The same build is failed at two points. A failure at the first allocation under the driver's
    // tag comes before anything exists. A failure at the first MDL comes after entries, data, a
    // request and its URB memory exist, which tests the unwinding.
    struct Case {
        const char* name;
        ULONG tag;
    } cases[] = {
        {"the entries", kDriverTag},
        // By the first MDL the entries, the data block, a request and its URB memory exist.
        {"the first MDL", makePoolTag("Mdl ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = hv::wdf::poolUsage(kDriverTag);
        const std::size_t objects = hv::wdf::liveObjectCount();
        IsocUSBRequestQueue queue;
        // Arms allocation failures under the case's tag. The 0 below disarms them, so the rebuild
        // that follows can succeed.
        hv::wdf::failPoolAllocations(c.tag, 1);
        EXPECT_FALSE(queue.init(32, kPacket, 24, usbDevice, out, kOutFlags));
        hv::wdf::failPoolAllocations(c.tag, 0);
        EXPECT_EQ(queue.requestCount(), 0u);
        EXPECT_EQ(queue.dataBuffer(), nullptr);
        EXPECT_EQ(hv::wdf::poolUsage(kDriverTag).liveBlocks, before.liveBlocks);
        EXPECT_EQ(hv::wdf::liveObjectCount(), objects) << "requests and URB memory deleted";
        // A failed init leaves the queue reusable, not half built.
        EXPECT_TRUE(queue.init(32, kPacket, 24, usbDevice, out, kOutFlags)) << "and it can be built again";
    }
}

TEST_F(IsocQueue, EveryEntryIsBuiltForItsSliceOfOneDataBlock) {
    struct Case {
        const char* name;
        WDFUSBPIPE pipe;
        ULONG packetSize, packets, flags;
    } cases[] = {
        {"input, 1 ms", in, kPacket, 8, kInFlags},
        {"input, 2 ms", in, kPacket, 16, kInFlags},
        {"output, 3 ms", out, kPacket, 24, kOutFlags},
        {"output, 4 ms", out, kPacket, 32, kOutFlags},
        {"feedback, 16 ms at bInterval 4", feedback, 4, 16, kFeedbackFlags},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = hv::wdf::poolUsage(kDriverTag);
        IsocUSBRequestQueue queue;
        ASSERT_TRUE(queue.init(32, c.packetSize, c.packets, usbDevice, c.pipe, c.flags));
        // For example, output at 3 ms is 1024 × 24 = 24576 bytes per request.
        const ULONG bytesPerRequest = c.packetSize * c.packets;
        // A fixed part plus 12 bytes for each packet descriptor, so 24 packets give 152 + 288 =
        // 440.
        const ULONG urbSize = 152 + 12 * c.packets;
        EXPECT_EQ(queue.bytesPerRequest(), bytesPerRequest);
        EXPECT_EQ(queue.urbSize(), urbSize);
        // The entries, one data block and one URB per request: nothing else of the driver's pool.
        const auto after = hv::wdf::poolUsage(kDriverTag);
        // One entry array, one shared data block and 32 URBs: 34 blocks for 32 requests.
        EXPECT_EQ(after.liveBlocks - before.liveBlocks, 2u + 32u);
        EXPECT_EQ(after.liveBytes - before.liveBytes,
                  32 * sizeof(Entry) + 32 * std::size_t(bytesPerRequest) + 32 * std::size_t(urbSize));

        // Collected into a set to show that the 32 requests are distinct handles.
        std::set<WDFREQUEST> requests;
        for (ULONG i = 0; i < 32; ++i) {
            SCOPED_TRACE(i);
            Entry& e = queue.entry(i);
            requests.insert(e.request);
            // Slices are laid end to end in the one block. Entry i starts i × bytesPerRequest
            // bytes in, so the slices never overlap.
            EXPECT_EQ(e.data, queue.dataBuffer() + i * bytesPerRequest);
            EXPECT_EQ(MmGetMdlVirtualAddress(e.mdl), e.data);
            EXPECT_EQ(MmGetMdlByteCount(e.mdl), bytesPerRequest);
            EXPECT_TRUE(e.mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL);
            size_t memorySize = 0;
            EXPECT_EQ(WdfMemoryGetBuffer(e.urbMemory, &memorySize), e.urb);
            EXPECT_EQ(memorySize, urbSize);
            // The context links a request back to its queue and entry index. Completion dispatch
            // depends on this link, as the mismatch test below shows.
            const IsocUSBRequestContext* context = WdfObjectGet_IsocUSBRequestContext(e.request);
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->queue, &queue);
            EXPECT_EQ(context->index, i);
            EXPECT_FALSE(e.isInFlight());
            EXPECT_FALSE(e.isSent());

            const _URB_ISOCH_TRANSFER& urb = e.isoch();
            EXPECT_EQ(urb.Hdr.Length, urbSize);
            EXPECT_EQ(urb.Hdr.Function, URB_FUNCTION_ISOCH_TRANSFER);
            EXPECT_EQ(urb.PipeHandle, WdfUsbTargetPipeWdmGetPipeHandle(c.pipe));
            EXPECT_EQ(urb.TransferFlags, c.flags);
            EXPECT_EQ(urb.TransferBufferMDL, e.mdl);
            // The buffer reaches the bus only through the MDL.
            EXPECT_EQ(urb.TransferBuffer, nullptr);
            EXPECT_EQ(urb.UrbLink, nullptr);
            EXPECT_EQ(urb.NumberOfPackets, c.packets);
            EXPECT_EQ(urb.TransferBufferLength, bytesPerRequest);
            for (ULONG p = 0; p < c.packets; ++p) {
                // A fresh entry gives each packet a fixed full-size slot: packet p at p ×
                // packetSize.
                EXPECT_EQ(urb.IsoPacket[p].Offset, p * c.packetSize);
                EXPECT_EQ(urb.IsoPacket[p].Length, c.packetSize);
            }
            EXPECT_TRUE(allPacketsUnsent(e));
        }
        EXPECT_EQ(requests.size(), 32u);
        // Freeing returns every block taken above, so the count matches the snapshot from before
        // init.
        queue.free();
        EXPECT_EQ(hv::wdf::poolUsage(kDriverTag).liveBlocks, before.liveBlocks);
        EXPECT_EQ(queue.requestCount(), 0u);
    }
}

TEST_F(IsocQueue, FeedbackRequestsPollForSixteenMilliseconds) {
    // Each pair is an interval and the packet count the test expects. From 1 to 8, packets ×
    // 2^(interval−1) microframes is 128 microframes, or 16 ms; for example, 3 gives 32 × 4. From 9
    // up the count stays at one packet, and 0 gets the same 16 as 4.
    const std::pair<UCHAR, ULONG> table[] = {{0, 16}, {1, 128}, {2, 64}, {3, 32}, {4, 16}, {5, 8},
                                             {6, 4},  {7, 2},   {8, 1},  {9, 1},  {16, 1}, {255, 1}};
    for (auto [interval, packets] : table) {
        EXPECT_EQ(IsocUSBRequestQueue::feedbackPacketsPerRequest(interval), packets) << int(interval);
    }

    // On the device's feedback endpoint (bInterval 4: one packet a frame), as soon as possible.
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    IsocUSBRequestQueue queue;
    // The packet size comes from the pipe itself; the check below expects 4 bytes.
    ASSERT_TRUE(queue.init(32, maxPacketOf(feedback), IsocUSBRequestQueue::feedbackPacketsPerRequest(4),
                           usbDevice, feedback, kFeedbackFlags));
    EXPECT_EQ(queue.packetSize(), 4u);
    Recorder recorder;
    recorder.attach(queue);
    // Both requests use start frame 0 and the as-soon-as-possible flag, so the bus schedules them
    // itself.
    ASSERT_EQ(send(queue, queue.takeNextEntry(), 0), STATUS_SUCCESS);
    ASSERT_EQ(send(queue, queue.takeNextEntry(), 0), STATUS_SUCCESS);
    ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 2; }, 100 * hv::kclock::kMillisecond));
    for (const auto& seen : recorder.seen) {
        EXPECT_EQ(seen.status, STATUS_SUCCESS);
        Entry& e = *seen.entry;
        EXPECT_EQ(e.isoch().TransferBufferLength, 16u * 4);
        for (ULONG p = 0; p < 16; ++p) {
            ASSERT_EQ(e.isoch().IsoPacket[p].Length, 4u);
            ULONG value;
            std::memcpy(&value, e.data + e.isoch().IsoPacket[p].Offset, 4);
            // The value is in 16.16 frames per microframe: 48000 / 8000 = 6, and 6 << 16 = 393216.
            EXPECT_EQ(value, 6u << 16) << "48 kHz is six frames a microframe";
        }
    }
    // Each request polls for 16 frames, so the second as-soon-as-possible request starts exactly
    // where the first ends.
    EXPECT_EQ(recorder.seen[1].entry->isoch().StartFrame, recorder.seen[0].entry->isoch().StartFrame + 16);
}

// ---------------------------------------------------------------------------------------------
// Input requests on the device and the output answering them, per rate and USB buffer.

TEST_F(IsocQueue, InputPacketsCarryTheRatesFramesAndTheAnswerMirrorsThem) {
    for (ULONG rate : {44100u, 48000u, 88200u, 96000u}) {
        for (ULONG ms = 1; ms <= 4; ++ms) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << ms << " ms");
            ASSERT_EQ(setSampleRate(rate), STATUS_SUCCESS);
            IsocUSBRequestQueue input, output;
            ASSERT_TRUE(input.init(32, kPacket, ms * 8, usbDevice, in, kInFlags));
            ASSERT_TRUE(output.init(32, kPacket, ms * 8, usbDevice, out, kOutFlags));
            Recorder received, sent;
            received.attach(input);
            sent.attach(output);
            const auto device = velmo->state().audio;

            // Two frames of margin so that the first start frame is not already in the past when
            // it reaches the bus.
            const ULONG first = currentFrame() + 2;
            // Request r starts at first + r × ms. Each covers ms frames, so the four requests are
            // contiguous.
            for (ULONG r = 0; r < 4; ++r)
                ASSERT_EQ(send(input, input.takeNextEntry(), first + r * ms), STATUS_SUCCESS);
            std::size_t answered = 0;
            ULONG inputBytes = 0;
            // Answers are sent from inside the pump as each input completes. `answered` persists
            // across calls, so every input is answered exactly once.
            ASSERT_TRUE(runUntil([&] {
                for (; answered < received.seen.size(); ++answered) {
                    Entry& e = *received.seen[answered].entry;
                    Entry& o = output.takeNextEntry();
                    o.setInFlight(true);
                    EXPECT_EQ(output.formatRequestWithLayout(o, e, kFrameBytes, kFrameBytes), STATUS_SUCCESS);
                    // The answer starts 2 frames after its input ends (StartFrame + ms), leaving
                    // time to lay it out.
                    EXPECT_EQ(send(output, o, e.isoch().StartFrame + ms + 2), STATUS_SUCCESS);
                }
                return sent.seen.size() == 4;
            }));

            // The whole frames a microframe can carry at this rate. At 44100 these are 5 and 6; at
            // 48000 both are 6.
            const ULONG lowFrames = rate / 8000, highFrames = (rate + 7999) / 8000;
            for (ULONG r = 0; r < 4; ++r) {
                SCOPED_TRACE(r);
                ASSERT_EQ(received.seen[r].status, STATUS_SUCCESS);
                Entry& e = *received.seen[r].entry;
                EXPECT_EQ(e.index, r);
                EXPECT_EQ(e.isoch().StartFrame, first + r * ms);
                ULONG sum = 0;
                for (ULONG p = 0; p < ms * 8; ++p) {
                    const USBD_ISO_PACKET_DESCRIPTOR& packet = e.isoch().IsoPacket[p];
                    EXPECT_EQ(packet.Offset, p * kPacket) << "input packets keep their fixed slots";
                    EXPECT_EQ(packet.Status, USBD_STATUS_SUCCESS);
                    EXPECT_EQ(packet.Length % kFrameBytes, 0u);
                    EXPECT_GE(packet.Length, lowFrames * kFrameBytes);
                    EXPECT_LE(packet.Length, highFrames * kFrameBytes);
                    sum += packet.Length;
                }
                // After completion the transfer length is the sum of what the device put in each
                // packet, not the full slice.
                EXPECT_EQ(e.isoch().TransferBufferLength, sum);
                inputBytes += sum;

                // The formats see the same transfer.
                IsocTransfer view = input.transferOf(e);
                EXPECT_EQ(view.buffer, e.data);
                // The view still exposes the whole slice as its buffer, while its transfer length
                // is what was received.
                EXPECT_EQ(view.bufferSize, ms * 8 * kPacket);
                EXPECT_EQ(view.packetSize, kPacket);
                EXPECT_EQ(view.transferLength, sum);
                EXPECT_EQ(view.packetCount, ms * 8);
                EXPECT_EQ(static_cast<const void*>(view.packets),
                          static_cast<const void*>(e.isoch().IsoPacket));

                // The answer: the same lengths, one packet after another.
                ASSERT_EQ(sent.seen[r].status, STATUS_SUCCESS);
                Entry& o = *sent.seen[r].entry;
                // Same lengths as the input but packed one after another, not in fixed slots.
                EXPECT_EQ(packetLengths(o), packetLengths(e));
                ULONG offset = 0;
                for (ULONG p = 0; p < ms * 8; ++p) {
                    EXPECT_EQ(o.isoch().IsoPacket[p].Offset, offset);
                    offset += o.isoch().IsoPacket[p].Length;
                }
                EXPECT_EQ(o.isoch().TransferBufferLength, sum);
            }
            const auto now = velmo->state().audio;
            // The device counted as many input frames as the inputs carried, and heard exactly
            // those frames back.
            EXPECT_EQ(now.inputFrames - device.inputFrames, inputBytes / kFrameBytes);
            EXPECT_EQ(now.outputFramesReceived - device.outputFramesReceived, inputBytes / kFrameBytes);
            EXPECT_EQ(now.outputPartialFrames, device.outputPartialFrames);
            EXPECT_EQ(input.clampedPackets() + output.clampedPackets(), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The layouts, by hand.

TEST_F(IsocQueue, LayoutTakesEachInputPacketsFramesInTheOutputsFrameSize) {
    struct Case {
        const char* name;
        ULONG inputPackets, outputPackets;
        std::vector<ULONG> received;
        ULONG outputFrameBytes, inputFrameBytes;
        std::vector<ULONG> lengths, offsets;
        LONG clamped;
    } cases[] = {
        {"same frame size",
         8,
         8,
         {240, 200, 0, 280, 240, 240, 240, 240},
         40,
         40,
         {240, 200, 0, 280, 240, 240, 240, 240},
         {0, 240, 440, 440, 720, 960, 1200, 1440},
         0},
        {"slots to packed samples",
         8,
         8,
         {240, 200, 0, 280, 240, 240, 240, 240},
         30,
         40,
         {180, 150, 0, 210, 180, 180, 180, 180},
         {0, 180, 330, 330, 540, 720, 900, 1080},
         0},
        {"cut input frames count whole",
         8,
         8,
         {250, 39, 41, 0, 0, 0, 0, 0},
         30,
         40,
         {180, 0, 30, 0, 0, 0, 0, 0},
         {0, 180, 180, 210, 210, 210, 210, 210},
         0},
        {"input frame size unknown: bytes as received",
         8,
         8,
         {240, 200, 0, 280, 240, 240, 240, 250},
         30,
         0,
         {240, 200, 0, 280, 240, 240, 240, 250},
         {0, 240, 440, 440, 720, 960, 1200, 1440},
         0},
        {"more output packets than input packets",
         8,
         16,
         {240, 240, 240, 240, 240, 240, 240, 240},
         40,
         40,
         {240, 240, 240, 240, 240, 240, 240, 240, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 240, 480, 720, 960, 1200, 1440, 1680, 1920, 1920, 1920, 1920, 1920, 1920, 1920, 1920},
         0},
        {"a device claiming more than a packet",
         8,
         8,
         {5000, 1024, 1025, 240, 0, 0, 0, 0},
         40,
         40,
         {1000, 1024, 1000, 240, 0, 0, 0, 0},
         {0, 1000, 2024, 3024, 3264, 3264, 3264, 3264},
         2},
        {"converted beyond the packet",
         8,
         8,
         {2000, 0, 0, 0, 0, 0, 0, 0},
         30,
         40,
         {1020, 0, 0, 0, 0, 0, 0, 0},
         {0, 1020, 1020, 1020, 1020, 1020, 1020, 1020},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsocUSBRequestQueue input, output;
        ASSERT_TRUE(input.init(4, kPacket, c.inputPackets, usbDevice, in, kInFlags));
        ASSERT_TRUE(output.init(4, kPacket, c.outputPackets, usbDevice, out, kOutFlags));
        // The entries are never sent. Lengths and statuses are written by hand, as the bus would
        // write them on completion.
        Entry& e = input.entry(2);
        for (ULONG p = 0; p < c.inputPackets; ++p) {
            e.isoch().IsoPacket[p].Length = c.received[p];
            e.isoch().IsoPacket[p].Status = USBD_STATUS_SUCCESS;
        }
        Entry& o = output.entry(1);
        // Set as the engine does before formatting; the layout call must leave the flag as it
        // found it.
        o.setInFlight(true);
        ASSERT_EQ(output.formatRequestWithLayout(o, e, c.outputFrameBytes, c.inputFrameBytes),
                  STATUS_SUCCESS);
        EXPECT_EQ(packetLengths(o), c.lengths);
        EXPECT_EQ(packetOffsets(o), c.offsets);
        ULONG total = 0;
        for (ULONG l : c.lengths) total += l;
        EXPECT_EQ(o.isoch().TransferBufferLength, total);
        // Whatever the input claims, the output never describes more than its own slice.
        EXPECT_LE(total, output.bytesPerRequest());
        EXPECT_EQ(o.isoch().NumberOfPackets, c.outputPackets);
        EXPECT_TRUE(allPacketsUnsent(o));
        EXPECT_TRUE(o.isInFlight()) << "the caller's flag stays";
        EXPECT_EQ(output.clampedPackets(), c.clamped);
    }
}

TEST_F(IsocQueue, FeedbackPacingCarriesTheFractionFromPacketToPacketAndRequestToRequest) {
    // Feedback is in 16.16 frames per microframe, and the accumulator carries the fraction. At
    // 44.1 kHz, 8 × 361267 = 2890136; 44 frames × 65536 = 2883584, so 6552 is left over. Starting
    // at 60000, the first packet reaches 421267, which is 6 frames with 28051 remaining.
    struct Case {
        const char* name;
        ULONG feedback, frameBytes, accumulatorIn;
        std::vector<ULONG> frames;
        ULONG accumulatorOut;
    } cases[] = {
        {"48 kHz", 393216, 40, 0, {6, 6, 6, 6, 6, 6, 6, 6}, 0},
        {"44.1 kHz from 0", 361267, 40, 0, {5, 6, 5, 6, 5, 6, 5, 6}, 6552},
        {"44.1 kHz, the next request", 361267, 40, 6552, {5, 6, 5, 6, 5, 6, 5, 6}, 13104},
        {"44.1 kHz near a whole frame", 361267, 40, 60000, {6, 5, 6, 5, 6, 5, 6, 6}, 1016},
        {"88.2 kHz, packed samples", 722534, 30, 0, {11, 11, 11, 11, 11, 11, 11, 11}, 13104},
        {"96 kHz", 786432, 40, 0, {12, 12, 12, 12, 12, 12, 12, 12}, 0},
    };
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(4, kPacket, 8, usbDevice, out, kOutFlags));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry& e = queue.entry(3);
        // Preset to a nonzero value to show that the call overwrites the frame count rather than
        // adding to it.
        ULONG framesOut = 12345, accumulator = c.accumulatorIn;
        ASSERT_EQ(queue.formatRequestWithFeedback(e, c.frameBytes, c.feedback, framesOut, accumulator),
                  STATUS_SUCCESS);
        ULONG expectedFrames = 0, offset = 0;
        for (ULONG p = 0; p < 8; ++p) {
            EXPECT_EQ(e.isoch().IsoPacket[p].Offset, offset) << p;
            EXPECT_EQ(e.isoch().IsoPacket[p].Length, c.frames[p] * c.frameBytes) << p;
            offset += c.frames[p] * c.frameBytes;
            expectedFrames += c.frames[p];
        }
        EXPECT_EQ(framesOut, expectedFrames);
        EXPECT_EQ(accumulator, c.accumulatorOut);
        EXPECT_EQ(e.isoch().TransferBufferLength, offset);
        EXPECT_TRUE(allPacketsUnsent(e));
    }
    EXPECT_EQ(queue.clampedPackets(), 0);
}

// A device decides the feedback value and the input packet lengths: neither may make a request
// describe more than its packets or its slice hold, and what the formats then write stays inside.
TEST_F(IsocQueue, FeedbackNeverLaysOutMoreThanAPacketHolds) {
    // A 1024-byte packet holds at most 25 frames of 40 bytes. A value asking for more is cut to 25
    // frames per packet, counting 8 clamped packets. The whole frames beyond the cut are not
    // carried on. With all bits set, only the 8 fractions of 0xFFFF add up: 524280, of which 65528
    // (0xFFF8) stays below one frame.
    struct Case {
        const char* name;
        ULONG feedback;
        ULONG packetBytes;  // each packet
        ULONG framesOut, accumulatorOut;
        LONG clamped;
    } cases[] = {
        {"25 frames fill 1000 bytes", 25u << 16, 1000, 200, 0, 0},
        {"26 frames would be 1040 bytes", 26u << 16, 1000, 200, 0, 8},
        {"30 frames a microframe", 30u << 16, 1000, 200, 0, 8},
        {"a device reporting all ones", 0xFFFFFFFF, 1000, 200, 0xFFF8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsocUSBRequestQueue queue;
        ASSERT_TRUE(queue.init(4, kPacket, 8, usbDevice, out, kOutFlags));
        // Every slice is filled with a marker, so any byte a layout or encoder writes outside
        // entry 1 shows up.
        std::memset(queue.dataBuffer(), 0x5A, 4 * queue.bytesPerRequest());
        Entry& e = queue.entry(1);
        ULONG framesOut = 0, accumulator = 0;
        ASSERT_EQ(queue.formatRequestWithFeedback(e, kFrameBytes, c.feedback, framesOut, accumulator),
                  STATUS_SUCCESS);
        EXPECT_EQ(packetLengths(e), std::vector<ULONG>(8, c.packetBytes));
        EXPECT_EQ(framesOut, c.framesOut);
        EXPECT_EQ(accumulator, c.accumulatorOut) << "only the fraction carries on";
        EXPECT_EQ(queue.clampedPackets(), c.clamped);
        EXPECT_LE(e.isoch().TransferBufferLength, queue.bytesPerRequest());

        // Encoding the frames it asks for writes its own slice and nothing else.
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(10, 512));
        // The ring holds 400 frames from readPos 0, more than the 200 the layout asks for, so the
        // encoder is never short of data.
        ring.writePos = 400;
        IsocTransfer view = queue.transferOf(e);
        ASSERT_TRUE(USBAudioFormat::encodePCM24(10, view, ring));
        // The encoder consumed exactly the frames the layout described.
        EXPECT_EQ(ring.readPos, framesOut);
        for (ULONG index : {0u, 2u, 3u}) {
            const UCHAR* slice = queue.entry(index).data;
            ULONG touched = 0;
            for (ULONG b = 0; b < queue.bytesPerRequest(); ++b) touched += slice[b] != 0x5A;
            EXPECT_EQ(touched, 0u) << "slice " << index;
        }
    }
}

TEST_F(IsocQueue, ALayoutFromOverlongInputPacketsStaysInsideItsSlice) {
    IsocUSBRequestQueue input, output;
    ASSERT_TRUE(input.init(2, kPacket, 8, usbDevice, in, kInFlags));
    ASSERT_TRUE(output.init(3, kPacket, 8, usbDevice, out, kOutFlags));
    std::memset(output.dataBuffer(), 0x5A, 3 * output.bytesPerRequest());
    Entry& e = input.entry(0);
    // Lengths near the 32-bit limit, which would wrap any running offset sum if used unclamped.
    for (ULONG p = 0; p < 8; ++p) e.isoch().IsoPacket[p].Length = 0xFFFFFFF0u;
    Entry& o = output.entry(1);
    ASSERT_EQ(output.formatRequestWithLayout(o, e, kFrameBytes, kFrameBytes), STATUS_SUCCESS);
    // Each packet is expected at 1000 bytes (25 frames), so 8 × 1000 stays inside the 8192-byte
    // slice.
    EXPECT_EQ(packetLengths(o), std::vector<ULONG>(8, 1000));
    EXPECT_EQ(output.clampedPackets(), 8);

    AudioBuffer ring;
    ASSERT_TRUE(ring.init(10, 512));
    // 500 frames are ready, more than the 200 that eight 1000-byte packets take.
    ring.writePos = 500;
    IsocTransfer view = output.transferOf(o);
    ASSERT_TRUE(USBAudioFormat::encodePCM24(10, view, ring));
    EXPECT_EQ(ring.readPos, 200u);
    for (ULONG index : {0u, 2u}) {
        const UCHAR* slice = output.entry(index).data;
        for (ULONG b = 0; b < output.bytesPerRequest(); ++b) ASSERT_EQ(slice[b], 0x5A) << index << ":" << b;
    }
}

// ---------------------------------------------------------------------------------------------
// Giving entries back.

TEST_F(IsocQueue, AnEntryStillSentIsNeverReusedNorLaidOutAgain) {
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    IsocUSBRequestQueue input, output;
    ASSERT_TRUE(input.init(32, kPacket, 8, usbDevice, in, kInFlags));
    ASSERT_TRUE(output.init(32, kPacket, 8, usbDevice, out, kOutFlags));
    Recorder recorder;
    recorder.attach(input);

    Entry& e = input.takeNextEntry();
    const WDFREQUEST request = e.request;
    // Five frames ahead, so the request is still on the bus after the 1 ms advance below.
    const ULONG start = currentFrame() + 5;
    ASSERT_EQ(send(input, e, start), STATUS_SUCCESS);
    ASSERT_TRUE(e.isSent());
    virtualClock().advanceBy(hv::kclock::kMillisecond);
    ASSERT_TRUE(recorder.seen.empty());

    ULONG frames = 0, accumulator = 0;
    // While the bus holds the entry, every call that would change it or its URB refuses with busy.
    EXPECT_EQ(input.reuseRequest(e), STATUS_DEVICE_BUSY);
    EXPECT_EQ(input.formatRequest(e), STATUS_DEVICE_BUSY);
    EXPECT_EQ(input.formatRequestWithFeedback(e, kFrameBytes, 6u << 16, frames, accumulator),
              STATUS_DEVICE_BUSY);
    EXPECT_EQ(input.formatRequestWithLayout(e, input.entry(5), kFrameBytes, kFrameBytes), STATUS_DEVICE_BUSY);
    EXPECT_EQ(output.formatRequestWithLayout(output.entry(0), e, kFrameBytes, kFrameBytes),
              STATUS_DEVICE_BUSY)
        << "the bus is still writing its packet lengths";
    EXPECT_EQ(input.sendRequest(e, WDF_NO_SEND_OPTIONS), STATUS_DEVICE_BUSY);
    // The queue cannot be rebuilt while a request is out, so the packet count stays at 8.
    EXPECT_FALSE(input.resize(16));
    EXPECT_EQ(input.packetsPerRequest(), 8u);
    EXPECT_EQ(e.request, request);
    EXPECT_TRUE(e.isInFlight());
    EXPECT_EQ(e.isoch().StartFrame, start) << "the URB the bus holds is untouched";
    EXPECT_EQ(frames, 0u);

    ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 1; }));
    EXPECT_EQ(recorder.seen[0].status, STATUS_SUCCESS);
    EXPECT_FALSE(e.isSent());
    EXPECT_TRUE(e.isInFlight()) << "until it is given back";
    // At 48 kHz each of the 8 packets carried 6 frames of 40 bytes.
    EXPECT_EQ(e.isoch().TransferBufferLength, 8 * 6 * kFrameBytes);

    // Giving the entry back restores the fresh layout and the unsent statuses, and clears the
    // flag.
    ASSERT_EQ(input.reuseRequest(e), STATUS_SUCCESS);
    EXPECT_EQ(e.request, request) << "the framework reused it";
    EXPECT_FALSE(e.isInFlight());
    EXPECT_EQ(packetLengths(e), std::vector<ULONG>(8, kPacket));
    EXPECT_EQ(e.isoch().TransferBufferLength, 8 * kPacket);
    EXPECT_TRUE(allPacketsUnsent(e));
    ASSERT_EQ(send(input, e, currentFrame() + 2), STATUS_SUCCESS);
    ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 2; }));
    EXPECT_EQ(recorder.seen[1].status, STATUS_SUCCESS);
    EXPECT_EQ(recorder.seen[1].request, request);
    // Resize is allowed again once nothing is on the bus.
    EXPECT_TRUE(input.resize(16)) << "nothing sent any more";
}

// With no callback set, the queue reuses each completed request itself but does not count
// completions.
TEST_F(IsocQueue, WithoutACallbackTheQueueGivesEntriesBackItself) {
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(8, kPacket, 8, usbDevice, in, kInFlags));
    const ULONG first = currentFrame() + 2;
    std::vector<WDFREQUEST> requests;
    for (ULONG r = 0; r < 3; ++r) {
        Entry& e = queue.takeNextEntry();
        requests.push_back(e.request);
        ASSERT_EQ(send(queue, e, first + r), STATUS_SUCCESS);
    }
    // Ends once all three requests are back.
    ASSERT_TRUE(runUntil([&] { return !queue.anySent(); }));
    for (ULONG r = 0; r < 3; ++r) {
        Entry& e = queue.entry(r);
        EXPECT_EQ(e.request, requests[r]);
        EXPECT_FALSE(e.isInFlight());
        EXPECT_EQ(packetLengths(e), std::vector<ULONG>(8, kPacket)) << "laid out afresh";
        EXPECT_EQ(e.isoch().TransferBufferLength, 8 * kPacket);
    }
    EXPECT_EQ(queue.completedCounter(), 0) << "counting is the engine's";
}

TEST_F(IsocQueue, WhenTheFrameworkCannotReuseARequestTheEntryGetsANewOne) {
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(4, kPacket, 8, usbDevice, in, kInFlags));
    Recorder recorder;
    recorder.attach(queue);
    Entry& e = queue.takeNextEntry();
    const WDFREQUEST old = e.request;
    const PMDL mdl = e.mdl;
    UCHAR* const data = e.data;
    ASSERT_EQ(send(queue, e, currentFrame() + 2), STATUS_SUCCESS);
    ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 1; }));

    const auto before = hv::wdf::poolUsage(kDriverTag);
    const std::size_t objects = hv::wdf::liveObjectCount();
    // Makes the framework's request reuse fail once, so the queue must fall back to building a new
    // request.
    failRequestReuse(1);
    // Keeping the old request alive stops the new one from taking its address, so the inequality
    // check below is meaningful.
    WdfObjectReference(old);  // so that the new request cannot take the old one's address
    ASSERT_EQ(queue.reuseRequest(e), STATUS_SUCCESS);
    EXPECT_EQ(failedRequestReuses(), 1);
    EXPECT_NE(e.request, nullptr);
    EXPECT_NE(e.request, old);
    WdfObjectDereference(old);
    // The old request and its URB memory are deleted and replaced one for one, so the count is
    // unchanged.
    EXPECT_EQ(hv::wdf::liveObjectCount(), objects) << "the old request and its URB memory are gone";
    const auto after = hv::wdf::poolUsage(kDriverTag);
    // Only the URB is taken anew from the pool; the MDL and the data slice are kept.
    EXPECT_EQ(after.totalAllocations, before.totalAllocations + 1) << "one new URB";
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    const IsocUSBRequestContext* context = WdfObjectGet_IsocUSBRequestContext(e.request);
    EXPECT_EQ(context->queue, &queue);
    // The new request gets the same context as the old one, so completion dispatch still finds
    // entry 0.
    EXPECT_EQ(context->index, 0u);
    EXPECT_EQ(e.mdl, mdl);
    EXPECT_EQ(e.data, data);
    EXPECT_EQ(e.isoch().TransferBufferMDL, mdl);
    EXPECT_EQ(e.isoch().Hdr.Length, queue.urbSize());
    EXPECT_FALSE(e.isInFlight());

    // Its completions are recognised as the entry's.
    ASSERT_EQ(send(queue, e, currentFrame() + 2), STATUS_SUCCESS);
    ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 2; }));
    EXPECT_EQ(recorder.seen[1].request, e.request);
    EXPECT_EQ(recorder.seen[1].status, STATUS_SUCCESS);
}

TEST_F(IsocQueue, AnEntryWhoseRequestCannotBeBuiltAgainIsNotSentUntilItIs) {
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(4, kPacket, 8, usbDevice, in, kInFlags));
    Recorder recorder;
    recorder.attach(queue);
    Entry& e = queue.takeNextEntry();
    ASSERT_EQ(send(queue, e, currentFrame() + 2), STATUS_SUCCESS);
    ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 1; }));

    const std::size_t objects = hv::wdf::liveObjectCount();
    const auto before = hv::wdf::poolUsage(kDriverTag);
    // Both the reuse and the pool fail, so the queue can neither reuse the request nor build a new
    // one.
    failRequestReuse(1);
    hv::wdf::failPoolAllocations(kDriverTag, 1);
    EXPECT_EQ(queue.reuseRequest(e), STATUS_INSUFFICIENT_RESOURCES);
    hv::wdf::failPoolAllocations(kDriverTag, 0);
    EXPECT_EQ(e.request, nullptr);
    // The old request and its URB memory are gone, and nothing replaced them.
    EXPECT_EQ(hv::wdf::liveObjectCount(), objects - 2) << "the old request and its URB memory";
    // The old URB's block is freed, and no new block was taken to replace it.
    EXPECT_EQ(hv::wdf::poolUsage(kDriverTag).liveBlocks, before.liveBlocks - 1);
    // The entry stays in flight, so whoever takes it next sees it as busy instead of sending an
    // entry with no request.
    EXPECT_TRUE(e.isInFlight()) << "so the engine finds the queue exhausted here";
    EXPECT_EQ(queue.sendRequest(e, WDF_NO_SEND_OPTIONS), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(queue.formatRequest(e), STATUS_INVALID_DEVICE_STATE);

    // With the fault gone, the next give-back builds a request for the entry.
    ASSERT_EQ(queue.reuseRequest(e), STATUS_SUCCESS) << "the next give-back builds it";
    EXPECT_NE(e.request, nullptr);
    EXPECT_FALSE(e.isInFlight());
    ASSERT_EQ(send(queue, e, currentFrame() + 2), STATUS_SUCCESS);
    ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 2; }));
    EXPECT_EQ(recorder.seen[1].status, STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Completion dispatch.

TEST_F(IsocQueue, CompletionsThatDoNotMatchTheirEntryAreIgnored) {
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    IsocUSBRequestQueue freed;
    ASSERT_TRUE(freed.init(4, kPacket, 8, usbDevice, in, kInFlags));
    // Left freed, to serve as the stale queue that one case's context points at.
    freed.free();
    struct Case {
        const char* name;
        // Each case makes the context of a request from another queue misdirect its completion.
        // The index may be out of range (32 with entries 0 to 31). It may name entry 3, which
        // holds a different request. The queue pointer may be null or point at a freed queue.
        bool toQueue;
        ULONG index;
        bool toFreed;
    } cases[] = {
        {"index past the last entry", true, 32, false},
        {"the entry holds another request", true, 3, false},
        {"no queue", false, 0, false},
        {"a queue that was freed", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsocUSBRequestQueue queue, stranger;
        ASSERT_TRUE(queue.init(32, kPacket, 8, usbDevice, in, kInFlags));
        ASSERT_TRUE(stranger.init(1, kPacket, 8, usbDevice, in, kInFlags));
        Recorder recorder, strangerRecorder;
        recorder.attach(queue);
        strangerRecorder.attach(stranger);
        // A request of another queue whose context names this one (or none).
        Entry& foreign = stranger.entry(0);
        IsocUSBRequestContext* context = WdfObjectGet_IsocUSBRequestContext(foreign.request);
        // The stranger's own link is overwritten, so its completion reaches neither recorder.
        context->queue = c.toQueue ? &queue : c.toFreed ? &freed : nullptr;
        context->index = c.index;

        const ULONG start = currentFrame() + 2;
        Entry& own = queue.entry(3);
        // The foreign request starts one frame earlier, so it completes before the queue's own.
        ASSERT_EQ(send(stranger, foreign, start), STATUS_SUCCESS);
        ASSERT_EQ(send(queue, own, start + 1), STATUS_SUCCESS);
        // No callback fires for it, so its completion is detected by the bus having rewritten its
        // transfer length.
        ASSERT_TRUE(runUntil([&] { return foreign.isoch().TransferBufferLength != 8 * kPacket; }))
            << "the foreign request completes on the bus";
        EXPECT_TRUE(recorder.seen.empty());
        EXPECT_TRUE(strangerRecorder.seen.empty());
        // A completion from a mismatched request must not clear the sent state of the entry it
        // names.
        EXPECT_TRUE(own.isSent()) << "its completion is not the entry's";

        ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 1; }));
        EXPECT_EQ(recorder.seen[0].entry, &own);
        EXPECT_FALSE(own.isSent());
        EXPECT_TRUE(strangerRecorder.seen.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Resizing and the engine's counters.

TEST_F(IsocQueue, ResizeKeepsTheQueueForItsOwnSizeAndZeroAndRebuildsItOtherwise) {
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(32, kPacket, 24, usbDevice, in, kInFlags));
    Recorder recorder;
    recorder.attach(queue);
    std::vector<WDFREQUEST> requests;
    for (ULONG i = 0; i < 32; ++i) requests.push_back(queue.entry(i).request);

    const auto before = hv::wdf::poolUsage(kDriverTag);
    // Resizing to the current size succeeds without a rebuild, and zero is refused. Both leave the
    // same requests and make no allocations.
    EXPECT_TRUE(queue.resize(24));
    EXPECT_FALSE(queue.resize(0));
    for (ULONG i = 0; i < 32; ++i) EXPECT_EQ(queue.entry(i).request, requests[i]);
    EXPECT_EQ(hv::wdf::poolUsage(kDriverTag).totalAllocations, before.totalAllocations);

    // A different size rebuilds the queue: the same request count with new packet counts. Live
    // blocks end where they were, because the old ones are freed.
    ASSERT_TRUE(queue.resize(16));
    EXPECT_EQ(queue.requestCount(), 32u);
    EXPECT_EQ(queue.packetsPerRequest(), 16u);
    EXPECT_EQ(queue.bytesPerRequest(), 16 * kPacket);
    // 152 + 12 × 16 = 344.
    EXPECT_EQ(queue.urbSize(), 152u + 12 * 16);
    EXPECT_EQ(queue.transferFlags(), kInFlags);
    EXPECT_EQ(queue.entry(31).isoch().NumberOfPackets, 16u);
    EXPECT_EQ(hv::wdf::poolUsage(kDriverTag).liveBlocks, before.liveBlocks);
    // The callback survives a resize.
    ASSERT_EQ(send(queue, queue.entry(0), currentFrame() + 2), STATUS_SUCCESS);
    ASSERT_TRUE(runUntil([&] { return recorder.seen.size() == 1; }));
    // 16 packets × 6 frames × 40 bytes = 3840 at 48 kHz.
    EXPECT_EQ(recorder.seen[0].entry->isoch().TransferBufferLength, 16 * 6 * kFrameBytes);
}

TEST_F(IsocQueue, EntriesAreTakenInTurnAndCountersResynchroniseOnlyWhenNoneIsInFlight) {
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(3, kPacket, 8, usbDevice, out, kOutFlags));
    std::vector<ULONG> order;
    // Entries are taken in turn, wrapping modulo the count: 7 takes from 3 entries give
    // 0,1,2,0,1,2,0. Every take adds to the sent counter.
    for (int i = 0; i < 7; ++i) order.push_back(queue.takeNextEntry().index);
    EXPECT_EQ(order, (std::vector<ULONG>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(queue.sentCounter(), 7);
    for (int i = 0; i < 5; ++i) queue.countCompleted();
    EXPECT_EQ(queue.completedCounter(), 5);

    // One entry in flight is enough for resynchronisation to leave both counters alone.
    queue.entry(1).setInFlight(true);
    queue.resynchronizeCounters();
    EXPECT_EQ(queue.sentCounter(), 7);
    EXPECT_EQ(queue.completedCounter(), 5);
    // Giving the entry back clears the flag. The next resynchronisation zeroes both counters and
    // restarts the turn at entry 0.
    ASSERT_EQ(queue.reuseRequest(queue.entry(1)), STATUS_SUCCESS);
    queue.resynchronizeCounters();
    EXPECT_EQ(queue.sentCounter(), 0);
    EXPECT_EQ(queue.completedCounter(), 0);
    EXPECT_EQ(queue.takeNextEntry().index, 0u);

    queue.countCompleted();
    queue.clearCounters();
    EXPECT_EQ(queue.sentCounter(), 0);
    EXPECT_EQ(queue.completedCounter(), 0);
}

// The engine's part of a completion: the entry goes back and counts as completed.
void giveBackAndCount(Entry& entry, PWDF_REQUEST_COMPLETION_PARAMS, PVOID context) {
    // The context passed to `setCallback` is the queue itself.
    auto* queue = static_cast<IsocUSBRequestQueue*>(context);
    queue->reuseRequest(entry);
    queue->countCompleted();
}

TEST_F(IsocQueue, AWaitUntilIdleEndsWhenTheLastRequestComesBackOrAtItsTimeOut) {
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(8, kPacket, 8, usbDevice, in, kInFlags));
    queue.setCallback(giveBackAndCount, &queue);
    // Timeouts follow the framework's convention: negative values are relative, in 100-ns units. 0
    // returns at once, and with nothing sent the result is true.
    EXPECT_TRUE(queue.waitUntilIdle(0)) << "nothing sent: idle at once";

    // Three requests, the last of them 5 ms ahead: the wait, given a second, ends as it comes back.
    const ULONG first = currentFrame() + 1;
    for (ULONG r = 0; r < 3; ++r)
        ASSERT_EQ(send(queue, queue.takeNextEntry(), first + 2 * r), STATUS_SUCCESS);
    const hv::kclock::Nanos started = clock->now();
    // On the virtual clock the wait itself lets time pass. The elapsed time shows that it ended
    // when the last request came back, not at the one-second limit.
    EXPECT_TRUE(queue.waitUntilIdle(-WDF_REL_TIMEOUT_IN_SEC(1)));
    EXPECT_EQ(queue.completedCounter(), 3);
    EXPECT_LT(clock->now() - started, 10 * hv::kclock::kMillisecond);

    // One that comes back only after the time-out: the wait gives up at it.
    ASSERT_EQ(send(queue, queue.takeNextEntry(), currentFrame() + 500), STATUS_SUCCESS);
    EXPECT_FALSE(queue.waitUntilIdle(-WDF_REL_TIMEOUT_IN_MS(20)));
    EXPECT_LT(clock->now() - started, 100 * hv::kclock::kMillisecond);
    EXPECT_TRUE(queue.waitUntilIdle(-WDF_REL_TIMEOUT_IN_SEC(1)));
    EXPECT_FALSE(queue.anySent());
}

}  // namespace
}  // namespace drvtest
