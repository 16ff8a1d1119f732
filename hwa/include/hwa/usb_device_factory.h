// Discovery: finds the present device interfaces that match a filter, and follows their arrival
// and removal through the foundation library's device-change broadcasts. Accepted arrivals and
// their removals go to two callbacks. Not thread-safe: start, stop and the broadcasts run on the
// owner's thread (the one that started the foundation library).
#pragma once

#include <hwa/usb_device_filter.h>

#include <functional>
#include <memory>
#include <string>

namespace HV::HWA2 {

// A found interface: its device path, lower-cased.
struct USBDeviceOSHandle {
    std::u16string path;
};

class USBDeviceFactory {
public:
    class OSImpl;
    using Callback = std::function<void(const USBDeviceOSHandle&, const USBDeviceFilter&)>;

    USBDeviceFactory();
    virtual ~USBDeviceFactory();
    USBDeviceFactory(const USBDeviceFactory&) = delete;
    USBDeviceFactory& operator=(const USBDeviceFactory&) = delete;

    // Either may be empty.
    void setCallbacks(Callback arrival, Callback removal);

    // Enumerates the present interfaces of the filter's class, reporting accepted ones at once,
    // and with `registerForChanges` follows later arrivals and removals. False when the system
    // cannot list the class.
    bool start(const USBDeviceFilter& filter, bool registerForChanges);
    // Forgets the paths seen and stops following changes.
    void stop();

    bool started() const { return started_; }

    // The broadcast entry points (called by the listener), public for tests that feed paths.
    void onArrival(const char16_t* path);
    void onRemoval(const char16_t* path);

private:
    friend class OSImpl;
    std::unique_ptr<OSImpl> osImpl_;
    bool started_ = false;
    Callback arrival_;
    Callback removal_;
};

}  // namespace HV::HWA2
