// The overlapped slots of one thread: each an OVERLAPPED and the handle of its event.
#pragma once

#include <win32/windows.h>

#include <cstdint>

namespace HV::HWA2::DETAIL {

struct OverlappedRecord {
    struct Slot {
        OVERLAPPED overlapped;
        HANDLE event;
    };

    // Creation flags: bit 0 gives the first slot an event, bit 1 the second.
    static constexpr std::uint32_t kFirstSlotEvent = 1;
    static constexpr std::uint32_t kSecondSlotEvent = 2;

    Slot slots[2];

    // Zeroes the record and gives the slots the flags ask for a manual-reset, non-signalled,
    // unnamed event. False when an event cannot be made (the others are kept).
    bool create(std::uint32_t flags);
    // Closes the events.
    void destroy();
};

}  // namespace HV::HWA2::DETAIL
