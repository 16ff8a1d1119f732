/*
 * Tests RegularAllocator through RecordingPool, a subclass whose allocate and free overrides log
 * every chunk request and can be told to refuse. configure takes a block size, the first chunk's
 * slot count and a cap, and allocates the first chunk at once. getBlock grows by a chunk that
 * doubles the last size up to the cap. putBlock returns a slot and frees its chunk once the chunk
 * is empty, unless it is the first. releaseAll frees everything. The tests read chunkSlotCounts,
 * availableSlotCounts and the recorded sizes to check each step.
 */
#include <gp/regular_allocator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <vector>

using HV::GP::DA::RegularAllocator;

namespace {

// A pool that records what it asks of memory and can be told to refuse.
class RecordingPool : public RegularAllocator {
public:
    void* allocate(std::size_t bytes) override {
        // Refusal is either a null return or a throw, so growth is tested against both kinds of
        // failure.
        if (refuse) {
            if (throwOnRefuse) throw std::bad_alloc();
            return nullptr;
        }
        allocations.push_back(bytes);
        ++live;
        return RegularAllocator::allocate(bytes);
    }
    void free(void* chunk) override {
        ++frees;
        --live;
        RegularAllocator::free(chunk);
    }
    // Released here because once the base destructor runs, virtual calls reach
    // RegularAllocator::free rather than this counting override.
    ~RecordingPool() override { releaseAll(); }

    bool refuse = false;
    bool throwOnRefuse = false;
    std::vector<std::size_t> allocations;
    int frees = 0;
    int live = 0;
};

// The expected sizes show that each slot costs 56 bytes (the block plus 8) and each chunk 56 bytes
// more, so a 40-slot chunk is 40*56+56 = 2296 bytes.
constexpr std::size_t kLockBlock = 48;

std::vector<void*> take(RecordingPool& pool, int n) {
    std::vector<void*> blocks;
    for (int i = 0; i < n; ++i) blocks.push_back(pool.getBlock());
    return blocks;
}

}  // namespace

TEST(RegularAllocator, ChunksDoubleUpToTheCap) {
    RecordingPool pool;
    pool.configure(kLockBlock, 40, 365);
    ASSERT_EQ(pool.allocations, (std::vector<std::size_t>{40 * 56 + 56}));
    // 966 blocks: chunks of 40, 80, 160 and 320 hold 600; the next doubling gives 640, capped at
    // 365, which it fills; the one extra block starts a sixth chunk, also at the cap.
    auto blocks = take(pool, 40 + 80 + 160 + 320 + 365 + 1);
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{40, 80, 160, 320, 365, 365}));
    EXPECT_EQ(pool.allocations.back(), 365u * 56 + 56);
    // Returning every block frees each emptied chunk except the first.
    for (void* b : blocks) pool.putBlock(b);
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{40}));
}

TEST(RegularAllocator, EmptiedChunkIsFreedButTheFirstIsKept) {
    RecordingPool pool;
    pool.configure(kLockBlock, 40, 365);
    auto blocks = take(pool, 41);
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{40, 80}));
    EXPECT_EQ(RegularAllocator::owningChunkSlotCount(blocks[40]), 80u);
    for (void* b : blocks) pool.putBlock(b);
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{40}));
    // Only the 80-slot chunk emptied and was freed.
    EXPECT_EQ(pool.frees, 1);
    // The freed chunk was the largest so far: the next one has its size again, not double.
    take(pool, 41);
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{40, 80}));
}

TEST(RegularAllocator, SlotsAreDistinctWritableAndReused) {
    RecordingPool pool;
    pool.configure(kLockBlock, 40, 365);
    auto blocks = take(pool, 200);
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Filling all 48 bytes of each slot with its index, then checking the first and last
        // bytes, shows that neighbouring slots do not overlap.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 8, 0u);
        std::memset(blocks[i], static_cast<int>(i), kLockBlock);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto* bytes = static_cast<unsigned char*>(blocks[i]);
        EXPECT_EQ(bytes[0], static_cast<unsigned char>(i));
        EXPECT_EQ(bytes[kLockBlock - 1], static_cast<unsigned char>(i));
    }
    // Slots of a fresh chunk go out from its end towards its start.
    EXPECT_GT(blocks[0], blocks[1]);
    void* last = blocks.back();
    // The slot returned last is handed out next.
    pool.putBlock(last);
    EXPECT_EQ(pool.getBlock(), last);
    for (void* b : blocks) pool.putBlock(b);
}

TEST(RegularAllocator, ReturnToFullChunkAppendsItToTheAvailableList) {
    RecordingPool pool;
    pool.configure(kLockBlock, 40, 365);
    auto blocks = take(pool, 41);  // first chunk full, second has one in use
    // The full first chunk is not on the list; only the 80-slot chunk has free slots.
    EXPECT_EQ(pool.availableSlotCounts(), (std::vector<std::size_t>{80}));
    pool.putBlock(blocks[3]);
    EXPECT_EQ(pool.availableSlotCounts(), (std::vector<std::size_t>{80, 40}));
    void* next = pool.getBlock();
    // getBlock takes from the head of the list, so the slot comes from the 80-slot chunk, not the
    // chunk just returned to.
    EXPECT_EQ(RegularAllocator::owningChunkSlotCount(next), 80u);
    pool.putBlock(next);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (i != 3) pool.putBlock(blocks[i]);
}

TEST(RegularAllocator, NullPutAndUnconfiguredReleaseDoNothing) {
    RecordingPool pool;
    pool.releaseAll();
    EXPECT_EQ(pool.frees, 0);
    pool.configure(kLockBlock, 40, 365);
    pool.putBlock(nullptr);
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{40}));
}

TEST(RegularAllocator, ReleaseAllFreesChunksInUseAndReconfigureStartsFresh) {
    RecordingPool pool;
    pool.configure(kLockBlock, 40, 365);
    // The 100 blocks are still out, but releaseAll frees their chunks anyway, bringing live back
    // to zero.
    take(pool, 100);
    pool.releaseAll();
    EXPECT_EQ(pool.live, 0);
    EXPECT_FALSE(pool.configured());
    pool.configure(kLockBlock, 40, 365);
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{40}));
    // A configured pool keeps its chunks when configured again.
    take(pool, 41);
    pool.configure(kLockBlock, 40, 365);
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{40, 80}));
}

TEST(RegularAllocator, ExhaustionThrowsBadAllocation) {
    for (bool throwing : {false, true}) {
        RecordingPool pool;
        pool.configure(kLockBlock, 2, 4);
        auto blocks = take(pool, 2);
        pool.refuse = true;
        pool.throwOnRefuse = throwing;
        // grow gives nullptr whether allocate returned null or threw, and getBlock then reports
        // std::bad_alloc with the text "bad allocation" either way.
        EXPECT_EQ(pool.grow(), nullptr);
        try {
            pool.getBlock();
            ADD_FAILURE() << "no exception";
        } catch (const std::bad_alloc& e) {
            EXPECT_STREQ(e.what(), "bad allocation");
        }
        pool.refuse = false;
        EXPECT_NE(pool.getBlock(), nullptr);
        // The failed growth added no chunk, so the next one still has the doubled size of 4.
        EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{2, 4}));
    }
}

TEST(RegularAllocator, ConfigureThrowsWhenTheFirstChunkCannotBeHad) {
    RecordingPool pool;
    pool.refuse = true;
    EXPECT_THROW(pool.configure(kLockBlock, 40, 365), std::bad_alloc);
    EXPECT_FALSE(pool.configured());
}

TEST(RegularAllocator, ChunkSizeThatWouldOverflowIsRefused) {
    RecordingPool pool;
    // Slot count times slot size overflows size_t, so configure refuses before allocate is ever
    // asked.
    EXPECT_THROW(pool.configure(SIZE_MAX / 4, SIZE_MAX / 2, SIZE_MAX), std::bad_alloc);
    EXPECT_TRUE(pool.allocations.empty());
}

TEST(RegularAllocator, CapThatIsNotAPowerOfTwoHoldsOnceReached) {
    // As for the rectangle nodes (8192 doubling up to 6710886), at a size a test can afford.
    RecordingPool pool;
    pool.configure(32, 3, 10);
    for (int i = 0; i < 3; ++i) ASSERT_NE(pool.grow(), nullptr);
    // 3, then 6, then 12 capped to 10, after which chunks stay at 10.
    EXPECT_EQ(pool.chunkSlotCounts(), (std::vector<std::size_t>{3, 6, 10, 10}));
    // A 32-byte block takes a 40-byte slot, so the 6-slot chunk is 6*40+56 = 296 bytes.
    EXPECT_EQ(pool.allocations[1], 6u * 40 + 56);
}
