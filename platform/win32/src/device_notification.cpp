// RegisterDeviceNotificationW and the WM_DEVICECHANGE broadcasts it subscribes a window to.
// A broadcast is sent (not posted) to each window on its own thread, as the system sends it,
// and its record lives exactly until the window procedure returns.
#include "window_state.h"

#include <win32/dbt.h>
#include <win32/internal/device_broadcast.h>
#include <win32/internal/device_change.h>
#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hv::win32::user {
namespace {

struct Registration {
    HDEVNOTIFY handle;
    HWND hwnd;
    bool allClasses;
    GUID interfaceClass;
};

struct Registrations {
    std::vector<Registration> list;
    std::uintptr_t nextHandle = 0x5D000;
};

Registrations& registrations() {
    static auto* r = new Registrations;
    return *r;
}

// The subscription to the driver hosts' broadcasts runs while any window is registered.
struct Subscription {
    std::mutex lock;  // never held with the window lock
    std::uint64_t id = 0;
};

Subscription& subscription() {
    static auto* s = new Subscription;
    return *s;
}

void updateSubscription() {
    bool wanted;
    {
        Guard guard(stateLock());
        wanted = !registrations().list.empty();
    }
    auto& s = subscription();
    std::lock_guard guard(s.lock);
    if (wanted && !s.id) {
        s.id = subscribeDeviceBroadcasts([](const DeviceInterfaceBroadcast& b) {
            broadcastDeviceInterfaceChange(b.arrival ? DeviceChange::Arrival : DeviceChange::RemoveComplete,
                                           b.interfaceClass, b.devicePath);
        });
    } else if (!wanted && s.id) {
        unsubscribeDeviceBroadcasts(s.id);
        s.id = 0;
    }
}

std::shared_ptr<void> allocateRecord(size_t size) {
    void* block = std::calloc(1, size);
    if (!block) return nullptr;
    return std::shared_ptr<void>(block, [](void* p) { std::free(p); });
}

void sendBroadcast(const std::shared_ptr<Window>& window, WPARAM event, std::shared_ptr<void> record) {
    auto sent = makeSentMessage(SentMessage::Kind::Notify, window->hwnd, WM_DEVICECHANGE, event,
                                reinterpret_cast<LPARAM>(record.get()));
    sent->payload = std::move(record);
    deliverToQueue(window->queue, sent, INFINITE);
}

WPARAM eventOf(DeviceChange change) {
    return change == DeviceChange::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
}

}  // namespace
}  // namespace hv::win32::user

namespace hv::win32 {

void broadcastDeviceInterfaceChange(DeviceChange change, const GUID& interfaceClass,
                                    std::u16string_view devicePath) {
    std::vector<std::shared_ptr<user::Window>> targets;
    {
        user::Guard guard(user::stateLock());
        for (const auto& r : user::registrations().list) {
            if (!r.allClasses && !(r.interfaceClass == interfaceClass)) continue;
            auto window = user::findWindowLocked(r.hwnd);
            if (window && std::find(targets.begin(), targets.end(), window) == targets.end())
                targets.push_back(window);
        }
    }
    const size_t size =
        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (devicePath.size() + 1) * sizeof(WCHAR);
    for (auto& window : targets) {
        auto record = user::allocateRecord(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)));
        if (!record) continue;
        auto* broadcast = static_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.get());
        broadcast->dbcc_size = static_cast<DWORD>(size);
        broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        broadcast->dbcc_classguid = interfaceClass;
        std::memcpy(broadcast->dbcc_name, devicePath.data(), devicePath.size() * sizeof(WCHAR));
        user::sendBroadcast(window, user::eventOf(change), std::move(record));
    }
}

void broadcastVolumeChange(DeviceChange change, DWORD unitMask, WORD flags) {
    std::vector<std::shared_ptr<user::Window>> targets;
    {
        user::Guard guard(user::stateLock());
        targets = user::topLevelWindowsLocked();
    }
    for (auto& window : targets) {
        auto record = user::allocateRecord(sizeof(DEV_BROADCAST_VOLUME));
        if (!record) continue;
        auto* volume = static_cast<DEV_BROADCAST_VOLUME*>(record.get());
        volume->dbcv_size = sizeof(DEV_BROADCAST_VOLUME);
        volume->dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume->dbcv_unitmask = unitMask;
        volume->dbcv_flags = flags;
        user::sendBroadcast(window, user::eventOf(change), std::move(record));
    }
}

}  // namespace hv::win32

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
    if (flags & ~static_cast<DWORD>(DEVICE_NOTIFY_SERVICE_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) {
        setLastErrorInternal(ERROR_INVALID_FLAGS);
        return nullptr;
    }
    if (flags & DEVICE_NOTIFY_SERVICE_HANDLE) {
        setLastErrorInternal(ERROR_NOT_SUPPORTED);  // there are no services here
        return nullptr;
    }
    auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
    if (!header || header->dbch_size < sizeof(DEV_BROADCAST_HDR)) {
        setLastErrorInternal(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) {
        setLastErrorInternal(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
        setLastErrorInternal(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto* interfaceFilter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    HDEVNOTIFY handle;
    {
        Guard guard(stateLock());
        HWND hwnd = static_cast<HWND>(recipient);
        if (!findWindowLocked(hwnd)) {
            setLastErrorInternal(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        auto& r = registrations();
        handle = reinterpret_cast<HDEVNOTIFY>(r.nextHandle);
        r.nextHandle += 8;
        r.list.push_back(Registration{handle, hwnd, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0,
                                      interfaceFilter->dbcc_classguid});
    }
    updateSubscription();
    return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    {
        Guard guard(stateLock());
        auto& list = registrations().list;
        auto it = std::find_if(list.begin(), list.end(),
                               [handle](const Registration& r) { return r.handle == handle; });
        if (!handle || it == list.end()) {
            setLastErrorInternal(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        list.erase(it);
    }
    updateSubscription();
    return TRUE;
}

}  // extern "C"
