// The loopback test: every output channel plays a numbered pattern (its channel in the top four
// bits of the 24-bit value, a sample counter in the low twenty), and each input channel must
// bring its own output back bit for bit after one constant delay.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kLoopbackChannels = 10;

// The 24-bit value output channel `channel` plays at stream sample `n`, as the host sample
// (upper 24 bits of the 32-bit word).
std::int32_t loopbackSample(int channel, std::uint64_t n);

class LoopbackChecker {
public:
    // Forget what was seen: the next stream starts over (after a reset, say).
    void restart();
    // The input samples of one channel, in order, as the host received them.
    void check(int channel, const std::int32_t* samples, std::uint32_t count);

    bool intact() const;  // every channel came back, with no wrong sample after that
    std::uint64_t mismatches() const;
    // Places where the loopback went wrong over all the stream's runs: runs of wrong samples (the
    // check locks on again where the pattern comes back, at whatever delay), one for those that
    // begin within kSamePlace samples of each other on any channels, as glitchStarts keeps them;
    // and the longest run on any channel.
    std::uint64_t glitches() const { return places_; }
    std::uint64_t longestGlitch() const;
    // The delay of channel 0 from output to input in samples, as it first came back (-1 before
    // it did), and as it was at the end: a glitch can leave the pattern at another delay.
    std::int64_t delay() const;
    std::int64_t latestDelay() const;
    std::string describe() const;

    // Where glitches began (the first few, one for the same place on several channels): the
    // stream's run (counted by restart, from 1), the input sample in that run, and the delay the
    // check went by there.
    struct Glitch {
        int run;
        std::uint64_t position;
        std::uint64_t delay;
    };
    static constexpr std::size_t kKeptGlitches = 32;
    static constexpr std::uint64_t kSamePlace = 64;
    const std::vector<Glitch>& glitchStarts() const { return glitchStarts_; }

private:
    struct Channel {
        std::uint64_t position = 0;  // input samples seen
        bool locked = false;
        std::uint64_t delay = 0;
        std::uint64_t checked = 0;
        std::uint64_t mismatches = 0;
        std::uint64_t firstMismatch = 0;
        bool inGlitch = false;
        bool hasCandidate = false;
        std::uint64_t candidateDelay = 0;
        std::uint64_t glitchStart = 0;
        std::uint64_t longestGlitch = 0;
    };
    static void endGlitch(Channel& c);
    void noteGlitch(const Channel& c);
    Channel channels_[kLoopbackChannels];
    std::int64_t firstDelay_ = -1;
    std::vector<Glitch> glitchStarts_;
    // The latest places, to know one again once glitchStarts is full: the channels of a callback
    // meet the same place one after another.
    std::array<Glitch, 2 * kLoopbackChannels> recent_{};
    std::size_t recentNext_ = 0;
    std::uint64_t places_ = 0;
    int streams_ = 0;
    std::uint64_t previousMismatches_ = 0;
};
