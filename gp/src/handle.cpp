#include <gp/handle.h>

#include <win32/windows.h>

namespace HV::GP {

Handle::~Handle() {
    reset();
}

void Handle::reset(HANDLE handle) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
}

}  // namespace HV::GP
