#include <wdf/pool.h>

#include <gtest/gtest.h>

namespace {

TEST(Pool, LedgerCountsLiveBlocksPerTagAndInjectedFailures) {
    constexpr ULONG tag = makePoolTag("TsPl");
    auto before = hv::wdf::poolUsage(tag);
    void* a = ExAllocatePoolWithTag(NonPagedPoolNx, 100, tag);
    void* b = ExAllocatePoolWithTag(NonPagedPoolNx, 28, tag);
    ASSERT_TRUE(a && b);
    auto during = hv::wdf::poolUsage(tag);
    EXPECT_EQ(during.liveBlocks, before.liveBlocks + 2);
    EXPECT_EQ(during.liveBytes, before.liveBytes + 128);
    hv::wdf::failPoolAllocations(tag, 1);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, 8, tag), nullptr);
    void* c = ExAllocatePoolWithTag(NonPagedPoolNx, 8, tag);
    EXPECT_NE(c, nullptr);
    ExFreePoolWithTag(a, tag);
    ExFreePoolWithTag(b, tag);
    ExFreePool(c);
    auto after = hv::wdf::poolUsage(tag);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    EXPECT_EQ(after.totalAllocations, before.totalAllocations + 3);
}

TEST(Pool, TagsReadAsTheirLettersInMemory) {
    ULONG tag = makePoolTag("HVKC");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tag), 4), "HVKC");
}

}  // namespace
