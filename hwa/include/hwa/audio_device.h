// One audio interface as a user-mode program sees it: at most one open device object, the filter
// that describes the interface, the discovery that watches for it, and the owner's change
// callback, run whenever an arrival or a retry opens the device or a removal closes it.
//
// An interface the check cannot open is one of three: busy (its host has no room for the check
// now: the device is there and is checked again at each retryBusy of the owner), failed (its
// driver lacks resources of its own, which a retry does not mend: kept, and not asked again until
// it arrives again), or not this system's device (forgotten). Each interface keeps its own state
// until it is checked again or goes.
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
#include <map>
#include <memory>
#include <string>

namespace HV::HWA2 {

class AudioDevice {
public:
    using ChangeCallback = std::function<void()>;

    // Checks of a busy interface in waitWhileBusy, and the pause before the second (doubled before
    // each further one).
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
    // An interface was found, but its host refused the check for want of room; it is opened once a
    // retry gets through (another interface may be open meanwhile).
    bool isBusy() const { return busy_.load(std::memory_order_acquire); }
    // An interface was found, but its driver failed the check for want of its own resources, and
    // none is busy; it stays closed until it arrives again.
    bool isFailed() const { return failed_.load(std::memory_order_acquire); }
    // Checks each busy interface once more (the owner's poll is the back-off) and runs the change
    // callback when one opens, as an arrival does; returns whether the device is open now.
    bool retryBusy();
    // Checks a busy interface again after short pauses, up to kBusyChecks times in all; returns
    // whether the device is open. Only for a thread that may wait (a program's own, a driver's
    // set-up), never a window's: that one retries at its poll.
    bool waitWhileBusy();
    // Only while a device object exists.
    const USBDeviceInfo& deviceInfo() const { return device_->info(); }
    USBDevice* device() const { return device_.get(); }
    const USBDeviceFilter& filter() const { return filter_; }

    // The factory's callbacks.
    void onArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);
    void onRemoval(const USBDeviceOSHandle& handle, const USBDeviceFilter& filter);

private:
    enum class Check { kAccepted, kBusy, kFailed, kRefused };
    // Opens the interface and asks for its channel counts, which only this system's driver
    // answers; anything but acceptance leaves the device closed.
    Check check(const std::u16string& path);
    // What a check's refusal says of the interface.
    static Check refusal(std::uint32_t error, bool open);
    // Checks the interface and keeps what came of it; runs the change callback when it opened.
    bool checkAndNote(const std::u16string& path);
    // Keeps an interface's state, or forgets the interface (kAccepted, kRefused).
    void note(const std::u16string& path, Check state);

    std::unique_ptr<USBDevice> device_;
    USBDeviceFilter filter_;
    USBDeviceFactory factory_;
    ChangeCallback changed_;
    // Interfaces found and not opened, busy or failed (owner's thread), and their summary for
    // any thread.
    std::map<std::u16string, Check> unopened_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace HV::HWA2
