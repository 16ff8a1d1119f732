// A counting semaphore with a maximum count of 1000000.
#pragma once

#include <cstdint>

#include <win32/wintypes.h>

namespace HV::GP {

class Semaphore {
public:
    static constexpr std::int32_t kMaximumCount = 1000000;

    Semaphore() = default;
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // A failure leaves a null handle and is not reported.
    void create(std::int32_t initialCount);
    // Releases by one; beyond the maximum the system refuses and the count stays.
    void release();
    // Waits without a time-out.
    void wait();

    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace HV::GP
