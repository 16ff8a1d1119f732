/*
 * Opens and closes the events of a record's two overlapped slots.
 */
#include <hwa/detail/overlapped_record.h>

#include <cstring>

namespace HV::HWA2::DETAIL {

bool OverlappedRecord::create(std::uint32_t flags) {
    std::memset(this, 0, sizeof *this);
    bool ok = true;
    for (int slot = 0; slot < 2; ++slot) {
        // Bit n of flags selects slot n; its event is manual-reset and starts unsignalled.
        if ((flags & (1u << slot)) == 0) continue;
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ok = ok && event != nullptr;
        slots[slot].event = event;
        slots[slot].overlapped.hEvent = event;
    }
    // On false the caller must still destroy, since other slots may hold open events.
    return ok;
}

void OverlappedRecord::destroy() {
    for (Slot& slot : slots) {
        if (slot.event != nullptr) CloseHandle(slot.event);
        slot.event = nullptr;
        slot.overlapped.hEvent = nullptr;
    }
}

}  // namespace HV::HWA2::DETAIL
