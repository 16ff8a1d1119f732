// The state flags of a widget.
#pragma once

#include <cstdint>

namespace HV::GWD {

namespace WidgetFlag {
enum : std::uint32_t {
    kVisible = 0x1,
    kAttached = 0x2,
    kAncestorsVisible = 0x4,
    kDisplayed = 0x8,
    kEnabled = 0x10,
    kAncestorsEnabled = 0x20,
    kSelected = 0x40,
    kHoverTracking = 0x80,
    kFocusable = 0x100,
    kTextInput = 0x400,
    kFloating = 0x800,
    kDeferredInvalidation = 0x1000,
    kPaintBeforeChildren = 0x2000,
    kPaintAfterChildren = 0x4000,
    kMoved = 0x8000,
    kOutlineIsClip = 0x20000,
    kOutlineIsContent = 0x40000,
    kStyleDirty = 0x80000,
    kDefault = 0x8303D,
};
}

// Widget mouse codes; b is the button number (1 left, 2 right, 4 middle).
namespace WidgetMouse {
enum : std::uint32_t {
    kMove = 1002,
    kEnter = 1004,
    kLeave = 1005,
    kDown = 100001,      // + b
    kReleased = 100007,  // + b
    kClicked = 100013,   // + b
    kDoubleClick = 100019,
    kHeldMove = 100025,
    // The button numbers b.
    kLeftButton = 1,
    kRightButton = 2,
    kMiddleButton = 4,
};
}  // namespace WidgetMouse

}  // namespace HV::GWD
