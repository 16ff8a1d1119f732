// The region walk's written-out conditional moves choose exactly as the plain versions do, at the
// edges of their comparisons and of the int32 range.
#include "conditional_moves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace HV::GP::DETAIL::test {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct Pair {
    std::int32_t first;
    std::int32_t second;
};
constexpr Pair kPairs[] = {{0, 0},       {-1, 0},      {0, -1},      {5, 6},       {6, 5},
                           {kMin, kMax}, {kMax, kMin}, {kMin, kMin}, {kMax, kMax}, {-7, -7}};

TEST(ConditionalMoves, AgreeWithThePlainChoices) {
    int cells[3];
    int* const a = &cells[0];
    int* const b = &cells[1];
    int* const next = &cells[2];
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(testing::Message() << p.first << " " << p.second);
        int* r = nullptr;
        int* rPlain = nullptr;
        std::int32_t x0 = 0, x0Plain = 0;
        selectLess(p.first, p.second, a, b, r, x0);
        portable::selectLess(p.first, p.second, a, b, rPlain, x0Plain);
        EXPECT_EQ(r, rPlain);
        EXPECT_EQ(x0, x0Plain);

        std::int32_t ax = p.first, bx = p.second, axPlain = p.first, bxPlain = p.second;
        int *ma = a, *mb = b, *maPlain = a, *mbPlain = b;
        advanceLess(ax, bx, ma, mb, next, 42);
        portable::advanceLess(axPlain, bxPlain, maPlain, mbPlain, next, 42);
        EXPECT_EQ(ax, axPlain);
        EXPECT_EQ(bx, bxPlain);
        EXPECT_EQ(ma, maPlain);
        EXPECT_EQ(mb, mbPlain);

        int* w = a;
        int* wPlain = a;
        EXPECT_EQ(replaceIfGreater(p.first, p.second, w, next),
                  portable::replaceIfGreater(p.first, p.second, wPlain, next));
        EXPECT_EQ(w, wPlain);
    }
}

}  // namespace
}  // namespace HV::GP::DETAIL::test
