// Thread-local storage slots. Each index carries a generation that changes on every TlsAlloc and
// TlsFree, so a freshly allocated index reads as null in every thread, as on Windows, without
// visiting the other threads.
#include <win32/internal/last_error.h>
#include <win32/winbase.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace hv::win32 {
namespace {

constexpr DWORD kSlotCount = 1088;  // 64 plus the 1024 of the expansion slots

// Odd generation: the index is allocated.
std::atomic<std::uint32_t> generations[kSlotCount];
std::mutex allocLock;

struct Slot {
    std::uint32_t generation = 0;
    LPVOID value = nullptr;
};

std::vector<Slot>& threadSlots() {
    thread_local std::vector<Slot> slots;
    return slots;
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

DWORD TlsAlloc() {
    std::lock_guard guard(allocLock);
    for (DWORD i = 0; i < kSlotCount; ++i) {
        std::uint32_t g = generations[i].load(std::memory_order_relaxed);
        if (g % 2 == 0) {
            generations[i].store(g + 1, std::memory_order_release);
            return i;
        }
    }
    setLastErrorInternal(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    std::lock_guard guard(allocLock);
    if (index >= kSlotCount || generations[index].load(std::memory_order_relaxed) % 2 == 0) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    generations[index].fetch_add(1, std::memory_order_release);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    if (index >= kSlotCount) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Windows clears the last error on success, so a stored null can be told from a failure.
    setLastErrorInternal(ERROR_SUCCESS);
    auto& slots = threadSlots();
    if (index >= slots.size()) return nullptr;
    const Slot& slot = slots[index];
    return slot.generation == generations[index].load(std::memory_order_acquire) ? slot.value : nullptr;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (index >= kSlotCount || generations[index].load(std::memory_order_acquire) % 2 == 0) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& slots = threadSlots();
    if (index >= slots.size()) slots.resize(index + 1);
    slots[index] = Slot{generations[index].load(std::memory_order_acquire), value};
    return TRUE;
}

}  // extern "C"
