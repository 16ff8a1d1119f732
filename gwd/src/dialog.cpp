/*
 * Runs a modal dialog whose client area is filled by one child window, `window`, which carries the
 * widget tree. create sizes the dialog from the root widget when the descriptor gives no size,
 * then hands over to runModal. handleEvent lets the base dialog handle every event first. It then
 * creates the child once the dialog window exists, keeps the child's size equal to the client
 * area, and passes a fixed set of events on to the child.
 */
#include <gwd/dialog.h>

#include <uia/events.h>

namespace HV::GWD {

bool Dialog::create(const UIA::WindowDescriptor& descriptor) {
    UIA::WindowDescriptor sized = descriptor;
    if (!(sized.flags & UIA::WindowDescriptor::kSizeGiven)) {
        WidgetSize size;
        if (Widget::Ptr root = window.getRootWidget()) size = root->size();
        // A zero side falls back to its default, so a root of 300 by 0 gives a dialog of 300 by
        // kDefaultHeight.
        const int width = size.width != 0 ? size.width : kDefaultWidth;
        const int height = size.height != 0 ? size.height : kDefaultHeight;
        sized.rect.x1 = sized.rect.x0 + width;
        sized.rect.y1 = sized.rect.y0 + height;
        sized.flags |= UIA::WindowDescriptor::kSizeGiven | UIA::WindowDescriptor::kClientSize;
    }
    return runModal(sized);
}

void Dialog::refresh() {
    if (Widget::Ptr root = window.getRootWidget()) {
        root->restyle();
        root->invalidate();
    }
    window.fullUpdate();
}

bool Dialog::handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) {
    const bool base = UIA::Dialog::handleEvent(code, data, extra);
    switch (code) {
        case UIA::Event::kWindowCreated:
            createChildWindow();
            return base;
        case UIA::Event::kSizeChanged:
            followClientSize();
            return base;
        case UIA::Event::kCaptureCancelled:
        case UIA::Event::kFocusLost:
        case UIA::Event::kSizeLimits:
        case UIA::Event::kZoomSize:
        case UIA::Event::kCloseQuery:
        case UIA::Event::kDialogCancel: {
            // The child gets the dialog's code as its extra word, counted from the first window event.
            const bool handled = window.processEvent(code, data, code - UIA::Event::kWindowCreated);
            // The event counts as handled if either the dialog or the child handled it.
            return base || handled;
        }
        default:
            return base;
    }
}

void Dialog::createChildWindow() {
    SIZE client{};
    getSize(client, true);
    UIA::WindowDescriptor child;
    child.flags = UIA::WindowDescriptor::kParentGiven | UIA::WindowDescriptor::kSizeGiven;
    child.parent = this;
    child.rect = GP::Rect{0, 0, int(client.cx), int(client.cy)};
    window.create(child);
    window.UIA::WindowBase::setFocus();
    invalidate();
}

void Dialog::followClientSize() {
    SIZE client{};
    SIZE child{};
    getSize(client, true);
    window.getSize(child, true);
    // The child is resized only on a real difference, through the WindowBase version, so no
    // override in the child's class runs.
    if (client.cx != child.cx || client.cy != child.cy) window.UIA::WindowBase::setSize(client, true);
}

}  // namespace HV::GWD
