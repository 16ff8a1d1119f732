// GlobalAlloc and LocalAlloc on the heap. A fixed block's handle is its address; a moveable
// block's handle is a separate cell, and GlobalLock hands out the (never actually moving) data.
#include <win32/internal/last_error.h>
#include <win32/winbase.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace hv::win32 {
namespace {

struct GlobalBlock {
    void* data;
    SIZE_T size;
    bool moveable;
    DWORD lockCount;
};

struct GlobalTable {
    std::mutex lock;
    std::unordered_map<void*, GlobalBlock> byHandle;
    std::unordered_map<void*, void*> handleOfData;
};

GlobalTable& table() {
    static GlobalTable* t = new GlobalTable;
    return *t;
}

// The block behind a handle, or null with ERROR_INVALID_HANDLE. Under the table's lock.
GlobalBlock* blockLocked(GlobalTable& t, HGLOBAL handle) {
    auto it = t.byHandle.find(handle);
    if (it == t.byHandle.end()) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

HGLOBAL allocate(UINT flags, SIZE_T bytes) {
    // Windows hands out a valid block for zero bytes too.
    void* data = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!data) {
        setLastErrorInternal(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool moveable = flags & GMEM_MOVEABLE;
    void* handle = data;
    if (moveable) handle = std::malloc(1);  // a distinct address as the handle
    auto& t = table();
    std::lock_guard guard(t.lock);
    t.byHandle[handle] = GlobalBlock{data, bytes, moveable, 0};
    t.handleOfData[data] = handle;
    return handle;
}

HGLOBAL release(HGLOBAL handle) {
    if (!handle) return nullptr;
    auto& t = table();
    GlobalBlock block;
    {
        std::lock_guard guard(t.lock);
        GlobalBlock* found = blockLocked(t, handle);
        if (!found) return handle;
        block = *found;
        t.byHandle.erase(handle);
        t.handleOfData.erase(block.data);
    }
    std::free(block.data);
    if (block.moveable) std::free(handle);
    return nullptr;
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    return allocate(flags, bytes);
}

LPVOID GlobalLock(HGLOBAL memory) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    GlobalBlock* block = blockLocked(t, memory);
    if (!block) return nullptr;
    if (block->moveable) ++block->lockCount;
    return block->data;
}

// Nonzero while the block stays locked; zero with ERROR_SUCCESS once unlocked, or with
// ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL memory) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    GlobalBlock* block = blockLocked(t, memory);
    if (!block) return FALSE;
    if (!block->moveable) return TRUE;  // fixed blocks are always "locked"
    if (block->lockCount == 0) {
        setLastErrorInternal(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->lockCount > 0) return TRUE;
    setLastErrorInternal(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    GlobalBlock* block = blockLocked(t, memory);
    return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    return release(memory);
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.handleOfData.find(const_cast<void*>(pointer));
    if (it == t.handleOfData.end()) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    return allocate(flags, bytes);
}
HLOCAL LocalFree(HLOCAL memory) {
    return release(memory);
}

}  // extern "C"
