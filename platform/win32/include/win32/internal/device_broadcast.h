// The driver host's broadcasts of device-interface arrival and removal, as a process receives them.
// The window layer turns them into WM_DEVICECHANGE (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE).
#pragma once

#include <win32/wintypes.h>

#include <cstdint>
#include <functional>
#include <string>

namespace hv::win32 {

struct DeviceInterfaceBroadcast {
    bool arrival = false;       // false: the interface was removed
    GUID interfaceClass{};      // the interface class the driver registered
    std::u16string devicePath;  // as SetupDiGetDeviceInterfaceDetailW gives it: "\\?\usb#vid_...#{guid}"
};

using DeviceBroadcastCallback = std::function<void(const DeviceInterfaceBroadcast&)>;

// Subscribes to the broadcasts of every driver host on this machine ($HV_ROOT). Callbacks run on
// the process's device I/O thread, one at a time, in the order the host published the changes;
// a callback should hand the broadcast on (post it to a window) rather than block. Interfaces that
// already exist when the subscription starts are not reported. Returns an id, never 0.
std::uint64_t subscribeDeviceBroadcasts(DeviceBroadcastCallback callback);

// Ends a subscription. On return its callback is not running (unless this is called from inside
// that callback) and will not run again. Unknown ids are ignored.
void unsubscribeDeviceBroadcasts(std::uint64_t id);

}  // namespace hv::win32
