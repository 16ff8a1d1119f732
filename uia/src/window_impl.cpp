// What the implementation base does through its own pure operations: event routing, zoom,
// region invalidation and the position and size forms of the rectangle.
#include <uia/application.h>
#include <uia/events.h>
#include <uia/window_base.h>

#include <gp/region.h>

namespace HV::UIA::DETAIL {

// The owner sees the event first, with its third argument set to 1 when the event may go on to the
// application. If the owner handles it, the result is true. Otherwise only events with
// toApplication set reach the application instance, with 0 as the third argument. With neither an
// owner nor an instance that takes it, the result is false.
bool WindowImpl::sendEvent(std::uint32_t code, void* data, bool toApplication) {
    if (owner_ && owner_->processEvent(code, data, toApplication ? 1 : 0)) return true;
    if (!toApplication) return false;
    Application* application = Application::instance();
    return application && application->processEvent(code, data, 0);
}

void WindowImpl::zoom() {
    // Zoom applies only to a window that is neither maximized nor minimized.
    if (!isNormal()) return;
    SIZE size{0, 0};
    // A handler must answer kZoomSize and fill in the wanted client size; if none answers, the
    // window keeps its size.
    if (sendEvent(Event::kZoomSize, &size, false)) setSize(size, true);
}

bool WindowImpl::isZoomed() {
    if (!isNormal()) return false;
    SIZE wanted{0, 0};
    // When no handler reports a zoom size, the window counts as already zoomed.
    if (!sendEvent(Event::kZoomSize, &wanted, false)) return true;
    SIZE current;
    getSize(current, true);
    return current.cx == wanted.cx && current.cy == wanted.cy;
}

void WindowImpl::invalidateRects(const GP::Region& region) {
    // A region without a node list is described by its bounds alone, and an empty bounds
    // invalidates nothing.
    if (!region.head()) {
        if (!region.bounds().isEmpty()) invalidateRect(region.bounds());
        return;
    }
    for (const GP::Region::Node* node = region.head(); node; node = node->next) invalidateRect(node->rect());
}

void WindowImpl::getPosition(POINT& out, bool client) {
    GP::Rect rect;
    getRect(rect, client);
    out = POINT{rect.x0, rect.y0};
}

void WindowImpl::setPosition(POINT point, bool client) {
    GP::Rect rect;
    getRect(rect, client);
    // Width and height are kept: rectangle {10,20,110,70} moved to (5,5) becomes {5,5,105,55}.
    setRect(GP::Rect{point.x, point.y, point.x + (rect.x1 - rect.x0), point.y + (rect.y1 - rect.y0)}, client);
}

void WindowImpl::getSize(SIZE& out, bool client) {
    GP::Rect rect;
    getRect(rect, client);
    out = SIZE{rect.x1 - rect.x0, rect.y1 - rect.y0};
}

void WindowImpl::setSize(SIZE size, bool client) {
    GP::Rect rect;
    getRect(rect, client);
    // The top-left corner stays put and only the far corner moves.
    setRect(GP::Rect{rect.x0, rect.y0, rect.x0 + size.cx, rect.y0 + size.cy}, client);
}

}  // namespace HV::UIA::DETAIL
