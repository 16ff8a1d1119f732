#include <gp/performance_time.h>

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t frequency() {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

}  // namespace

TEST(PerformanceTime, ConversionTruncatesTowardsZero) {
    struct Case {
        __int128 ticks;
        std::int64_t frequency;
        std::int64_t ms;
    } cases[] = {
        {0, 10'000'000, 0},
        {9'999, 10'000'000, 0},  // one tick short of a millisecond
        {10'000, 10'000'000, 1},
        {-9'999, 10'000'000, 0},
        {-10'001, 10'000'000, -1},
        {3, 1000, 3},
        {7, 3, 2333},
        {123, 0, 0},  // a counter without frequency measures nothing
        {123, -5, 0},
        // Products beyond 64 bits stay exact.
        {kMax, 10'000'000, kMax / 10'000},
        {kMin, 10'000'000, kMin / 10'000},
        {static_cast<__int128>(kMax) - kMin, 10'000'000,
         static_cast<std::int64_t>(((static_cast<__int128>(kMax) - kMin) * 1000) / 10'000'000)},
        // A quotient beyond 64 bits is clamped.
        {kMax, 1, kMax},
        {kMin, 1, kMin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HV::GP::DETAIL::ticksToMilliseconds(c.ticks, c.frequency), c.ms)
            << static_cast<long long>(c.ticks) << " / " << c.frequency;
    }
}

TEST(PerformanceTime, ElapsedIsSignedAndSurvivesExtremeCounts) {
    const std::int64_t f = frequency();
    ASSERT_GT(f, 0);
    EXPECT_EQ(HV::GP::elapsedMilliseconds(0, f), 1000);
    EXPECT_EQ(HV::GP::elapsedMilliseconds(f, 0), -1000);
    EXPECT_EQ(HV::GP::elapsedMilliseconds(5, 5 + f / 1000 - 1), 0);
    EXPECT_GT(HV::GP::elapsedMilliseconds(kMin, kMax), 0);
    EXPECT_LT(HV::GP::elapsedMilliseconds(kMax, kMin), 0);
    EXPECT_EQ(HV::GP::ticksToMilliseconds(2 * f), 2000);
}

TEST(PerformanceTime, ReadingsFollowTheCounter) {
    std::int64_t out = -1;
    const std::int64_t a = HV::GP::now();
    const std::int64_t b = HV::GP::readCounter(out);
    EXPECT_EQ(out, b);
    HV::GP::Stopwatch watch;
    const std::int64_t c = watch.start();
    EXPECT_EQ(watch.startTicks, c);
    EXPECT_LE(a, b);
    EXPECT_LE(b, c);
}
