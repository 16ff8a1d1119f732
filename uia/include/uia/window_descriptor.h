// The creation record of a window: which fields the caller filled in, the kind of window, its
// place and size, title, background colour and parent.
#pragma once

#include <gp/buffer.h>
#include <gp/rect.h>

#include <cstdint>

namespace HV::UIA {

class WindowBase;

class WindowDescriptor {
public:
    // Flag bits: which fields hold a value and how to read them.
    enum : std::uint32_t {
        kSizeGiven = 0x01,
        kPositionGiven = 0x02,
        kClientSize = 0x04,
        kClientPosition = 0x08,
        kTitleGiven = 0x10,
        kColourGiven = 0x20,
        kParentGiven = 0x40,
    };
    // Style bits read by the window classes.
    enum : std::uint32_t {
        kFixedFrame = 0x01,
        kFrameless = 0x80,
        kAcceptsDrops = 0x400,
        kLayered = 0x1000,
        kZoomMenuItem = 0x20000,
        kToolbarMenuItem = 0x40000,
    };

    WindowDescriptor() : title(16) {}

    // Copies the zero-terminated text (null: empty) and sets kTitleGiven.
    void setTitle(const char16_t* text);

    std::uint32_t flags = 0;
    std::uint32_t style = 0;
    GP::Rect rect{};
    GP::Buffer<char16_t> title;
    std::uint32_t colour = 0;  // 0x00BBGGRR; 0 is the system window colour
    WindowBase* parent = nullptr;
};

}  // namespace HV::UIA
