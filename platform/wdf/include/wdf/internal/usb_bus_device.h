// A device on the simulated USB bus as PnP presents it to the framework: its bus and address,
// its instance id "USB\VID_xxxx&PID_xxxx\<serial>", and whether it is still on the bus. The
// framework's USB target device sends everything through it.
#pragma once

#include <wdf/internal/bus_device.h>

#include <usb/bus.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace hv::wdf {

class UsbBusDevice : public BusDevice {
public:
    // The bus must run on the kernel clock and outlive this object.
    UsbBusDevice(usb::Bus& bus, std::uint8_t address);
    ~UsbBusDevice() override;
    UsbBusDevice(const UsbBusDevice&) = delete;
    UsbBusDevice& operator=(const UsbBusDevice&) = delete;

    usb::Bus& bus() const { return bus_; }
    std::uint8_t address() const { return address_; }
    // False once the device has left the bus (unplugged, or dropped off by itself). Its address
    // may then belong to another device, so nothing is sent to it any more.
    bool connected() const { return connected_->load(std::memory_order_acquire); }
    // The device descriptor the hub read at enumeration.
    const USB_DEVICE_DESCRIPTOR& deviceDescriptor() const { return descriptor_; }

    // Read once from the device (its serial-number string). A device without a usable serial
    // number gets an id of its port, as the system gives it.
    std::u16string instanceId() const override;
    std::string describe() const override;
    // PnP removes the device (`unplug`): it is taken off the bus.
    void onUnplugged() override;
    // Whether the removal came from PnP rather than from the device or the bus.
    bool unpluggedByPnp() const { return unpluggedByPnp_.load(std::memory_order_acquire); }

    // A control transfer on the default pipe, waited for on the kernel clock (passive level).
    USBD_STATUS controlSync(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, void* data, std::uint32_t length,
                            std::uint32_t* moved, kclock::Nanos timeout) const;

private:
    usb::Bus& bus_;
    std::uint8_t address_;
    USB_DEVICE_DESCRIPTOR descriptor_{};
    std::shared_ptr<std::atomic<bool>> connected_;
    std::atomic<bool> unpluggedByPnp_{false};
    int observer_ = 0;
    mutable std::mutex lock_;
    mutable std::optional<std::u16string> instanceId_;
};

// The serial-number text as an instance id may carry it, or nullopt when the text has characters
// an id cannot hold (controls, separators, non-ASCII) or is empty.
std::optional<std::u16string> instanceIdSerial(const std::u16string& serial);

}  // namespace hv::wdf
