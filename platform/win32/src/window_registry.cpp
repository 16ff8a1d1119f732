// The process's table of windows and the meaning of a window handle.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include <unistd.h>

namespace hv::win32 {

void Surface::resize(int newWidth, int newHeight) {
    newWidth = std::max(newWidth, 0);
    newHeight = std::max(newHeight, 0);
    std::lock_guard guard(lock);
    if (newWidth == width && newHeight == height) return;
    std::vector<std::uint32_t> next(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight), 0);
    int keepW = std::min(width, newWidth);
    int keepH = std::min(height, newHeight);
    for (int y = 0; y < keepH; ++y) {
        std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * width, keepW,
                    next.begin() + static_cast<ptrdiff_t>(y) * newWidth);
    }
    pixels = std::move(next);
    width = newWidth;
    height = newHeight;
}

std::uint32_t Surface::pixel(int x, int y) const {
    std::lock_guard guard(lock);
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

std::shared_ptr<Surface> windowSurface(HWND hwnd) {
    user::Guard guard(user::stateLock());
    auto window = user::findWindowLocked(hwnd);
    return window ? window->surface : nullptr;
}

}  // namespace hv::win32

namespace hv::win32::user {
namespace {

struct Registry {
    std::unordered_map<std::uint64_t, std::shared_ptr<Window>> windows;
    std::vector<std::shared_ptr<Window>> topLevels;
    std::vector<std::shared_ptr<Window>> messageOnly;
    std::uint32_t nextSerial = 1;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: windows may outlive static destructors
    return *r;
}

std::uint64_t keyOf(HWND hwnd) {
    return reinterpret_cast<std::uint64_t>(hwnd);
}

std::uint64_t runTag() {
    static const std::uint64_t tag = [] {
        std::random_device device;
        return static_cast<std::uint64_t>(device() & 0xFFu);
    }();
    return tag;
}

constexpr int kProcessShift = 40;
constexpr std::uint64_t kTagShift = 32;
constexpr std::uint64_t kDesktop = 0x10010;
constexpr std::uint64_t kMessageRoot = 0x10020;

}  // namespace

std::mutex& stateLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

DWORD currentProcessId() {
    return static_cast<DWORD>(::getpid());
}

HWND makeHwnd(std::uint32_t serial) {
    std::uint64_t value =
        (static_cast<std::uint64_t>(currentProcessId()) << kProcessShift) | (runTag() << kTagShift) | serial;
    return reinterpret_cast<HWND>(value);
}

DWORD processOfHwnd(HWND hwnd) {
    return static_cast<DWORD>(keyOf(hwnd) >> kProcessShift);
}

bool isLocalHwnd(HWND hwnd) {
    return hwnd && processOfHwnd(hwnd) == currentProcessId() &&
           ((keyOf(hwnd) >> kTagShift) & 0xFFu) == runTag();
}

bool isRemoteHwnd(HWND hwnd) {
    DWORD pid = processOfHwnd(hwnd);
    return pid != 0 && pid != currentProcessId();
}

HWND desktopHwnd() {
    return reinterpret_cast<HWND>(kDesktop);
}
HWND messageRootHwnd() {
    return reinterpret_cast<HWND>(kMessageRoot);
}

bool equalNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char16_t c) -> char16_t { return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::u16string textOf(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

std::uint32_t nextWindowSerial() {
    auto& r = registry();
    std::uint32_t serial = r.nextSerial++;
    if (r.nextSerial == 0) r.nextSerial = 1;
    return serial;
}

void registerWindowLocked(const std::shared_ptr<Window>& window) {
    registry().windows[keyOf(window->hwnd)] = window;
}

void unregisterWindowLocked(HWND hwnd) {
    auto& r = registry();
    r.windows.erase(keyOf(hwnd));
    auto drop = [hwnd](std::vector<std::shared_ptr<Window>>& list) {
        list.erase(std::remove_if(list.begin(), list.end(), [hwnd](auto& w) { return w->hwnd == hwnd; }),
                   list.end());
    };
    drop(r.topLevels);
    drop(r.messageOnly);
}

std::shared_ptr<Window> findWindowLocked(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& r = registry();
    auto it = r.windows.find(keyOf(hwnd));
    if (it == r.windows.end() || !it->second->isAlive()) return nullptr;
    return it->second;
}

std::vector<std::shared_ptr<Window>>& topLevelWindowsLocked() {
    return registry().topLevels;
}
std::vector<std::shared_ptr<Window>>& messageOnlyWindowsLocked() {
    return registry().messageOnly;
}

std::vector<std::shared_ptr<Window>> allWindowsLocked() {
    std::vector<std::shared_ptr<Window>> out;
    std::function<void(const std::shared_ptr<Window>&)> walk = [&](const std::shared_ptr<Window>& w) {
        if (!w->isAlive()) return;
        out.push_back(w);
        for (auto& child : w->children) walk(child);
    };
    for (auto& w : registry().topLevels) walk(w);
    for (auto& w : registry().messageOnly) walk(w);
    return out;
}

std::shared_ptr<Window> windowOrError(HWND hwnd) {
    auto window = findWindowLocked(hwnd);
    if (!window) setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

POINT clientOriginOnScreenLocked(const Window& window) {
    POINT origin{window.client.left, window.client.top};
    for (const Window* p = window.parent; p; p = p->parent) {
        origin.x += p->client.left;
        origin.y += p->client.top;
    }
    return origin;
}

RECT windowRectOnScreenLocked(const Window& window) {
    RECT r = window.rect;
    if (window.parent) {
        POINT origin = clientOriginOnScreenLocked(*window.parent);
        r.left += origin.x;
        r.right += origin.x;
        r.top += origin.y;
        r.bottom += origin.y;
    }
    return r;
}

bool isVisibleLocked(const Window& window) {
    for (const Window* w = &window; w; w = w->parent) {
        if (!(w->style & WS_VISIBLE)) return false;
    }
    return true;
}

bool isDescendantLocked(const Window& ancestor, const Window& window) {
    for (const Window* p = window.parent; p; p = p->parent) {
        if (p == &ancestor) return true;
    }
    return false;
}

Window* topLevelOfLocked(Window& window) {
    Window* w = &window;
    while (w->parent) w = w->parent;
    return w;
}

}  // namespace hv::win32::user
