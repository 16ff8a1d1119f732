// The asynchronous-event registry and its message-only window.
#include <uia/async_event.h>

#include <gp/critical_section.h>

#include <win32/windows.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <new>
#include <string>

#include "library_parts.h"

namespace HV::UIA {
namespace {

struct Registry {
    std::map<std::uint32_t, EventTarget*> targets;
    std::uint32_t lastId = 0;
    HV::GP::CriticalSection lock;
    std::atomic<HWND> window{nullptr};
    std::u16string className;
};

// Never destroyed: targets may unregister from static destructors after the layer stopped. It
// lives in the module's own storage, not on the heap, so a host that unloads the module loses
// nothing with it.
Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* r = new (storage) Registry;
    return *r;
}

// Holds the registry while the target runs (see the header).
void dispatch(std::uint32_t code, std::uint32_t id) {
    Registry& r = registry();
    HV::GP::CriticalSection::Lock lock(r.lock);
    auto found = r.targets.find(id);
    if (found != r.targets.end()) found->second->processEvent(code, nullptr, 0);
}

LRESULT CALLBACK asyncEventWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND) return DefWindowProcW(hwnd, message, wParam, lParam);
    dispatch(static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam));
    return 1;
}

std::u16string formatClassName(const Registry& r) {
    char narrow[257];
    std::snprintf(narrow, sizeof narrow, "HVAsyncEventTargetWndClass%p", static_cast<const void*>(&r));
    return std::u16string(narrow, narrow + std::char_traits<char>::length(narrow));
}

}  // namespace

bool createAsyncEventWindow() {
    Registry& r = registry();
    if (!r.lock.create()) return false;
    if (r.window.load()) return true;
    r.className = formatClassName(r);
    WNDCLASSW wc{};
    wc.lpfnWndProc = asyncEventWindowProc;
    wc.lpszClassName = r.className.c_str();
    RegisterClassW(&wc);
    r.window.store(CreateWindowExW(0, r.className.c_str(), u"AsyncEventTargetWindow", 0, 0, 0, 1, 1,
                                   HWND_MESSAGE, nullptr, nullptr, nullptr));
    return true;
}

void destroyAsyncEventWindow() {
    Registry& r = registry();
    if (HWND window = r.window.exchange(nullptr)) DestroyWindow(window);
    if (!r.className.empty()) {
        UnregisterClassW(r.className.c_str(), nullptr);
        std::u16string().swap(r.className);  // gives the text's memory back, not only its length
    }
    r.lock.destroy();
}

std::uint32_t registerAsyncEventTarget(EventTarget* target) {
    Registry& r = registry();
    if (!r.lock.created()) return 0;
    HV::GP::CriticalSection::Lock lock(r.lock);
    const std::uint32_t id = ++r.lastId;
    r.targets[id] = target;
    return id;
}

void unregisterAsyncEventTarget(std::uint32_t id) {
    Registry& r = registry();
    // Without the lock there is no window either, so no delivery can be running.
    if (!r.lock.created()) {
        r.targets.erase(id);
        return;
    }
    HV::GP::CriticalSection::Lock lock(r.lock);
    r.targets.erase(id);
}

bool postAsyncEvent(std::uint32_t id, std::uint32_t code) {
    // A null window would make this a thread message to the caller, which nothing delivers.
    HWND window = registry().window.load();
    if (!window) return false;
    return PostMessageW(window, WM_COMMAND, code, static_cast<LPARAM>(id)) != FALSE;
}

}  // namespace HV::UIA
