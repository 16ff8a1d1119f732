#include <wdf/pool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace hv::wdf {
namespace {

// Every block carries a header with its tag and size, so a free with the wrong tag is caught.
struct alignas(16) BlockHeader {
    ULONG tag;
    ULONG magic;
    std::size_t bytes;
};
constexpr ULONG kMagic = 0x4C4F4F50;  // "POOL"

struct Ledger {
    std::mutex lock;
    std::unordered_map<ULONG, PoolTagUsage> usage;
    std::unordered_map<ULONG, std::size_t> failures;
};

Ledger& ledger() {
    static Ledger* l = new Ledger;
    return *l;
}

}  // namespace

PoolTagUsage poolUsage(ULONG tag) {
    auto& l = ledger();
    std::lock_guard guard(l.lock);
    auto it = l.usage.find(tag);
    return it == l.usage.end() ? PoolTagUsage{} : it->second;
}

void failPoolAllocations(ULONG tag, std::size_t count) {
    auto& l = ledger();
    std::lock_guard guard(l.lock);
    l.failures[tag] = count;
}

}  // namespace hv::wdf

using hv::wdf::BlockHeader;

extern "C" PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag) {
    auto& l = hv::wdf::ledger();
    {
        std::lock_guard guard(l.lock);
        auto failing = l.failures.find(tag);
        if (failing != l.failures.end() && failing->second > 0) {
            --failing->second;
            return nullptr;
        }
    }
    if (bytes > (SIZE_T(1) << 40)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (bytes ? bytes : 1)));
    if (!header) return nullptr;
    header->tag = tag;
    header->magic = hv::wdf::kMagic;
    header->bytes = bytes;
    {
        std::lock_guard guard(l.lock);
        auto& usage = l.usage[tag];
        ++usage.liveBlocks;
        usage.liveBytes += bytes;
        ++usage.totalAllocations;
    }
    return header + 1;
}

extern "C" void ExFreePoolWithTag(PVOID block, ULONG tag) {
    if (!block) return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->magic != hv::wdf::kMagic || (tag != 0 && header->tag != tag)) {
        std::fprintf(stderr, "pool: bad free of %p (tag mismatch or not a pool block)\n", block);
        std::abort();  // a kernel would bug-check here
    }
    auto& l = hv::wdf::ledger();
    {
        std::lock_guard guard(l.lock);
        auto& usage = l.usage[header->tag];
        --usage.liveBlocks;
        usage.liveBytes -= header->bytes;
    }
    header->magic = 0;
    std::free(header);
}

extern "C" void ExFreePool(PVOID block) {
    ExFreePoolWithTag(block, 0);
}
