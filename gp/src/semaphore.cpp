#include <gp/semaphore.h>

#include <win32/windows.h>

namespace HV::GP {

Semaphore::~Semaphore() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

void Semaphore::create(std::int32_t initialCount) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = CreateSemaphoreW(nullptr, initialCount, kMaximumCount, nullptr);
}

void Semaphore::release() {
    ReleaseSemaphore(handle_, 1, nullptr);
}

void Semaphore::wait() {
    WaitForSingleObject(handle_, INFINITE);
}

}  // namespace HV::GP
