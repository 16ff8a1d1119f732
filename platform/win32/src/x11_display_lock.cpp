#include "x11_display_lock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace hv::win32::x11display {

DisplayLock::DisplayLock() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

DisplayLock::~DisplayLock() {
    ::close(wakeFd_);
}

void DisplayLock::unlock() {
    // QueuedAfterReading also takes in what the connection library read past a reply but has not
    // handed to Xlib's queue yet; it never blocks.
    const bool queued = display_ && XEventsQueued(display_, QueuedAfterReading) > 0;
    mutex_.unlock();
    if (queued) wake();
}

void DisplayLock::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void DisplayLock::clearWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
}

}  // namespace hv::win32::x11display
