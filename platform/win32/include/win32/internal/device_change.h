// Where device-change broadcasts enter the window machinery. While any window is registered for
// device notifications, the driver hosts' arrival and removal broadcasts come in through the
// first; tests may call both from any thread.
#pragma once

#include <win32/wintypes.h>

#include <string_view>

namespace hv::win32 {

enum class DeviceChange { Arrival, RemoveComplete };

// Every window registered (RegisterDeviceNotificationW) for this interface class, or for all
// classes, gets WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and a
// DEV_BROADCAST_DEVICEINTERFACE_W record, on the window's own thread; the record is freed when
// the window procedure returns.
void broadcastDeviceInterfaceChange(DeviceChange change, const GUID& interfaceClass,
                                    std::u16string_view devicePath);

// Every top-level window of this process (not message-only windows) gets WM_DEVICECHANGE with a
// DEV_BROADCAST_VOLUME record for the drives in the unit mask, as Windows sends it unasked.
void broadcastVolumeChange(DeviceChange change, DWORD unitMask, WORD flags = 0);

}  // namespace hv::win32
