// One transfer as the host controller carries it: what the submitter asks for, and the results
// the bus writes back before it calls the completion.
#pragma once

#include <usb/fault.h>
#include <usb/usb.h>

#include <kclock/clock.h>

#include <cstdint>
#include <functional>

namespace hv::usb {

// Absolute microframe count since the bus started (not the 32-bit frame number).
using Microframe = std::int64_t;

constexpr kclock::Nanos kMicroframeNanos = 125 * kclock::kMicrosecond;
constexpr kclock::Nanos kFrameNanos = kclock::kMillisecond;
constexpr int kMicroframesPerFrame = 8;
// More packets than this in one isochronous request are refused.
constexpr std::uint32_t kMaxIsoPackets = 1024;

enum class EndpointType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct Transfer {
    // --- Set by the submitter --------------------------------------------------------------
    // Endpoint address with its direction bit; 0x00 or 0x80 is the default control pipe, whose
    // direction comes from the setup packet.
    std::uint8_t endpoint = 0;
    USB_DEFAULT_PIPE_SETUP_PACKET setup{};  // control transfers only
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;  // OUT: bytes to send; IN: room in buffer

    // Isochronous only: the packet descriptors (offsets set by the submitter; for OUT the
    // lengths too) and either a start frame or "as soon as possible".
    USBD_ISO_PACKET_DESCRIPTOR* packets = nullptr;
    std::uint32_t packetCount = 0;
    std::uint32_t startFrame = 0;
    bool asap = false;

    // Completes the transfer with USBD_STATUS_CANCELED and timedOut set when it is still
    // pending after this long; 0 waits for ever.
    kclock::Nanos timeout = 0;

    // Called exactly once, never under a bus lock, on the clock's thread for scheduled
    // completions and on the caller's thread for cancellations. The transfer must stay alive
    // until it has returned; the bus does not touch it afterwards.
    std::function<void(Transfer&)> onComplete;
    void* context = nullptr;

    // --- Results ---------------------------------------------------------------------------
    USBD_STATUS status = USBD_STATUS_PENDING;
    std::uint32_t actualLength = 0;  // bytes moved (isochronous: sum of packet lengths)
    std::uint32_t errorCount = 0;    // isochronous packets that failed
    bool timedOut = false;

    // --- Owned by the bus while the transfer is pending ------------------------------------
    struct Schedule {
        std::uint64_t id = 0;
        std::uint8_t address = 0;
        EndpointType type = EndpointType::Control;
        Microframe firstMicroframe = 0;  // isochronous: microframe of packet 0
        std::uint32_t interval = 1;      // isochronous: microframes between packets
        std::uint32_t nextPacket = 0;    // isochronous: packets already serviced
        Microframe serviceAt = 0;        // control, bulk, interrupt: earliest service
        bool serviced = false;           // data phase done; waiting to complete
        bool waitingForWake = false;     // NAKed: retried after the device wakes the bus
        kclock::Nanos completeAt = 0;    // when serviced: the completion time
        kclock::TimerId timeoutTimer = 0;
        Fault fault;  // the injected fault hitting this transfer, if any
        std::uint64_t submitSequence = 0;
    } schedule;

    bool isIn() const {
        if ((endpoint & USB_ENDPOINT_ADDRESS_MASK) == 0) return (setup.bmRequestType & 0x80) != 0;
        return (endpoint & USB_ENDPOINT_DIRECTION_MASK) != 0;
    }
};

// Short text for logs: "USBD_STATUS_STALL_PID" and so on.
const char* usbdStatusName(USBD_STATUS status);

}  // namespace hv::usb
