// The simulated USB 2.0 high-speed bus: 1 ms frames of eight 125 us microframes on the kernel
// clock, devices plugged into it, and the host controller's scheduling of control, bulk,
// interrupt and isochronous transfers.
//
// Scheduling rules:
// - A control, bulk or interrupt transfer is carried in the microframe after it is submitted and
//   completes at the end of that microframe; a device that NAKs keeps it pending until the
//   device wakes the bus. The default pipe carries one control transfer at a time.
// - An isochronous transfer moves one packet per polling interval (every microframe for
//   bInterval 1, else every 2^(bInterval-1) microframes) from microframe 0 of its start frame,
//   or as soon as possible: right after the previous transfer of its endpoint, at the earliest
//   in the next frame. A start frame at or before the current frame, or USBD_ISO_START_FRAME_RANGE
//   frames or more ahead, fails with USBD_STATUS_BAD_START_FRAME. An OUT transfer whose packet
//   lengths do not add up to its length, or a packet longer than the endpoint's maximum, fails
//   with USBD_STATUS_INVALID_PARAMETER; so does a high-speed request that does not fill whole
//   frames. A packet whose microframe an earlier transfer of the endpoint already used is not
//   sent (USBD_STATUS_ISO_NOT_ACCESSED_LATE).
// - Each endpoint completes its transfers in submission order, each at the end of its last
//   microframe at the earliest. Transfers refused at submission complete at once, ahead of that
//   order, as a host controller driver refuses them.
// - The real clock wakes the bus at frame boundaries; the virtual clock at the exact microframe.
#pragma once

#include <usb/configuration.h>
#include <usb/fault.h>
#include <usb/function.h>
#include <usb/transfer.h>

#include <kclock/clock.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv::usb {

class Bus {
public:
    struct Options {
        std::uint16_t busNumber = 1;
        std::uint32_t firstFrame = 0;  // frame number at the bus's start (tests of wrap-around)
    };

    explicit Bus(kclock::Clock& clock);
    Bus(kclock::Clock& clock, Options options);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    kclock::Clock& clock() const;
    std::uint16_t busNumber() const;

    // --- Devices -------------------------------------------------------------------------------
    // Plugs a device in and enumerates it as a hub driver does (address, device descriptor,
    // configuration descriptor). Returns its address, or 0 when it did not answer.
    std::uint8_t attach(std::shared_ptr<Function> function);
    // Unplugs: pending transfers complete with USBD_STATUS_DEVICE_GONE.
    void detach(std::uint8_t address);
    std::vector<std::uint8_t> addresses() const;
    std::shared_ptr<Function> function(std::uint8_t address) const;

    // Called on attach (true) and detach (false), outside the bus's lock, on the thread that
    // attached or detached (the clock's thread when the device left the bus by itself).
    using Observer = std::function<void(std::uint8_t address, bool attached)>;
    int addObserver(Observer observer);
    void removeObserver(int id);

    // What the host learnt at enumeration and from the standard requests that passed since.
    std::optional<USB_DEVICE_DESCRIPTOR> deviceDescriptor(std::uint8_t address) const;
    std::vector<std::uint8_t> configurationDescriptor(std::uint8_t address) const;
    std::uint8_t configurationValue(std::uint8_t address) const;  // 0: not configured
    std::optional<std::uint8_t> alternateSetting(std::uint8_t address, std::uint8_t interface) const;
    // An endpoint of the selected configuration and alternate settings.
    std::optional<EndpointInfo> endpoint(std::uint8_t address, std::uint8_t endpointAddress) const;

    // --- Time ----------------------------------------------------------------------------------
    std::uint32_t currentFrame() const;
    Microframe currentMicroframe() const;
    // Clock time at which microframe m begins.
    kclock::Nanos timeOfMicroframe(Microframe m) const;

    // --- Transfers -----------------------------------------------------------------------------
    // Hands a transfer to the host controller. It always completes through its onComplete.
    void submit(std::uint8_t address, Transfer& transfer);
    // Completes a pending transfer with USBD_STATUS_CANCELED on the calling thread; false when
    // it had already completed (or its completion is being delivered).
    bool cancel(Transfer& transfer);
    // Cancels every pending transfer of an endpoint and returns once every completion of that
    // endpoint has returned (except one running on the calling thread).
    void abortEndpoint(std::uint8_t address, std::uint8_t endpointAddress);
    // Clears a halted endpoint; for bulk and interrupt endpoints the device is sent
    // CLEAR_FEATURE(ENDPOINT_HALT) too.
    USBD_STATUS resetEndpoint(std::uint8_t address, std::uint8_t endpointAddress);
    // Transfers submitted and not yet completed, for tests.
    std::size_t pendingTransfers() const;

    // --- Faults --------------------------------------------------------------------------------
    int addFault(const Fault& fault);
    void removeFault(int id);
    void clearFaults();
    std::uint32_t faultHits(int id) const;

    // --- Capture -------------------------------------------------------------------------------
    bool startCapture(const std::string& path);
    void stopCapture();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace hv::usb
