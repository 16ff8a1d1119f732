// One audio interface as a user-mode program sees it: at most one open device object, the filter
// that describes the interface, the discovery that watches for it, and the owner's change
// callback, run whenever an arrival opens the device or a removal closes it.
//
// Start, stop, arrivals and removals run on the owner's thread (the one that started the
// foundation library); requests through the device object may come from any thread.
#pragma once

#include <hwa/usb_device.h>
#include <hwa/usb_device_factory.h>
#include <hwa/usb_device_filter.h>

#include <functional>
#include <memory>

namespace HV::HWA2 {

class AudioDevice {
public:
    using ChangeCallback = std::function<void()>;

    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Copies the filter and makes the device object of its kind; true when one was made. Called
    // once, before start.
    bool setFilter(const USBDeviceFilter& filter);

    // Starts discovery; an interface already present is opened (and the callback run) before
    // this returns. Returns whether the device is open.
    bool start(ChangeCallback changed);
    // Stops discovery and closes the device, without the callback.
    void stop();

    bool isConnected() const { return device_ != nullptr && device_->isOpen(); }
    // Only while a device object exists.
    const USBDeviceInfo& deviceInfo() const { return device_->info(); }
    USBDevice* device() const { return device_.get(); }
    const USBDeviceFilter& filter() const { return filter_; }

    // The factory's callbacks.
    void onArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);
    void onRemoval(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);

private:
    std::unique_ptr<USBDevice> device_;
    USBDeviceFilter filter_;
    USBDeviceFactory factory_;
    ChangeCallback changed_;
};

}  // namespace HV::HWA2
