#include <gp/device_notification.h>

#include <gp/critical_section.h>
#include <gp/init.h>

#include "library_seams.h"

#include <cstdio>
#include <vector>

namespace HV::GP {

namespace {

// The class name carries the address of a variable of this copy of the library, so that two
// modules that each hold the library register two classes.
const int gClassNameAnchor = 0;

struct State {
    CriticalSection lock;
    std::vector<DeviceNotificationListener*> listeners;
    std::u16string className;
    HWND window = nullptr;
    ATOM classAtom = 0;
    HDEVNOTIFY registration = nullptr;
    bool started = false;
};

State gState;

// A dispatch in progress: the index of the listener being called and whether that entry has been
// removed meanwhile. Removals adjust every cursor, so the listener that moves into a removed
// entry's place is still visited, whoever removes whom (dispatches nest when a listener runs a
// modal loop). Guarded by the list lock.
struct Cursor {
    std::size_t index;
    bool currentRemoved;
};
std::vector<Cursor*> gCursors;

class ListLock {
public:
    ListLock() { gState.lock.enter(); }
    ~ListLock() { gState.lock.leave(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

class CursorScope {
public:
    CursorScope() { gCursors.push_back(&cursor); }
    ~CursorScope() { std::erase(gCursors, &cursor); }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;

    Cursor cursor{0, false};
};

// Calls `first` on every listener and, when it did not remove itself, `second` as well.
template <class First, class Second>
void dispatch(First first, Second second) {
    if (!gState.started) return;
    ListLock lock;
    CursorScope scope;
    Cursor& at = scope.cursor;
    for (at.index = 0; at.index < gState.listeners.size(); ++at.index) {
        at.currentRemoved = false;
        DeviceNotificationListener* listener = gState.listeners[at.index];
        first(listener);
        // A removed entry's successor stands at index + 1 after the cursor's fix-up.
        if (!at.currentRemoved && at.index < gState.listeners.size()) second(listener);
    }
}

void dispatchDeviceChange(bool removed) {
    dispatch([&](DeviceNotificationListener* l) { l->onDeviceChange(removed); },
             [](DeviceNotificationListener*) {});
}

void dispatchInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* broadcast) {
    dispatch([&](DeviceNotificationListener* l) { l->onDeviceChange(removed); },
             [&](DeviceNotificationListener* l) { l->onDeviceInterfaceChange(removed, broadcast); });
}

void dispatchVolumeChange(bool removed, DWORD unitMask) {
    for (int bit = 0; bit < 32; ++bit) {
        if ((unitMask & (DWORD{1} << bit)) == 0) continue;
        const char16_t drive[2] = {static_cast<char16_t>(u'A' + bit), 0};
        dispatch([&](DeviceNotificationListener* l) { l->onVolumeChange(removed, drive); },
                 [](DeviceNotificationListener*) {});
    }
}

void handleDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const bool removed = event == DBT_DEVICEREMOVECOMPLETE;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // A broadcast comes from another process: read no field its stated size does not cover.
    if (header == nullptr || header->dbch_size < sizeof(DEV_BROADCAST_HDR)) {
        dispatchDeviceChange(removed);
        return;
    }
    switch (header->dbch_devicetype) {
        case DBT_DEVTYP_VOLUME:
            if (header->dbch_size >= sizeof(DEV_BROADCAST_VOLUME)) {
                dispatchVolumeChange(removed,
                                     reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask);
            }
            break;
        case DBT_DEVTYP_DEVICEINTERFACE:
            if (header->dbch_size >= offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
                dispatchInterfaceChange(removed,
                                        reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header));
            } else {
                dispatchDeviceChange(removed);
            }
            break;
        default:
            dispatchDeviceChange(removed);
            break;
    }
}

void undoStart() {
    if (gState.registration != nullptr) {
        UnregisterDeviceNotification(gState.registration);
        gState.registration = nullptr;
    }
    if (gState.window != nullptr) {
        DestroyWindow(gState.window);
        gState.window = nullptr;
    }
    if (gState.classAtom != 0) {
        UnregisterClassW(gState.className.c_str(), nullptr);
        gState.classAtom = 0;
    }
    gState.lock.destroy();
    gState.listeners.clear();
}

}  // namespace

void DeviceNotificationHelper::onDeviceChange(bool) {}

void DeviceNotificationHelper::onDeviceInterfaceChange(bool, const DEV_BROADCAST_DEVICEINTERFACE_W*) {}

void DeviceNotificationHelper::onVolumeChange(bool removed, const char16_t* drive) {
    if (drive == nullptr || drive[0] == 0) return;
    const std::u16string name = std::u16string(1, drive[0]) + u":";
    if (removed)
        DETAIL::volumeRemoved(name);
    else
        DETAIL::volumeArrived(name);
}

void DeviceNotificationHelper::addListener(DeviceNotificationListener* listener) {
    if (!gState.lock.created()) return;
    ListLock lock;
    gState.listeners.push_back(listener);
}

void DeviceNotificationHelper::removeListener(DeviceNotificationListener* listener) {
    if (!gState.lock.created()) return;
    ListLock lock;
    auto& list = gState.listeners;
    for (std::size_t r = 0; r < list.size(); ++r) {
        if (list[r] != listener) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(r));
        for (Cursor* cursor : gCursors) {
            if (r == cursor->index && !cursor->currentRemoved) {
                cursor->currentRemoved = true;
                --cursor->index;  // wraps below zero; the loop's ++ brings it back to r
            } else if (r <= cursor->index) {
                --cursor->index;
            }
        }
        return;
    }
}

DeviceNotificationHelper& DeviceNotificationHelper::instance() {
    static DeviceNotificationHelper helper;
    return helper;
}

namespace DETAIL {

std::u16string deviceNotificationClassName() {
    char text[64];
    std::snprintf(text, sizeof text, "HVDeviceNotificationWndClass%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&gClassNameAnchor)));
    std::u16string name;
    for (const char* c = text; *c != '\0'; ++c) name.push_back(static_cast<char16_t>(*c));
    return name;
}

std::u16string deviceNotificationWindowName(std::uint32_t applicationCode) {
    std::u16string name = u"HV-";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<std::uint8_t>(applicationCode >> shift);
        name.push_back(byte < 32 ? u'?' : static_cast<char16_t>(byte));
    }
    return name + u"-DeviceNotificationWindow";
}

HWND deviceNotificationWindow() {
    return gState.window;
}

std::size_t deviceNotificationListenerCount() {
    if (!gState.lock.created()) return 0;
    ListLock lock;
    return gState.listeners.size();
}

bool deviceNotificationsRunning() {
    return gState.started;
}

bool startDeviceNotifications() {
    if (gState.started) return true;
    gState.lock.create();  // a pool that cannot grow throws to the library start
    gState.className = deviceNotificationClassName();

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = deviceNotificationWindowProc;
    windowClass.lpszClassName = gState.className.c_str();
    gState.classAtom = RegisterClassW(&windowClass);
    if (gState.classAtom == 0) {
        undoStart();
        return false;
    }
    const std::u16string windowName = deviceNotificationWindowName(applicationCode());
    gState.window = CreateWindowExW(0, gState.className.c_str(), windowName.c_str(), 0, 0, 0, 1, 1, nullptr,
                                    nullptr, nullptr, nullptr);
    if (gState.window == nullptr) {
        undoStart();
        return false;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = 32;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    gState.registration = RegisterDeviceNotificationW(
        gState.window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    if (gState.registration == nullptr) {
        undoStart();
        return false;
    }
    gState.started = true;
    return true;
}

void stopDeviceNotifications() {
    if (!gState.started) return;
    gState.started = false;
    undoStart();
}

LRESULT CALLBACK deviceNotificationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) handleDeviceChange(wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace DETAIL

}  // namespace HV::GP
