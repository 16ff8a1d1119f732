// The internal data format through global memory: a round trip, a longer block, and a block too
// short to hold a payload.
#include <uia/clip_board_format.h>
#include <uia/window_base.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using HV::UIA::InternalClipBoardFormat;

HGLOBAL blockOf(const void* bytes, std::size_t count) {
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, count);
    std::memcpy(GlobalLock(memory), bytes, count);
    GlobalUnlock(memory);
    return memory;
}

TEST(InternalClipBoardFormat, RoundTripsThroughGlobalMemoryAndSharesOneRegisteredId) {
    InternalClipBoardFormat out;
    HV::UIA::WindowBase window;
    out.setReference(0x1122334455667788u);
    out.setSourceWindow(&window);
    HGLOBAL memory = out.createHGlobal();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalSize(memory), 16u);

    InternalClipBoardFormat in;
    EXPECT_TRUE(in.readFromHGlobal(memory));
    EXPECT_EQ(in.reference(), 0x1122334455667788u);
    EXPECT_EQ(in.sourceWindowWord(), reinterpret_cast<std::uintptr_t>(&window));
    GlobalFree(memory);

    EXPECT_NE(out.id(), 0);
    EXPECT_EQ(in.id(), out.id());
}

TEST(InternalClipBoardFormat, LongerBlockGivesItsFirst16BytesAndAShortOneNothing) {
    unsigned char bytes[24];
    for (int i = 0; i < 24; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    HGLOBAL longer = blockOf(bytes, sizeof bytes);
    InternalClipBoardFormat format;
    EXPECT_TRUE(format.readFromHGlobal(longer));
    std::uint64_t expected[2];
    std::memcpy(expected, bytes, 16);
    EXPECT_EQ(format.reference(), expected[0]);
    EXPECT_EQ(format.sourceWindowWord(), expected[1]);
    GlobalFree(longer);

    // Eight bytes: read neither beyond the block nor into a payload with a zero window.
    for (std::size_t count : {std::size_t{8}, std::size_t{15}, std::size_t{1}}) {
        HGLOBAL shorter = blockOf(bytes + 8, count);
        InternalClipBoardFormat fresh;
        EXPECT_FALSE(fresh.readFromHGlobal(shorter)) << count;
        EXPECT_EQ(fresh.reference(), 0u);
        EXPECT_EQ(fresh.sourceWindowWord(), 0u);
        GlobalFree(shorter);
    }
}

}  // namespace
