/*
 * A heap-allocated, reference-counted UserEventMark: reference adds a count, and the release that
 * takes the count from one to zero deletes it.
 */
#include <wdf/internal/user_event_mark.h>

namespace hv::wdf {

UserEventMark* UserEventMark::create() {
    return new UserEventMark;
}

void UserEventMark::reference() {
    references_.fetch_add(1, std::memory_order_relaxed);
}

void UserEventMark::release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace hv::wdf
