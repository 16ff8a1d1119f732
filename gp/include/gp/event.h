// An auto-reset event: one set releases one wait.
#pragma once

#include <cstdint>

#include <win32/wintypes.h>

namespace HV::GP {

class Event {
public:
    Event() = default;
    ~Event() { close(); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Unnamed, auto-reset, not signalled; false when the system refuses (the handle stays null).
    bool create();
    void set();
    // Waits without a time-out.
    void wait();
    void close();

    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
    std::uint32_t companion_ = 0;
};

}  // namespace HV::GP
