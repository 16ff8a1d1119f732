#include <win32/internal/handle_table.h>
#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <mutex>
#include <vector>

namespace hv::win32 {

namespace {

struct Slot {
    std::shared_ptr<KernelObject> object;
    // Counts how many handles in the table refer to this object, so the last close can be told.
    std::shared_ptr<int> handleCount;
};

struct Table {
    std::mutex lock;
    std::vector<Slot> slots;
    std::vector<size_t> freeSlots;
};

Table& table() {
    static Table* t = new Table;  // Never destroyed: handles may be closed from static destructors.
    return *t;
}

constexpr uintptr_t kHandleBase = 4;
constexpr size_t kMaxHandles = 1u << 24;

size_t indexOf(HANDLE handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value < kHandleBase || value % 4 != 0) return SIZE_MAX;
    return (value - kHandleBase) / 4;
}

HANDLE handleOf(size_t index) {
    return reinterpret_cast<HANDLE>(kHandleBase + index * 4);
}

HANDLE insertSlot(Slot slot) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    size_t index;
    if (!t.freeSlots.empty()) {
        index = t.freeSlots.back();
        t.freeSlots.pop_back();
        t.slots[index] = std::move(slot);
    } else {
        if (t.slots.size() >= kMaxHandles) return nullptr;
        index = t.slots.size();
        t.slots.push_back(std::move(slot));
    }
    return handleOf(index);
}

}  // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    HANDLE h = insertSlot(Slot{std::move(object), std::make_shared<int>(1)});
    if (!h) setLastErrorInternal(ERROR_TOO_MANY_OPEN_FILES);
    return h;
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
    auto& t = table();
    size_t index = indexOf(handle);
    {
        std::lock_guard guard(t.lock);
        if (index < t.slots.size() && t.slots[index].object) return t.slots[index].object;
    }
    setLastErrorInternal(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool removeHandle(HANDLE handle) {
    auto& t = table();
    size_t index = indexOf(handle);
    std::shared_ptr<KernelObject> object;
    bool last = false;
    {
        std::lock_guard guard(t.lock);
        if (index >= t.slots.size() || !t.slots[index].object) {
            setLastErrorInternal(ERROR_INVALID_HANDLE);
            return false;
        }
        Slot slot = std::move(t.slots[index]);
        t.slots[index] = Slot{};
        t.freeSlots.push_back(index);
        object = std::move(slot.object);
        last = --*slot.handleCount == 0;
    }
    // Outside the lock: the object's close may itself close or open handles.
    if (last) object->onLastHandleClosed();
    return true;
}

HANDLE duplicateHandle(HANDLE handle) {
    auto& t = table();
    size_t index = indexOf(handle);
    Slot copy;
    {
        std::lock_guard guard(t.lock);
        if (index >= t.slots.size() || !t.slots[index].object) {
            setLastErrorInternal(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        copy = t.slots[index];
        ++*copy.handleCount;
    }
    HANDLE h = insertSlot(copy);
    if (!h) {
        std::lock_guard guard(t.lock);
        --*copy.handleCount;
        setLastErrorInternal(ERROR_TOO_MANY_OPEN_FILES);
    }
    return h;
}

}  // namespace hv::win32
