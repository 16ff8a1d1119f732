#include <gp/event.h>

#include <win32/windows.h>

namespace HV::GP {

bool Event::create() {
    handle_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return handle_ != nullptr;
}

void Event::set() {
    SetEvent(handle_);
}

void Event::wait() {
    WaitForSingleObject(handle_, INFINITE);
}

void Event::close() {
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        companion_ = 0;
        handle_ = nullptr;
    }
}

}  // namespace HV::GP
