// What the test host plays and expects back through a looped-back device. Each output sample
// names its channel and its stream position, flips the sign of the 24-bit value every other
// sample, and carries noise in the low eight bits of the host's 32-bit word, which the device
// cannot carry: the input word must come back as the 24-bit value in the upper 24 bits and zero
// below, after one delay that is the same on every channel.
#pragma once

#include <cstdint>
#include <string>

namespace asiotest {

inline constexpr int kChannels = 10;

// The host word output `channel` plays at stream position `n`.
std::int32_t patternWord(int channel, std::uint64_t n);
// The host word that must come back for it.
std::int32_t patternEcho(int channel, std::uint64_t n);

class LoopbackCheck {
public:
    // A new stream: positions start over.
    void restart();
    // The next `count` input words of a channel.
    void take(int channel, const std::int32_t* words, std::uint32_t count);

    // Every channel came back, after the same delay, and nothing was wrong since the start.
    bool intact() const;
    // Something came back wrong: waiting longer will not make the stream intact.
    bool damaged() const;
    // Input samples checked against the pattern on the channel that saw fewest.
    std::uint64_t checkedSamples() const;
    // Input samples that came back wrong since the start, on the channel that saw most.
    std::uint64_t wrongSamples() const;
    // After a glitch the check locks on again where the pattern comes back, at whatever delay:
    // the longest run of wrong samples that ended so (on any channel), and how often the delay
    // changed.
    std::uint64_t longestGlitch() const;
    std::uint64_t delayChanges() const;
    // The round trip in samples (-1 until channel 0 came back).
    std::int64_t delay() const;
    std::string describe() const;

private:
    struct Channel {
        std::uint64_t position = 0;
        bool locked = false;
        std::uint64_t delay = 0;
        std::uint64_t checked = 0;
        std::uint64_t wrong = 0;
        std::uint64_t firstWrongAt = 0;
        std::int32_t firstWrongWord = 0;
        bool inGlitch = false;
        std::uint64_t glitchStart = 0;
        std::uint64_t longestGlitch = 0;
        std::uint64_t delayChanges = 0;
    };
    Channel channels_[kChannels];
};

}  // namespace asiotest
