// Bulk and interrupt pipes against the Korvane Velmo's MIDI and status endpoints: reads, writes,
// time-outs, abort, reset of a stalled endpoint, and continuous readers.
#include "usb_fixture.h"

#include <wdf/internal/usb_continuous_reader.h>

#include <device/usb_midi.h>

#include <usb/fault.h>

namespace hv::wdf::test {
namespace {

// A four-byte USB-MIDI event packet. The header byte holds the cable in its high nibble and the
// code index (9, note on) in its low nibble, followed by the three MIDI bytes. The device's log
// keeps only those three bytes.
const std::vector<std::uint8_t> kNoteOn{0x09, 0x90, 0x3C, 0x64};  // cable 0, note on C4

class UsbBulk : public UsbFixture {
public:
    // Pipes are looked up by endpoint address after configure(). A missing pipe fails the test
    // before any case runs.
    void SetUp() override {
        configure();
        midiIn = pipeOf(device::kMidiInEndpoint);
        midiOut = pipeOf(device::kMidiOutEndpoint);
        status = pipeOf(device::kInterruptEndpoint);
        ASSERT_TRUE(midiIn && midiOut && status);
    }

    // On entry the buffer's size is data.size(). Afterwards data is cut to the bytes moved, so a
    // time-out or failure leaves it at whatever moved reports, starting from 0. A timeout of 0
    // sets no time-out option.
    NTSTATUS readSync(WDFUSBPIPE pipe, std::vector<std::uint8_t>& data, LONGLONG timeout = 0) {
        WDF_MEMORY_DESCRIPTOR memory;
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, data.data(), static_cast<ULONG>(data.size()));
        WDF_REQUEST_SEND_OPTIONS options;
        WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
        if (timeout) WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, timeout);
        ULONG moved = 0;
        NTSTATUS s = WdfUsbTargetPipeReadSynchronously(pipe, WDF_NO_HANDLE, &options, &memory, &moved);
        data.resize(moved);
        return s;
    }

    // Always writes to midiOut without send options, so no time-out applies. data is taken by
    // value and lives through the synchronous call.
    NTSTATUS writeSync(std::vector<std::uint8_t> data) {
        WDF_MEMORY_DESCRIPTOR memory;
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, data.data(), static_cast<ULONG>(data.size()));
        ULONG moved = 0;
        return WdfUsbTargetPipeWriteSynchronously(midiOut, WDF_NO_HANDLE, nullptr, &memory, &moved);
    }

    WDFUSBPIPE midiIn = nullptr, midiOut = nullptr, status = nullptr;
};

// The first write goes through a formatted request. The offset {0, 4} sends just the packet from
// the 8-byte memory, which completion information of 4 confirms. The read at the end returns the
// device's note off framed as a packet with header 0x08.
TEST_F(UsbBulk, WritesReachTheDeviceAndReadsTakeWhatItSends) {
    void* buffer;
    WDFMEMORY memory = newMemory(8, &buffer);
    std::memcpy(buffer, kNoteOn.data(), 4);
    WDFREQUEST write = newRequest(WdfUsbTargetPipeGetIoTarget(midiOut));
    WDFMEMORY_OFFSET first{0, 4};
    ASSERT_EQ(WdfUsbTargetPipeFormatRequestForWrite(midiOut, write, memory, &first), STATUS_SUCCESS);
    ASSERT_TRUE(send(write, WdfUsbTargetPipeGetIoTarget(midiOut)));
    // The write completes asynchronously, so the test drives the framework until one completion is
    // recorded.
    runUntilCompletions(1);
    EXPECT_EQ(completions[0].status, STATUS_SUCCESS);
    EXPECT_EQ(completions[0].information, 4u);
    EXPECT_EQ(completions[0].usbType, WdfUsbRequestTypePipeWrite);
    ASSERT_EQ(velmo->midiReceived().size(), 1u);
    EXPECT_EQ(velmo->midiReceived()[0].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));

    ASSERT_EQ(writeSync({0x08, 0x80, 0x3C, 0x00}), STATUS_SUCCESS);
    EXPECT_EQ(velmo->midiReceived().size(), 2u);

    std::uint8_t noteOff[] = {0x80, 0x3C, 0x00};
    velmo->sendMidi(0, noteOff);
    // Sized for a full packet; readSync cuts it to the 4 bytes that arrive.
    std::vector<std::uint8_t> data(device::kMidiMaxPacket);
    ASSERT_EQ(readSync(midiIn, data), STATUS_SUCCESS);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x08, 0x80, 0x3C, 0x00}));
}

// The direction must match the pipe. A read must cover whole packets, so 100 bytes fails until the
// maximum packet size check is turned off, while a write may have any length. An offset past the
// 1024-byte memory is refused: 1000 + 100 = 1100.
TEST_F(UsbBulk, ReadAndWriteFormatsFollowThePipe) {
    void* buffer;
    WDFMEMORY memory = newMemory(1024, &buffer);
    // One request is formatted again for every case.
    WDFREQUEST request = newRequest(WdfUsbTargetDeviceGetIoTarget(usbDevice));
    WDFMEMORY_OFFSET odd{0, 100};
    struct Case {
        const char* name;
        WDFUSBPIPE pipe;
        bool write;
        // nullptr covers the whole 1024-byte memory.
        PWDFMEMORY_OFFSET offsets;
        NTSTATUS status;
    } cases[] = {
        {"read of an OUT pipe", midiOut, false, nullptr, STATUS_INVALID_DEVICE_REQUEST},
        {"write to an IN pipe", midiIn, true, nullptr, STATUS_INVALID_DEVICE_REQUEST},
        {"read of whole packets", midiIn, false, nullptr, STATUS_SUCCESS},
        {"read of part of a packet", midiIn, false, &odd, STATUS_INVALID_BUFFER_SIZE},
        {"write of any length", midiOut, true, &odd, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NTSTATUS s = c.write ? WdfUsbTargetPipeFormatRequestForWrite(c.pipe, request, memory, c.offsets)
                             : WdfUsbTargetPipeFormatRequestForRead(c.pipe, request, memory, c.offsets);
        EXPECT_EQ(s, c.status);
    }
    WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(midiIn);
    EXPECT_EQ(WdfUsbTargetPipeFormatRequestForRead(midiIn, request, memory, &odd), STATUS_SUCCESS);
    WDFMEMORY_OFFSET outside{1000, 100};
    EXPECT_EQ(WdfUsbTargetPipeFormatRequestForWrite(midiOut, request, memory, &outside),
              STATUS_INVALID_PARAMETER);
}

// With a 50 ms relative time-out, the read fails with STATUS_IO_TIMEOUT and the kernel clock moves
// by exactly 50 ms. A read left pending is then completed as cancelled by the abort, and the pipe
// still reads afterwards.
TEST_F(UsbBulk, AReadTheDeviceNeverAnswersTimesOutOrIsAborted) {
    std::vector<std::uint8_t> data(device::kMidiMaxPacket);
    kclock::Nanos start = clock.now();
    EXPECT_EQ(readSync(midiIn, data, WDF_REL_TIMEOUT_IN_MS(50)), STATUS_IO_TIMEOUT);
    EXPECT_EQ(clock.now() - start, 50 * kclock::kMillisecond);

    ASSERT_NO_FATAL_FAILURE(sendPendingRead(midiIn, device::kMidiMaxPacket));
    EXPECT_EQ(WdfUsbTargetPipeAbortSynchronously(midiIn, WDF_NO_HANDLE, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].status, STATUS_CANCELLED);

    // The pipe still works.
    std::uint8_t clock[] = {0xF8};
    velmo->sendMidi(0, clock);
    data.resize(device::kMidiMaxPacket);
    EXPECT_EQ(readSync(midiIn, data), STATUS_SUCCESS);
    // A single-byte real-time message becomes header 0x0F (cable 0, code index F) followed by two
    // padding zeros.
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x0F, 0xF8, 0x00, 0x00}));
}

// A stall fault halts the OUT endpoint. Writes keep failing and reach no device until the pipe is
// reset. The reset is checked to be a standard CLEAR_FEATURE to the endpoint: bmRequestType 0x02
// means host to device, standard, endpoint recipient, with the endpoint address in wIndex.
TEST_F(UsbBulk, AStalledEndpointStaysHaltedUntilReset) {
    usb::Fault stall;
    stall.kind = usb::FaultKind::Stall;
    stall.endpoint = device::kMidiOutEndpoint;
    bus.addFault(stall);
    EXPECT_EQ(writeSync(kNoteOn), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(writeSync(kNoteOn), STATUS_UNSUCCESSFUL) << "halted";
    EXPECT_TRUE(velmo->midiReceived().empty());
    ASSERT_EQ(WdfUsbTargetPipeResetSynchronously(midiOut, WDF_NO_HANDLE, nullptr), STATUS_SUCCESS);
    auto log = velmo->requestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().setup.bmRequestType, 0x02);
    EXPECT_EQ(log.back().setup.bRequest, USB_REQUEST_CLEAR_FEATURE);
    EXPECT_EQ(log.back().setup.wIndex, device::kMidiOutEndpoint);
    EXPECT_EQ(writeSync(kNoteOn), STATUS_SUCCESS);
    EXPECT_EQ(velmo->midiReceived().size(), 1u);
}

// ---- Continuous readers ----

struct Delivery {
    std::vector<std::uint8_t> bytes;
    KIRQL irql;
    // Kept so tests can compare buffers and release the ones referenced under keepBuffers.
    WDFMEMORY memory;
};

class UsbReader : public UsbBulk {
public:
    // The context is the fixture passed to configureReader. bytes counts only the data, which
    // begins header bytes into the buffer, so the copy starts there. With keepBuffers a reference
    // is taken, and the test must drop it later.
    static void readComplete(WDFUSBPIPE, WDFMEMORY memory, size_t bytes, WDFCONTEXT context) {
        auto* self = static_cast<UsbReader*>(context);
        size_t size;
        auto* data = static_cast<std::uint8_t*>(WdfMemoryGetBuffer(memory, &size));
        std::size_t header = self->header;
        self->deliveries.push_back({{data + header, data + header + bytes}, KeGetCurrentIrql(), memory});
        if (self->keepBuffers) WdfObjectReference(memory);
    }

    // The failure callback gets no context, so it reaches the fixture through the static current.
    // Its return value decides whether the readers restart, as the tests show with restart set to
    // TRUE and then FALSE.
    static BOOLEAN readersFailed(WDFUSBPIPE, NTSTATUS status, USBD_STATUS usbdStatus) {
        auto* self = current;
        self->failures.push_back({status, usbdStatus, KeGetCurrentIrql()});
        return self->restart;
    }

    // A reads value of 0 gives the reader its default number of pending reads. current is set
    // before the call so that readersFailed finds this fixture.
    NTSTATUS configureReader(WDFUSBPIPE pipe, std::size_t transfer, UCHAR reads = 0) {
        WDF_USB_CONTINUOUS_READER_CONFIG config;
        WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, readComplete, this, transfer);
        config.HeaderLength = header;
        config.NumPendingReads = reads;
        config.EvtUsbTargetPipeReadersFailed = readersFailed;
        current = this;
        return WdfUsbTargetPipeConfigContinuousReader(pipe, &config);
    }

    // The number of reads that the pipe's continuous reader has outstanding.
    std::size_t pending(WDFUSBPIPE pipe) { return usbPipeOf(pipe, "test")->reader()->pending(); }

    // The millisecond of clock lets an outstanding read take the note, so a running reader has
    // delivered it when this returns.
    void sendNote(std::uint8_t note) {
        std::uint8_t bytes[] = {0x90, note, 0x40};
        velmo->sendMidi(0, bytes);
        clock.advanceBy(kclock::kMillisecond);
    }

    struct Failure {
        NTSTATUS status;
        USBD_STATUS usbd;
        KIRQL irql;
    };
    // Set by configureReader before readersFailed can run.
    static inline UsbReader* current = nullptr;
    std::size_t header = 0;
    bool keepBuffers = false;
    BOOLEAN restart = TRUE;
    std::vector<Delivery> deliveries;
    std::vector<Failure> failures;
};

// Configuring does not start reads: a note sent first waits in the device and is delivered after
// the target starts. Stopping with cancel leaves no read pending, and a note sent while stopped
// arrives after the next start.
TEST_F(UsbReader, ReadsRunFromStartToStopAndDeliverAtDispatchLevel) {
    ASSERT_EQ(configureReader(midiIn, device::kMidiMaxPacket), STATUS_SUCCESS);
    sendNote(60);
    EXPECT_TRUE(deliveries.empty()) << "readers begin with the start of the pipe";
    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(midiIn)), STATUS_SUCCESS);
    clock.advanceBy(kclock::kMillisecond);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].bytes, (std::vector<std::uint8_t>{0x09, 0x90, 60, 0x40}));
    EXPECT_EQ(deliveries[0].irql, DISPATCH_LEVEL);
    EXPECT_EQ(pending(midiIn), ContinuousReader::kDefaultPendingReads);
    sendNote(61);
    sendNote(62);
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[2].bytes[2], 62);

    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(midiIn), WdfIoTargetCancelSentIo);
    EXPECT_EQ(pending(midiIn), 0u);
    sendNote(63);
    EXPECT_EQ(deliveries.size(), 3u);
    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(midiIn)), STATUS_SUCCESS);
    clock.advanceBy(kclock::kMillisecond);
    ASSERT_EQ(deliveries.size(), 4u) << "what the device kept comes after the restart";
    EXPECT_EQ(deliveries[3].bytes[2], 63);
    EXPECT_TRUE(failures.empty());
}

TEST_F(UsbReader, BuffersHaveRoomForAHeaderAndTheDriverMayKeepThem) {
    header = 8;
    keepBuffers = true;
    // Transfers of 6 bytes with one pending read. With a single buffer in flight, a second
    // delivery in a different memory shows the kept buffer was not reused. Each buffer holds the
    // 8-byte header plus the transfer, 14 bytes in all.
    ASSERT_EQ(configureReader(status, 6, 1), STATUS_SUCCESS);
    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(status)), STATUS_SUCCESS);
    ASSERT_EQ(setSampleRate(44100), STATUS_SUCCESS);  // the device reports the change on its status endpoint
    clock.advanceBy(kclock::kMillisecond);
    ASSERT_EQ(setSampleRate(96000), STATUS_SUCCESS);
    clock.advanceBy(kclock::kMillisecond);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].bytes.size(), 6u);
    EXPECT_EQ(deliveries[0].bytes[5], device::kClockEntity);
    EXPECT_NE(deliveries[0].memory, deliveries[1].memory) << "a kept buffer is not read into again";
    size_t size;
    WdfMemoryGetBuffer(deliveries[0].memory, &size);
    EXPECT_EQ(size, 8u + 6u);
    // Drops the references that readComplete took.
    for (auto& d : deliveries) WdfObjectDereference(d.memory);
    // The readers are left running: deleting the device stops them.
}

// A stall on the first read makes the reader report the failure at passive level. Returning TRUE
// brings the reads back after the pipe reset, and notes are delivered again. With restart FALSE,
// the readers stay stopped until the test stops, resets and starts the pipe itself.
TEST_F(UsbReader, FailedReadersAskTheDriverAndRestartAfterAReset) {
    ASSERT_EQ(configureReader(midiIn, device::kMidiMaxPacket), STATUS_SUCCESS);
    usb::Fault stall;
    stall.kind = usb::FaultKind::Stall;
    stall.endpoint = device::kMidiInEndpoint;
    bus.addFault(stall);  // hits the first read sent
    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(midiIn)), STATUS_SUCCESS);
    clock.advanceBy(kclock::kMillisecond);  // the stalled read fails, the other is cancelled, the pipe reset
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(failures[0].usbd, USBD_STATUS_STALL_PID);
    EXPECT_EQ(failures[0].irql, PASSIVE_LEVEL);
    EXPECT_EQ(pending(midiIn), ContinuousReader::kDefaultPendingReads);
    sendNote(61);
    ASSERT_FALSE(deliveries.empty());
    EXPECT_EQ(deliveries.back().bytes[2], 61);

    // Declined: the readers stay stopped until the driver starts the pipe again.
    restart = FALSE;
    stall.skip = 0;
    bus.addFault(stall);  // the next read sent (after this delivery) stalls
    sendNote(62);
    sendNote(62);
    EXPECT_EQ(failures.size(), 2u);
    // readersFailed returned FALSE, so no read was sent again.
    EXPECT_EQ(pending(midiIn), 0u);
    std::size_t delivered = deliveries.size();
    sendNote(63);
    EXPECT_EQ(deliveries.size(), delivered);
    // The driver's own recovery: the stop cancels what is left, the reset clears the halt, and the
    // start sends reads again.
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(midiIn), WdfIoTargetCancelSentIo);
    ASSERT_EQ(WdfUsbTargetPipeResetSynchronously(midiIn, WDF_NO_HANDLE, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(midiIn)), STATUS_SUCCESS);
    clock.advanceBy(kclock::kMillisecond);
    EXPECT_GT(deliveries.size(), delivered);
}

// A transfer length of 0, and more pending reads than kMaxPendingReads, are both refused as
// invalid parameters. An OUT pipe cannot take a reader, and a second reader on the same pipe is
// refused with STATUS_INVALID_DEVICE_STATE.
TEST_F(UsbReader, OnlyBulkAndInterruptInPipesTakeAReaderAndOnlyOne) {
    WDF_USB_CONTINUOUS_READER_CONFIG config;
    WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, readComplete, this, 0);
    EXPECT_EQ(WdfUsbTargetPipeConfigContinuousReader(midiIn, &config), STATUS_INVALID_PARAMETER);
    WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, readComplete, this, 512);
    config.NumPendingReads = ContinuousReader::kMaxPendingReads + 1;
    EXPECT_EQ(WdfUsbTargetPipeConfigContinuousReader(midiIn, &config), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(configureReader(midiOut, 512), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(configureReader(midiIn, 512), STATUS_SUCCESS);
    EXPECT_EQ(configureReader(midiIn, 512), STATUS_INVALID_DEVICE_STATE);
}

}  // namespace
}  // namespace hv::wdf::test
