// The loopback check on its own: a lost slot shows as one glitch of its length, after which the
// check locks on at the new delay, and a single wrong sample stays a single wrong sample.
#include "loopback_checker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Channel 0's input: the pattern played `delay` samples earlier, `lost` samples missing (silence
// in their place, then the stream goes on `shift` samples off) from input sample `at` on.
std::vector<std::int32_t> input(std::uint64_t n, std::uint64_t delay, std::uint64_t at, std::uint64_t lost,
                                std::int64_t shift) {
    std::vector<std::int32_t> samples(n, 0);
    for (std::uint64_t i = delay; i < n; ++i) {
        if (i >= at && i < at + lost) continue;
        const std::int64_t played = static_cast<std::int64_t>(i - delay) + (i >= at ? shift : 0);
        samples[i] = loopbackSample(0, static_cast<std::uint64_t>(played));
    }
    return samples;
}

TEST(LoopbackChecker, ALostSlotIsOneGlitchAndTheCheckGoesOnAtTheNewDelay) {
    struct Case {
        const char* what;
        std::uint64_t lost;
        std::int64_t shift;
        std::uint64_t wrong, glitches, longest;
    } const cases[] = {
        {"nothing lost", 0, 0, 0, 0, 0},
        {"40 samples of silence, same delay after", 40, 0, 40, 1, 40},
        {"40 samples of silence, 16 samples earlier after", 40, 16, 41, 1, 41},
        {"one wrong sample", 1, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackChecker check;
        check.restart();
        const std::vector<std::int32_t> samples = input(4000, 100, 2000, c.lost, c.shift);
        for (std::size_t i = 0; i < samples.size(); i += 64)
            check.check(0, samples.data() + i,
                        static_cast<std::uint32_t>(std::min<std::size_t>(64, samples.size() - i)));
        EXPECT_EQ(check.mismatches(), c.wrong);
        EXPECT_EQ(check.glitches(), c.glitches);
        EXPECT_EQ(check.longestGlitch(), c.longest);
        EXPECT_EQ(check.delay(), 100) << "the round trip the stream had";
        EXPECT_EQ(check.latestDelay(), 100 - c.shift);
    }
}

// Every channel's input with the pattern 100 samples late, silent over `silent` (first, last) input
// samples; channel 0 alone also over `channel0`.
void feed(LoopbackChecker& check, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& silent,
          const std::vector<std::pair<std::uint64_t, std::uint64_t>>& channel0) {
    check.restart();
    for (int c = 0; c < kLoopbackChannels; ++c) {
        std::vector<std::int32_t> samples(8000, 0);
        for (std::uint64_t i = 100; i < samples.size(); ++i) samples[i] = loopbackSample(c, i - 100);
        for (const auto& [first, last] : silent)
            for (std::uint64_t i = first; i <= last; ++i) samples[i] = 0;
        if (c == 0)
            for (const auto& [first, last] : channel0)
                for (std::uint64_t i = first; i <= last; ++i) samples[i] = 0;
        check.check(c, samples.data(), static_cast<std::uint32_t>(samples.size()));
    }
}

TEST(LoopbackChecker, CountsTheGlitchesItsGlitchLinesName) {
    // A lost slot that one channel saw as two runs of wrong samples, with a right one between
    // them, is one glitch, as it is one place; and each run of the stream adds its own.
    LoopbackChecker check;
    feed(check, {{2000, 2009}}, {{2011, 2020}});
    EXPECT_EQ(check.glitchStarts().size(), 1u);
    EXPECT_EQ(check.glitches(), 1u);
    feed(check, {{3000, 3020}, {6000, 6010}}, {});
    EXPECT_EQ(check.glitchStarts().size(), 3u);
    EXPECT_EQ(check.glitches(), 3u);
    EXPECT_NE(check.describe().find("; 3 glitches, longest glitch 21 samples"), std::string::npos)
        << check.describe();
}

// Nothing back from a stream that restarted (on a device plugged in again, say) after its first run
// came back, intact or not: the report says "not back" of the latest run alone, beside what was
// wrong before.
TEST(LoopbackChecker, NotBackSaysWhenItIsOnlySinceTheLastRestart) {
    const std::vector<std::int32_t> silence(256, 0);
    const auto run = [&](LoopbackChecker& check, std::size_t wrongSample) {
        check.restart();
        for (int c = 0; c < kLoopbackChannels; ++c) {
            std::vector<std::int32_t> own(1000, 0);
            for (std::size_t i = 10; i < own.size(); ++i) own[i] = loopbackSample(c, i - 10);
            if (wrongSample) own[wrongSample] = loopbackSample(c, 0);
            check.check(c, own.data(), static_cast<std::uint32_t>(own.size()));
        }
    };
    const auto silentRun = [&](LoopbackChecker& check) {
        check.restart();
        for (int c = 0; c < kLoopbackChannels; ++c) check.check(c, silence.data(), 256);
    };

    LoopbackChecker check;
    silentRun(check);
    EXPECT_EQ(check.describe(), "not back: 0 of 10 channels returned");
    run(check, 0);
    EXPECT_EQ(check.describe(), "intact on 10 channels");
    silentRun(check);
    EXPECT_EQ(check.describe(), "not back since the stream's last restart: 0 of 10 channels returned");

    LoopbackChecker damaged;
    run(damaged, 500);
    silentRun(damaged);
    EXPECT_EQ(damaged.describe(),
              "damaged: 10 wrong samples before a restart; not back since the stream's last restart: 0 of 10 "
              "channels returned");
    run(damaged, 0);
    EXPECT_EQ(damaged.describe(), "damaged: 10 wrong samples before a restart");
}

}  // namespace
