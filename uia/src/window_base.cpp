#include <uia/events.h>
#include <uia/window_base.h>
#include <uia/window_impl_win32.h>

#include <gp/region.h>

namespace HV::UIA {

WindowBase::~WindowBase() {
    delete impl_;
}

void WindowBase::setCursor(HCURSOR cursor) {
    if (impl_) impl_->setCursor(cursor);
}

void WindowBase::resetCursor() {
    if (impl_) impl_->resetCursor();
}

bool WindowBase::filterMessage(UINT, WPARAM, LPARAM) {
    return false;
}

HWND WindowBase::getWindowHandle() const {
    // Every implementation of this layer is a Win32 one.
    return impl_ ? static_cast<DETAIL::WindowImplBaseWin32*>(impl_)->getWindowHandle() : nullptr;
}

bool WindowBase::isVisible() const {
    return impl_ && impl_->isVisible();
}

void WindowBase::setVisible(bool show) {
    if (show && !isVisible()) processEvent(Event::kAboutToShow, nullptr, 0);
    if (impl_) impl_->show(show);
}

void WindowBase::bringToTop() {
    if (impl_) impl_->bringToTop();
}

void WindowBase::destroy() {
    if (impl_) impl_->destroy();
}

void WindowBase::setFocus() {
    if (impl_) impl_->setFocus();
}

void WindowBase::invalidate() {
    if (impl_) impl_->invalidate();
}

void WindowBase::invalidateRects(const GP::Region& region) {
    if (impl_) impl_->invalidateRects(region);
}

void WindowBase::getRect(GP::Rect& out, bool client) const {
    out = GP::Rect{};
    if (impl_) impl_->getRect(out, client);
}

void WindowBase::getPosition(POINT& out, bool client) const {
    out = POINT{-1, -1};
    if (impl_) impl_->getPosition(out, client);
}

void WindowBase::getSize(SIZE& out, bool client) const {
    out = SIZE{0, 0};
    if (impl_) impl_->getSize(out, client);
}

void WindowBase::setSize(SIZE size, bool client) {
    if (!impl_) return;
    SIZE current;
    getSize(current, client);
    if (current.cx != size.cx || current.cy != size.cy) impl_->setSize(size, client);
}

void WindowBase::clientToScreen(POINT& point) const {
    if (impl_) impl_->clientToScreen(point);
}

void WindowBase::setIcon(HINSTANCE module, int iconId) {
    if (impl_) impl_->setIcon(module, iconId);
}

bool WindowBase::presentLayered(const Picture& picture) {
    return impl_ && layered_ && impl_->presentLayered(picture);
}

void WindowBase::setAutoDelete(bool autoDelete) {
    autoDelete_ = autoDelete;
    if (impl_) impl_->setAutoDelete(autoDelete);
}

void WindowBase::setImplementation(DETAIL::WindowImpl* impl) {
    if (impl == impl_) return;
    delete impl_;
    impl_ = impl;
}

}  // namespace HV::UIA
