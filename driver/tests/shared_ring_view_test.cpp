#include "client_ring_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedRingView, AttachNeedsAlignedMemoryLargeEnoughForTheShape) {
    std::vector<std::uint32_t> words(sharedBufferSize(8, 2, 2) / 4);
    const ULONG64 bytes = words.size() * 4;
    SharedRingView view;
    EXPECT_FALSE(view.attach(nullptr, bytes, 8, 2, 2));
    EXPECT_FALSE(view.attach(reinterpret_cast<char*>(words.data()) + 2, bytes - 2, 8, 2, 2));
    EXPECT_FALSE(view.attach(words.data(), bytes - 4, 8, 2, 2));
    EXPECT_FALSE(view.attach(words.data(), bytes, 0, 2, 2));
    EXPECT_FALSE(view.attach(words.data(), bytes, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_FALSE(view.isAttached());
    EXPECT_TRUE(view.attach(words.data(), bytes, 8, 2, 2));
    EXPECT_EQ(view.outputChannel(5, 1) - view.inputChannel(5, 0), 3 * 8);
}

TEST(SharedRingView, HeaderMustStateTheShapeWithReservedWordsZero) {
    ClientRingFixture client(16, 2, 4);
    EXPECT_TRUE(client.view.headerMatches());
    struct Case {
        const char* what;
        std::uint32_t SharedBufferHeader::*word;
        std::uint32_t value;
    } cases[] = {
        {"total size", &SharedBufferHeader::totalSize, 40},
        {"buffer size", &SharedBufferHeader::bufferSize, 32},
        {"inputs", &SharedBufferHeader::numInputs, 4},
        {"outputs", &SharedBufferHeader::numOutputs, 2},
        {"first reserved word", &SharedBufferHeader::reserved0, 1},
        {"second reserved word", &SharedBufferHeader::reserved1, 0x80000000},
    };
    for (const auto& c : cases) {
        const std::uint32_t kept = client.header().*c.word;
        client.header().*c.word = c.value;
        EXPECT_FALSE(client.view.headerMatches()) << c.what;
        client.header().*c.word = kept;
    }
    EXPECT_TRUE(client.view.headerMatches());
}

// The output counter is the client's too: the driver advances it only from the value it saw.
TEST(SharedRingView, PeriodCountersAdvanceByOne) {
    ClientRingFixture client(4, 1, 1);
    client.view.incrementInputPeriods();
    EXPECT_TRUE(client.view.advanceOutputPeriodsFrom(1));
    EXPECT_TRUE(client.view.advanceOutputPeriodsFrom(2));
    EXPECT_FALSE(client.view.advanceOutputPeriodsFrom(2)) << "moved on meanwhile";
    EXPECT_EQ(client.view.inputPeriods(), 2u);
    EXPECT_EQ(client.header().outputPeriods, 3u);
}

}  // namespace
