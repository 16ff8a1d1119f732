#include <uia/dialog.h>
#include <uia/dialog_impl_win32.h>
#include <uia/events.h>

namespace HV::UIA {

Dialog::~Dialog() {
    if (impl_) impl_->destroy();
}

bool Dialog::runModal(const WindowDescriptor& descriptor) {
    auto* impl = new DETAIL::DialogImplWin32(this);
    setImplementation(impl);
    if (impl->run(descriptor)) return true;
    // A refused run leaves nothing attached, so the next run starts clean.
    if (impl_ == impl) impl_ = nullptr;
    delete impl;
    return false;
}

bool Dialog::handleEvent(std::uint32_t code, void* data, std::uintptr_t) {
    if (code == Event::kCloseQuery) {
        *static_cast<bool*>(data) = (dialogFlags_ & kMayClose) != 0;
        return true;
    }
    if (code == Event::kDialogCancel) {
        *static_cast<bool*>(data) = (dialogFlags_ & kEscapeEnds) != 0;
        return true;
    }
    return false;
}

}  // namespace HV::UIA
