// Device arrival and removal. The library owns one hidden top-level window per process, created
// on the thread that starts the library; the system's device-change broadcasts reach it there,
// and it passes them to the registered listeners, in order, on that thread.
#pragma once

#include <cstdint>
#include <string>

#include <win32/windows.h>

namespace HV::GP {

class DeviceNotificationListener {
public:
    // A device of any kind arrived (removed false) or went (removed true).
    virtual void onDeviceChange(bool removed) = 0;
    // A device interface arrived or went; the broadcast names its class and path.
    virtual void onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* broadcast) = 0;
    // A volume arrived or went; `drive` is its letter as a one-character text.
    virtual void onVolumeChange(bool removed, const char16_t* drive) = 0;

protected:
    ~DeviceNotificationListener() = default;
};

// The library's own listener, which keeps the volume list current, and the listener list.
class DeviceNotificationHelper : public DeviceNotificationListener {
public:
    void onDeviceChange(bool removed) override;
    void onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* broadcast) override;
    void onVolumeChange(bool removed, const char16_t* drive) override;

    // Only while device notifications run; from any thread, also from inside a listener call.
    // A listener may be added more than once; removal takes its first entry and ignores a
    // listener that is not in the list.
    static void addListener(DeviceNotificationListener* listener);
    static void removeListener(DeviceNotificationListener* listener);

    static DeviceNotificationHelper& instance();
};

namespace DETAIL {

// Started and stopped by the library start and shutdown. Start answers true when running; it
// throws std::bad_alloc when the lock pool cannot grow.
bool startDeviceNotifications();
void stopDeviceNotifications();
bool deviceNotificationsRunning();

// What the window is made of, for inspection.
std::u16string deviceNotificationClassName();
std::u16string deviceNotificationWindowName(std::uint32_t applicationCode);
HWND deviceNotificationWindow();
std::size_t deviceNotificationListenerCount();

// The window procedure.
LRESULT CALLBACK deviceNotificationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace DETAIL

}  // namespace HV::GP
