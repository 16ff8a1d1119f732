// Internal access to VirtualAlloc blocks: every block is a memfd-backed shared mapping, so the
// driver host can map the same pages when a request refers to them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hv::win32 {

struct VirtualBlockRef {
    int fd;                // the block's memfd (borrowed: valid while the block is allocated)
    std::uint64_t offset;  // offset of the asked address within the block
    std::uint64_t blockSize;
};

// Finds the block that holds [address, address + length); false when no single committed block
// covers the whole range.
bool findVirtualBlock(const void* address, std::size_t length, VirtualBlockRef* out);

}  // namespace hv::win32
