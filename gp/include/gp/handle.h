// Holds one kernel handle and closes it when destroyed.
#pragma once

#include <win32/wintypes.h>

namespace HV::GP {

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    void reset(HANDLE handle = nullptr);

private:
    HANDLE handle_;
};

}  // namespace HV::GP
