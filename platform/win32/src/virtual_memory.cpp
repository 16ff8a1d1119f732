// VirtualAlloc blocks. Every block is a memfd mapped MAP_SHARED, so the driver host can map the
// same pages when a request refers to them. Blocks start on 64 KiB boundaries and are committed
// page by page, as on Windows; reserved pages are mapped but inaccessible.
#include <win32/internal/last_error.h>
#include <win32/internal/virtual_memory.h>
#include <win32/winbase.h>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <map>
#include <mutex>
#include <vector>

namespace hv::win32 {
namespace {

constexpr std::uintptr_t kPageSize = 4096;
constexpr std::uintptr_t kGranularity = 64 * 1024;

struct Block {
    std::uintptr_t base = 0;
    std::size_t size = 0;
    int fd = -1;
    DWORD allocationProtect = 0;
    std::vector<DWORD> pageProtect;  // 0: reserved only
};

struct BlockTable {
    std::mutex lock;
    std::map<std::uintptr_t, Block> blocks;  // by base address
};

BlockTable& table() {
    static BlockTable* t = new BlockTable;
    return *t;
}

std::uintptr_t roundDown(std::uintptr_t value, std::uintptr_t unit) {
    return value / unit * unit;
}
std::uintptr_t roundUp(std::uintptr_t value, std::uintptr_t unit) {
    return (value + unit - 1) / unit * unit;
}

// The mmap protection for a page protection; -1 for a value Windows refuses.
int unixProtection(DWORD protect) {
    switch (protect & 0xFFu) {
        case PAGE_NOACCESS:
            return PROT_NONE;
        case PAGE_READONLY:
            return PROT_READ;
        case PAGE_READWRITE:
        case PAGE_WRITECOPY:
            return PROT_READ | PROT_WRITE;
        case PAGE_EXECUTE:
        case PAGE_EXECUTE_READ:
            return PROT_READ | PROT_EXEC;
        case PAGE_EXECUTE_READWRITE:
            return PROT_READ | PROT_WRITE | PROT_EXEC;
        default:
            return -1;
    }
}

// The block holding [begin, end), or null. Called with the table locked.
Block* blockHolding(BlockTable& t, std::uintptr_t begin, std::uintptr_t end) {
    auto it = t.blocks.upper_bound(begin);
    if (it == t.blocks.begin()) return nullptr;
    --it;
    Block& block = it->second;
    if (begin < block.base || end > block.base + block.size || end < begin) return nullptr;
    return &block;
}

std::nullptr_t failWith(DWORD error) {
    setLastErrorInternal(error);
    return nullptr;
}

LPVOID reserveBlock(std::uintptr_t wanted, std::size_t size, DWORD protect, bool commit) {
    // Sealed against resizing once sized: the driver host maps these pages, and a block that
    // could shrink under it would fault the host.
    int fd = ::memfd_create("hv-virtual-alloc", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return failWith(ERROR_NOT_ENOUGH_MEMORY);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return failWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    int prot = commit ? unixProtection(protect) : PROT_NONE;
    void* mapped;
    if (wanted) {
        mapped = ::mmap(reinterpret_cast<void*>(wanted), size, prot, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            return failWith(ERROR_INVALID_ADDRESS);
        }
    } else {
        // Over-reserve, then place the block on the allocation granularity and trim the rest.
        std::size_t span = size + kGranularity;
        void* area = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area == MAP_FAILED) {
            ::close(fd);
            return failWith(ERROR_NOT_ENOUGH_MEMORY);
        }
        auto start = reinterpret_cast<std::uintptr_t>(area);
        auto aligned = roundUp(start, kGranularity);
        mapped = ::mmap(reinterpret_cast<void*>(aligned), size, prot, MAP_SHARED | MAP_FIXED, fd, 0);
        if (mapped == MAP_FAILED) {
            ::munmap(area, span);
            ::close(fd);
            return failWith(ERROR_NOT_ENOUGH_MEMORY);
        }
        if (aligned > start) ::munmap(area, aligned - start);
        if (start + span > aligned + size)
            ::munmap(reinterpret_cast<void*>(aligned + size), start + span - (aligned + size));
    }
    Block block;
    block.base = reinterpret_cast<std::uintptr_t>(mapped);
    block.size = size;
    block.fd = fd;
    block.allocationProtect = protect;
    block.pageProtect.assign(size / kPageSize, commit ? protect : 0);
    auto& t = table();
    std::lock_guard guard(t.lock);
    t.blocks[block.base] = std::move(block);
    return mapped;
}

LPVOID commitPages(std::uintptr_t address, std::size_t size, DWORD protect) {
    std::uintptr_t begin = roundDown(address, kPageSize);
    std::uintptr_t end = roundUp(address + size, kPageSize);
    auto& t = table();
    std::lock_guard guard(t.lock);
    Block* block = blockHolding(t, begin, end);
    if (!block) return failWith(ERROR_INVALID_ADDRESS);
    if (::mprotect(reinterpret_cast<void*>(begin), end - begin, unixProtection(protect)) != 0)
        return failWith(ERROR_INVALID_ADDRESS);
    for (std::uintptr_t page = begin; page < end; page += kPageSize)
        block->pageProtect[(page - block->base) / kPageSize] = protect;
    return reinterpret_cast<LPVOID>(begin);
}

}  // namespace

bool findVirtualBlock(const void* address, std::size_t length, VirtualBlockRef* out) {
    auto begin = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t end = begin + (length ? length : 1);
    if (end < begin) return false;
    auto& t = table();
    std::lock_guard guard(t.lock);
    Block* block = blockHolding(t, begin, end);
    if (!block) return false;
    for (std::uintptr_t page = roundDown(begin, kPageSize); page < end; page += kPageSize)
        if (block->pageProtect[(page - block->base) / kPageSize] == 0) return false;
    if (out) *out = VirtualBlockRef{block->fd, begin - block->base, block->size};
    return true;
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    const DWORD known = MEM_COMMIT | MEM_RESERVE | MEM_RESET | MEM_TOP_DOWN;
    if (size == 0 || (allocationType & ~known) ||
        !(allocationType & (MEM_COMMIT | MEM_RESERVE | MEM_RESET)) || unixProtection(protect) < 0 ||
        size > (SIZE_T(1) << 47))
        return failWith(ERROR_INVALID_PARAMETER);
    auto wanted = reinterpret_cast<std::uintptr_t>(address);
    if (allocationType & MEM_RESET) {
        // The contents are no longer wanted; keeping them is a valid way to forget them.
        if (!address) return failWith(ERROR_INVALID_PARAMETER);
        return address;
    }
    if ((allocationType & MEM_RESERVE) || !address) {
        std::uintptr_t base = roundDown(wanted, kGranularity);
        std::size_t span = roundUp(wanted + size, kPageSize) - base;
        return reserveBlock(base, span, protect, allocationType & MEM_COMMIT);
    }
    return commitPages(wanted, size, protect);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    auto begin = reinterpret_cast<std::uintptr_t>(address);
    auto& t = table();
    if (freeType == MEM_RELEASE) {
        if (size != 0) {
            setLastErrorInternal(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Block block;
        {
            std::lock_guard guard(t.lock);
            auto it = t.blocks.find(begin);
            if (it == t.blocks.end()) {
                setLastErrorInternal(ERROR_INVALID_ADDRESS);
                return FALSE;
            }
            block = std::move(it->second);
            t.blocks.erase(it);
        }
        ::munmap(address, block.size);
        ::close(block.fd);
        return TRUE;
    }
    if (freeType == MEM_DECOMMIT) {
        std::lock_guard guard(t.lock);
        std::uintptr_t first = roundDown(begin, kPageSize);
        Block* block = blockHolding(t, first, first + 1);
        if (!block) {
            setLastErrorInternal(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        // Size zero at the base decommits the whole block.
        std::uintptr_t end = size == 0 ? (begin == block->base ? block->base + block->size : 0)
                                       : roundUp(begin + size, kPageSize);
        if (end <= first || end > block->base + block->size) {
            setLastErrorInternal(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        ::mprotect(reinterpret_cast<void*>(first), end - first, PROT_NONE);
        // Decommitted pages come back zeroed when committed again.
        ::fallocate(block->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                    static_cast<off_t>(first - block->base), static_cast<off_t>(end - first));
        for (std::uintptr_t page = first; page < end; page += kPageSize)
            block->pageProtect[(page - block->base) / kPageSize] = 0;
        return TRUE;
    }
    setLastErrorInternal(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect) {
    auto begin = roundDown(reinterpret_cast<std::uintptr_t>(address), kPageSize);
    auto end = roundUp(reinterpret_cast<std::uintptr_t>(address) + size, kPageSize);
    int prot = unixProtection(newProtect);
    if (prot < 0 || !oldProtect || size == 0) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& t = table();
    std::lock_guard guard(t.lock);
    Block* block = blockHolding(t, begin, end);
    if (!block) {
        setLastErrorInternal(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    for (std::uintptr_t page = begin; page < end; page += kPageSize)
        if (block->pageProtect[(page - block->base) / kPageSize] == 0) {
            setLastErrorInternal(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
    *oldProtect = block->pageProtect[(begin - block->base) / kPageSize];
    ::mprotect(reinterpret_cast<void*>(begin), end - begin, prot);
    for (std::uintptr_t page = begin; page < end; page += kPageSize)
        block->pageProtect[(page - block->base) / kPageSize] = newProtect;
    return TRUE;
}

// Locking pages in memory is a hint here: a missing privilege must not fail the caller.
BOOL VirtualLock(LPVOID address, SIZE_T size) {
    if (!findVirtualBlock(address, size, nullptr)) {
        setLastErrorInternal(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    (void)::mlock(address, size);
    return TRUE;
}

BOOL VirtualUnlock(LPVOID address, SIZE_T size) {
    if (!findVirtualBlock(address, size, nullptr)) {
        setLastErrorInternal(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    (void)::munlock(address, size);
    return TRUE;
}

}  // extern "C"
