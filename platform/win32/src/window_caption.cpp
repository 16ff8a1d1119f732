// Where a caption and its buttons lie in a window's frame, for the hit test and for a display
// that draws the frame itself.
#include "window_state.h"

namespace hv::win32::user {

CaptionLayout captionLayoutLocked(const Window& window) {
    CaptionLayout layout;
    if ((window.style & WS_CAPTION) != WS_CAPTION) return layout;
    const RECT outer = windowRectOnScreenLocked(window);
    const FrameSize f =
        frameSizeFor(window.style, window.exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), false);
    layout.caption = RECT{outer.left + f.left, outer.top + f.left, outer.right - f.right, outer.top + f.top};
    if (!(window.style & WS_SYSMENU)) return layout;
    // Buttons as wide as the caption is high, from the right end.
    const int side = layout.caption.bottom - layout.caption.top;
    RECT slot{layout.caption.right - side, layout.caption.top, layout.caption.right, layout.caption.bottom};
    layout.close = slot;
    if (!(window.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) || (window.exStyle & WS_EX_TOOLWINDOW))
        return layout;
    OffsetRect(&slot, -side, 0);
    layout.maximize = slot;
    OffsetRect(&slot, -side, 0);
    layout.minimize = slot;
    return layout;
}

CaptionLayout captionLayout(HWND hwnd) {
    Guard guard(stateLock());
    auto window = findWindowLocked(hwnd);
    return window ? captionLayoutLocked(*window) : CaptionLayout{};
}

}  // namespace hv::win32::user
