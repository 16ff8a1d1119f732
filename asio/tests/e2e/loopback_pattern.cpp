/*
 * Builds the words each output plays and checks what comes back on each input. Each channel has
 * its own position counter, which moves by one for every word passed to take. The first nonzero
 * word fixes a delay from the position it carries. Every later word is compared with the echo
 * expected at that position minus the delay. A mismatch counts as wrong and opens a glitch. The
 * glitch closes on the next match, or on a word that exactly echoes the position it names, which
 * moves the delay there.
 */
#include "loopback_pattern.h"

#include <algorithm>
#include <cstdio>

namespace asiotest {

namespace {

// Positions wrap modulo 2^19 (524288 samples); delays and played positions are masked to the same
// bits, so comparisons stay consistent across the wrap.
constexpr std::uint32_t kPositionBits = 19;
constexpr std::uint32_t kPositionMask = (1u << kPositionBits) - 1;

// Bit 23 the sign (odd positions negative), bits 22-19 the channel, bits 18-0 the position.
std::uint32_t value24(int channel, std::uint64_t n) {
    // Example: channel 2, n = 3 gives 0x800000 | 0x100000 | 3 = 0x900003.
    return static_cast<std::uint32_t>((n & 1) << 23 | std::uint32_t(channel) << kPositionBits |
                                      (n & kPositionMask));
}

}  // namespace

std::int32_t patternWord(int channel, std::uint64_t n) {
    // For channel 2, n = 3 the low byte is (111 + 22 + 1) & 0xFF = 0x86, so the word is
    // 0x90000386; an input that still carries it fails against patternEcho unless the byte happens
    // to be zero.
    const std::uint32_t noise = static_cast<std::uint32_t>(n * 37 + std::uint64_t(channel) * 11 + 1) & 0xFF;
    return static_cast<std::int32_t>(value24(channel, n) << 8 | noise);
}

std::int32_t patternEcho(int channel, std::uint64_t n) {
    // Same value with the low byte zero: 0x90000300 for channel 2, n = 3.
    return static_cast<std::int32_t>(value24(channel, n) << 8);
}

void LoopbackCheck::restart() {
    for (Channel& c : channels_) c = Channel{};
}

void LoopbackCheck::take(int channel, const std::int32_t* words, std::uint32_t count) {
    Channel& c = channels_[channel];
    // Position advances for every word, skipped zeros included, so it always equals the number of
    // words received on this channel.
    for (std::uint32_t i = 0; i < count; ++i, ++c.position) {
        const std::int32_t word = words[i];
        if (!c.locked) {
            if (word == 0) continue;  // silence until the first output comes back
            // Lock on the position the word names; whether it names the right channel and sign
            // is checked with the rest below.
            const auto value = static_cast<std::uint32_t>(word) >> 8;
            c.locked = true;
            // Received position minus named position, modulo 2^19: a word naming position 40
            // arriving at position 100 gives a delay of 60.
            c.delay = (c.position - (value & kPositionMask)) & kPositionMask;
        }
        const std::uint64_t played = (c.position - c.delay) & kPositionMask;
        if (word == patternEcho(channel, played)) {
            ++c.checked;
            if (c.inGlitch) {
                c.inGlitch = false;
                // The glitch length is the number of positions since the first wrong word.
                c.longestGlitch = std::max(c.longestGlitch, c.position - c.glitchStart);
            }
            continue;
        }
        // Only the first wrong word is kept, for describe.
        if (c.wrong++ == 0) {
            c.firstWrongAt = c.position;
            c.firstWrongWord = word;
        }
        if (!c.inGlitch) {
            c.inGlitch = true;
            c.glitchStart = c.position;
        }
        // The pattern back at another delay (a slot lost on the way): lock on there.
        const std::uint64_t delay =
            (c.position - ((static_cast<std::uint32_t>(word) >> 8) & kPositionMask)) & kPositionMask;
        // Zero is excluded because channel 0's echo at position 0 is itself zero. The relocking
        // word stays counted as wrong, and a glitch closed on the word that opened it has length
        // 0.
        if (word != 0 && word == patternEcho(channel, (c.position - delay) & kPositionMask)) {
            c.delay = delay;
            ++c.delayChanges;
            c.inGlitch = false;
            c.longestGlitch = std::max(c.longestGlitch, c.position - c.glitchStart);
        }
    }
}

bool LoopbackCheck::intact() const {
    for (const Channel& c : channels_)
        if (!c.locked || c.wrong || c.delay != channels_[0].delay) return false;
    return true;
}

bool LoopbackCheck::damaged() const {
    for (const Channel& c : channels_)
        if (c.wrong || (c.locked && c.delay != channels_[0].delay && channels_[0].locked)) return true;
    return false;
}

std::uint64_t LoopbackCheck::checkedSamples() const {
    std::uint64_t fewest = channels_[0].checked;
    for (const Channel& c : channels_) fewest = std::min(fewest, c.checked);
    return fewest;
}

std::uint64_t LoopbackCheck::wrongSamples() const {
    std::uint64_t most = 0;
    for (const Channel& c : channels_) most = std::max(most, c.wrong);
    return most;
}

std::uint64_t LoopbackCheck::longestGlitch() const {
    std::uint64_t most = 0;
    for (const Channel& c : channels_) most = std::max(most, c.longestGlitch);
    return most;
}

std::uint64_t LoopbackCheck::delayChanges() const {
    std::uint64_t most = 0;
    for (const Channel& c : channels_) most = std::max(most, c.delayChanges);
    return most;
}

std::int64_t LoopbackCheck::delay() const {
    return channels_[0].locked ? static_cast<std::int64_t>(channels_[0].delay) : -1;
}

std::string LoopbackCheck::describe() const {
    std::string text;
    char line[160];
    for (int i = 0; i < kChannels; ++i) {
        const Channel& c = channels_[i];
        // snprintf truncates rather than overruns if a line exceeds 159 characters.
        std::snprintf(line, sizeof line, "in %d: %s delay %llu, %llu right, %llu wrong", i,
                      c.locked ? "back," : "silent,", static_cast<unsigned long long>(c.delay),
                      static_cast<unsigned long long>(c.checked), static_cast<unsigned long long>(c.wrong));
        text += line;
        if (c.wrong) {
            std::snprintf(line, sizeof line, " (first at %llu: 0x%08X)",
                          static_cast<unsigned long long>(c.firstWrongAt),
                          static_cast<unsigned>(c.firstWrongWord));
            text += line;
        }
        text += "\n";
    }
    return text;
}

}  // namespace asiotest
