// VirtualAlloc blocks: memfd-backed shared mappings that another mapping of the same fd sees.
#include "test_support.h"

#include <win32/internal/virtual_memory.h>

#include <sys/mman.h>
#include <cstring>

namespace {

TEST(VirtualAlloc, BlockIsReadableThroughItsFdFromASecondMapping) {
    const SIZE_T size = 100000;
    auto* block =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 65536, 0u) << "allocation granularity";
    for (SIZE_T i = 0; i < size; ++i) EXPECT_EQ(block[i], 0) << i;
    for (SIZE_T i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);

    hv::win32::VirtualBlockRef ref{};
    ASSERT_TRUE(hv::win32::findVirtualBlock(block + 5000, 90000, &ref));
    EXPECT_EQ(ref.offset, 5000u);
    EXPECT_GE(ref.blockSize, size);
    void* second = mmap(nullptr, ref.blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, ref.fd, 0);
    ASSERT_NE(second, MAP_FAILED);
    auto* view = static_cast<unsigned char*>(second);
    EXPECT_EQ(std::memcmp(view, block, size), 0);
    view[ref.offset] = 0xAB;
    EXPECT_EQ(block[5000], 0xAB) << "writes through the second mapping show in the first";
    munmap(second, ref.blockSize);

    EXPECT_FALSE(hv::win32::findVirtualBlock(block + 5000, ref.blockSize, &ref)) << "runs past the block";
    EXPECT_FALSE(hv::win32::findVirtualBlock(block - 1, 2, &ref)) << "starts before the block";
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(hv::win32::findVirtualBlock(block, 1, &ref)) << "released";
}

TEST(VirtualAlloc, ReservedPagesAreCommittedPageByPage) {
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    EXPECT_FALSE(hv::win32::findVirtualBlock(base, 1, nullptr)) << "reserved is not committed";
    char* page = static_cast<char*>(VirtualAlloc(base + 4096 + 10, 100, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(page, base + 4096) << "commit rounds down to the page";
    EXPECT_TRUE(hv::win32::findVirtualBlock(base + 4096, 4096, nullptr));
    EXPECT_FALSE(hv::win32::findVirtualBlock(base + 4096, 4097, nullptr));
    page[0] = 'x';
    ASSERT_TRUE(VirtualFree(page, 4096, MEM_DECOMMIT));
    EXPECT_FALSE(hv::win32::findVirtualBlock(page, 1, nullptr));
    ASSERT_EQ(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), page);
    EXPECT_EQ(page[0], 0) << "recommitted pages are zero";
    DWORD old = 0;
    EXPECT_TRUE(VirtualProtect(page, 4096, PAGE_READONLY, &old));
    EXPECT_EQ(old, static_cast<DWORD>(PAGE_READWRITE));
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualAlloc, RefusesWhatWindowsRefuses) {
    struct Case {
        SIZE_T size;
        DWORD type;
        DWORD protect;
    };
    for (auto c : {Case{0, MEM_COMMIT, PAGE_READWRITE}, Case{4096, 0, PAGE_READWRITE},
                   Case{4096, MEM_COMMIT | 0x1, PAGE_READWRITE}, Case{4096, MEM_COMMIT, 0x3}}) {
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(nullptr, c.size, c.type, c.protect), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    auto* block = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(VirtualFree(block, 8192, MEM_RELEASE)) << "release takes size 0";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(VirtualFree(block + 4096, 0, MEM_RELEASE)) << "release takes the base";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE | MEM_DECOMMIT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));
}

TEST(GlobalAlloc, MoveableBlocksCountLocks) {
    HGLOBAL moveable = GlobalAlloc(GHND, 100);
    ASSERT_NE(moveable, nullptr);
    EXPECT_EQ(GlobalSize(moveable), 100u);
    auto* data = static_cast<unsigned char*>(GlobalLock(moveable));
    ASSERT_NE(data, nullptr);
    EXPECT_NE(static_cast<void*>(data), moveable) << "a moveable block's handle is not its address";
    for (int i = 0; i < 100; ++i) EXPECT_EQ(data[i], 0);
    EXPECT_EQ(GlobalHandle(data), moveable);
    EXPECT_EQ(GlobalLock(moveable), data);
    EXPECT_TRUE(GlobalUnlock(moveable)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalFree(moveable), nullptr);

    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
    EXPECT_EQ(GlobalLock(fixed), fixed) << "a fixed block's handle is its address";
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    int notABlock = 0;
    EXPECT_EQ(GlobalFree(&notABlock), &notABlock) << "failure returns the handle";
}

}  // namespace
