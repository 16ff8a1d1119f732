// One audio interface as a user-mode program sees it: at most one open device object, the filter
// that describes the interface, the discovery that watches for it, and the owner's change
// callback, run whenever an arrival opens the device or a removal closes it. An interface whose
// driver host has no room for the arrival check (a busy host, not a missing device) is kept and
// checked again: after a short back-off at its arrival, and at each retryBusy of the owner.
//
// Start, stop, arrivals and removals run on the owner's thread (the one that started the
// foundation library); requests through the device object may come from any thread.
#pragma once

#include <hwa/usb_device.h>
#include <hwa/usb_device_factory.h>
#include <hwa/usb_device_filter.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace HV::HWA2 {

class AudioDevice {
public:
    using ChangeCallback = std::function<void()>;

    // Checks of an arriving interface while its host has no room, and the pause before the second
    // (doubled before each further one).
    static constexpr int kBusyChecks = 4;
    static constexpr std::uint32_t kBusyBackOffMs = 20;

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
    // An interface was found, but its host refused the check for want of room; the device is
    // closed until a retry gets through.
    bool isBusy() const { return busy_.load(std::memory_order_acquire); }
    // Checks the busy interface once more (the owner's poll is the back-off); returns whether the
    // device is open now. The change callback is not run: the caller has the answer.
    bool retryBusy();
    // Only while a device object exists.
    const USBDeviceInfo& deviceInfo() const { return device_->info(); }
    USBDevice* device() const { return device_.get(); }
    const USBDeviceFilter& filter() const { return filter_; }

    // The factory's callbacks.
    void onArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);
    void onRemoval(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);

private:
    enum class Check { kAccepted, kBusy, kRefused };
    // Opens the interface and asks for its channel counts, which only this system's driver
    // answers; anything but acceptance leaves the device closed.
    Check check(const std::u16string& path);
    void setBusy(const std::u16string& path);

    std::unique_ptr<USBDevice> device_;
    USBDeviceFilter filter_;
    USBDeviceFactory factory_;
    ChangeCallback changed_;
    // The interface of the last busy check; empty when none waits.
    std::u16string busyPath_;
    std::atomic<bool> busy_{false};
};

}  // namespace HV::HWA2
