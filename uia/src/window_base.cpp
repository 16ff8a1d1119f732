#include <uia/WindowBase.h>

namespace HV::UIA {

WindowBase::~WindowBase() {
    delete impl_;
}

HWND WindowBase::getWindowHandle() const {
    return impl_ ? impl_->windowHandle() : nullptr;
}

void WindowBase::destroy() {
    if (impl_) impl_->destroy();
}

void WindowBase::setImplementation(DETAIL::WindowImpl* impl) {
    if (impl == impl_) return;
    delete impl_;
    impl_ = impl;
}

}  // namespace HV::UIA
