// FindWindowW, FindWindowExW and EnumWindows over the windows of every process: this process's
// from its own table, the others' through their window servers. Top-level windows come in
// z-order (topmost first, then by when they were last raised); class names and titles match
// without regard to case.
#include "window_index.h"
#include "window_state.h"

#include <algorithm>

namespace hv::win32::user {
namespace {

struct Candidate {
    HWND hwnd;
    bool topmost;
    std::int64_t zStamp;
    std::u16string className;
    std::u16string text;
};

std::vector<Candidate> collect(bool messageOnly) {
    std::vector<Candidate> out;
    {
        Guard guard(stateLock());
        auto& list = messageOnly ? messageOnlyWindowsLocked() : topLevelWindowsLocked();
        for (auto& w : list) {
            if (!w->isAlive()) continue;
            out.push_back(
                Candidate{w->hwnd, (w->exStyle & WS_EX_TOPMOST) != 0, w->zStamp, w->cls->name, w->text});
        }
    }
    for (auto& info : remote::listWindows(messageOnly)) {
        out.push_back(Candidate{info.hwnd, (info.exStyle & WS_EX_TOPMOST) != 0, info.zStamp,
                                std::move(info.className), std::move(info.text)});
    }
    if (!messageOnly) {
        std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
            if (a.topmost != b.topmost) return a.topmost;
            return a.zStamp > b.zStamp;
        });
    }
    return out;
}

}  // namespace
}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    bool anyClass = !className;
    std::u16string wantedClass;
    if (!anyClass) {
        Guard guard(stateLock());
        wantedClass = classNameForArgumentLocked(className);
        if (wantedClass.empty()) return nullptr;
    }
    std::vector<Candidate> candidates;
    if (!parent || parent == desktopHwnd()) {
        candidates = collect(false);
    } else if (parent == HWND_MESSAGE) {
        candidates = collect(true);
    } else {
        Guard guard(stateLock());
        auto window = windowOrError(parent);
        if (!window) return nullptr;
        for (auto& child : window->children) {
            candidates.push_back(Candidate{child->hwnd, false, 0, child->cls->name, child->text});
        }
    }
    auto it = candidates.begin();
    if (childAfter) {
        it = std::find_if(candidates.begin(), candidates.end(),
                          [&](const Candidate& c) { return c.hwnd == childAfter; });
        if (it == candidates.end()) return nullptr;
        ++it;
    }
    for (; it != candidates.end(); ++it) {
        if (!anyClass && !equalNoCase(it->className, wantedClass)) continue;
        if (windowName && !equalNoCase(it->text, windowName)) continue;
        return it->hwnd;
    }
    return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    if (!proc) return FALSE;
    for (const Candidate& c : collect(false)) {
        if (!proc(c.hwnd, param)) return FALSE;
    }
    return TRUE;
}

}  // extern "C"
