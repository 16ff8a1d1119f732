// A standalone window whose events a test watches and answers, and a creation record in one call.
#pragma once

#include <uia/window.h>
#include <uia/window_descriptor.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace HV::UIA::test {

class TestWindow : public HV::UIA::StandaloneWindow {
public:
    // Consulted after each code is logged; returning true keeps the event from the base handler,
    // which sees the extra argument that onEvent never gets.
    std::function<bool(std::uint32_t, void*)> onEvent;
    std::vector<std::uint32_t> events;
    // When set, the destructor writes true through it, so a test can see an auto-deleted window
    // go; the flag must outlive the window.
    bool* deleted = nullptr;
    ~TestWindow() override {
        if (deleted) *deleted = true;
    }
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        events.push_back(code);
        if (onEvent && onEvent(code, data)) return true;
        return StandaloneWindow::handleEvent(code, data, extra);
    }
    // Counts a code among everything logged since creation or the last events.clear().
    int count(std::uint32_t code) const {
        return static_cast<int>(std::count(events.begin(), events.end(), code));
    }
};

inline HV::UIA::WindowDescriptor descriptor(std::uint32_t flags, HV::GP::Rect rect, std::uint32_t style = 0) {
    HV::UIA::WindowDescriptor d;
    d.flags = flags;
    d.rect = rect;
    d.style = style;
    return d;
}

}  // namespace HV::UIA::test
