// The device side of the bus: what a simulated device's firmware answers to each transaction.
#pragma once

#include <usb/transfer.h>
#include <usb/usb.h>

#include <kclock/clock.h>

#include <cstdint>
#include <memory>
#include <span>

namespace hv::usb {

enum class Handshake : std::uint8_t { Ack, Nak, Stall };

struct ControlResult {
    Handshake handshake = Handshake::Ack;
    std::uint32_t length = 0;  // IN: bytes written into the data stage
};

class Function;

// The bus as a device sees it while attached. Safe to call from inside any Function callback
// and from other threads.
class Port {
public:
    virtual ~Port() = default;
    // The microframe the bus is in now.
    virtual Microframe currentMicroframe() const = 0;
    // The device has data to send or room to receive: NAKed transfers are tried again.
    virtual void wake() = 0;
    // The device drops off the bus (its pending transfers end with USBD_STATUS_DEVICE_GONE) and,
    // when comeBackAs is given, is plugged in again as that device after the delay.
    virtual void leaveBus(kclock::Nanos comeBackAfter, std::shared_ptr<Function> comeBackAs) = 0;
};

// Every callback runs with the bus's lock held: a Function must not call into the Bus itself
// (only into its Port) and must not block.
class Function {
public:
    virtual ~Function() = default;

    virtual void attached(Port* port) { (void)port; }
    virtual void detached() {}

    // A control transfer on the default pipe. For IN requests `in` has room for wLength bytes.
    // Nak leaves the transfer unanswered.
    virtual ControlResult control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                  std::span<const std::uint8_t> out, std::span<std::uint8_t> in) = 0;

    // True while the device has work of its own in progress (playing out a buffer, say): the bus
    // then keeps running its microframes, once a frame, although no transfer is pending.
    virtual bool busy() const { return false; }

    // The bus has reached microframe m (called in increasing order before the transactions
    // of m); the device runs its clocks up to it.
    virtual void advanceTo(Microframe m) { (void)m; }

    // Isochronous transactions of one microframe. isoIn returns the bytes written.
    virtual std::uint32_t isoIn(std::uint8_t endpoint, Microframe m, std::span<std::uint8_t> packet) {
        (void)endpoint, (void)m, (void)packet;
        return 0;
    }
    virtual void isoOut(std::uint8_t endpoint, Microframe m, std::span<const std::uint8_t> packet) {
        (void)endpoint, (void)m, (void)packet;
    }

    // Bulk and interrupt transactions. bulkIn writes at most buffer.size() bytes and sets length.
    virtual Handshake bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, std::uint32_t& length) {
        (void)endpoint, (void)buffer;
        length = 0;
        return Handshake::Stall;
    }
    virtual Handshake bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
        (void)endpoint, (void)data;
        return Handshake::Stall;
    }
};

}  // namespace hv::usb
