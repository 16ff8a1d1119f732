#include "loopback_checker.h"

#include <cstdio>

namespace {

constexpr std::uint32_t kCounterBits = 20;
constexpr std::uint32_t kCounterMask = (1u << kCounterBits) - 1;

std::uint32_t value24(std::int32_t hostSample) {
    return (static_cast<std::uint32_t>(hostSample) >> 8) & 0xFFFFFF;
}

}  // namespace

std::int32_t loopbackSample(int channel, std::uint64_t n) {
    const std::uint32_t value = (std::uint32_t(channel + 1) << kCounterBits) | (n & kCounterMask);
    return static_cast<std::int32_t>(value << 8);
}

void LoopbackChecker::restart() {
    for (const Channel& c : channels_) previousMismatches_ += c.mismatches;
    for (Channel& c : channels_) c = Channel{};
    ++streams_;
}

void LoopbackChecker::check(int channel, const std::int32_t* samples, std::uint32_t count) {
    if (channel < 0 || channel >= kLoopbackChannels) return;
    Channel& c = channels_[channel];
    for (std::uint32_t i = 0; i < count; ++i, ++c.position) {
        const std::uint32_t got = value24(samples[i]);
        if (!c.locked) {
            if (got == 0) continue;  // silence until the outputs come round
            // The first sound tells the delay: the counter it carries is the output's position.
            if (got >> kCounterBits != std::uint32_t(channel + 1)) {
                if (c.mismatches++ == 0) c.firstMismatch = c.position;
                continue;
            }
            c.delay = (c.position - (got & kCounterMask)) & kCounterMask;
            c.locked = true;
            if (channel == 0 && firstDelay_ < 0) firstDelay_ = static_cast<std::int64_t>(c.delay);
        }
        ++c.checked;
        if (got == value24(loopbackSample(channel, c.position - c.delay))) {
            c.hasCandidate = false;
            endGlitch(c);
            continue;
        }
        // The pattern back after a loss at another delay, twice in a row: the check goes on from
        // there, so one lost slot shows as one glitch and not as everything after it.
        if (got >> kCounterBits == std::uint32_t(channel + 1)) {
            const std::uint64_t delay = (c.position - (got & kCounterMask)) & kCounterMask;
            if (c.hasCandidate && delay == c.candidateDelay) {
                c.delay = delay;
                c.hasCandidate = false;
                endGlitch(c);
                continue;
            }
            c.hasCandidate = true;
            c.candidateDelay = delay;
        }
        if (c.mismatches++ == 0) c.firstMismatch = c.position;
        if (!c.inGlitch) {
            c.inGlitch = true;
            c.glitchStart = c.position;
            noteGlitch(c);
        }
    }
}

void LoopbackChecker::endGlitch(Channel& c) {
    if (!c.inGlitch) return;
    c.inGlitch = false;
    if (c.position - c.glitchStart > c.longestGlitch) c.longestGlitch = c.position - c.glitchStart;
}

void LoopbackChecker::noteGlitch(const Channel& c) {
    // The same lost slot shows on every channel at about the same input sample.
    const auto samePlace = [&](const Glitch& g) {
        return g.run == streams_ && g.position + kSamePlace > c.glitchStart &&
               c.glitchStart + kSamePlace > g.position;
    };
    for (const Glitch& g : glitchStarts_)
        if (samePlace(g)) return;
    for (std::size_t i = 0; i < recent_.size() && i < places_; ++i)
        if (samePlace(recent_[i])) return;
    ++places_;
    const Glitch place{streams_, c.glitchStart, c.delay};
    recent_[recentNext_] = place;
    recentNext_ = (recentNext_ + 1) % recent_.size();
    if (glitchStarts_.size() < kKeptGlitches) glitchStarts_.push_back(place);
}

std::uint64_t LoopbackChecker::longestGlitch() const {
    std::uint64_t most = 0;
    for (const Channel& c : channels_) {
        const std::uint64_t open = c.inGlitch ? c.position - c.glitchStart : 0;
        if (c.longestGlitch > most) most = c.longestGlitch;
        if (open > most) most = open;
    }
    return most;
}

bool LoopbackChecker::intact() const {
    for (const Channel& c : channels_)
        if (!c.locked || c.mismatches != 0) return false;
    return previousMismatches_ == 0;
}

std::uint64_t LoopbackChecker::mismatches() const {
    std::uint64_t total = previousMismatches_;
    for (const Channel& c : channels_) total += c.mismatches;
    return total;
}

std::int64_t LoopbackChecker::delay() const {
    return firstDelay_;
}

std::int64_t LoopbackChecker::latestDelay() const {
    return channels_[0].locked ? static_cast<std::int64_t>(channels_[0].delay) : firstDelay_;
}

std::string LoopbackChecker::describe() const {
    char line[224];
    int locked = 0;
    for (const Channel& c : channels_) locked += c.locked ? 1 : 0;
    if (intact()) {
        std::snprintf(line, sizeof line, "intact on %d channels", locked);
        return line;
    }
    for (int i = 0; i < kLoopbackChannels; ++i) {
        const Channel& c = channels_[i];
        if (c.mismatches) {
            std::snprintf(
                line, sizeof line,
                "damaged: %llu wrong samples, first on input %d at sample %llu; %llu glitches, longest "
                "glitch %llu samples",
                static_cast<unsigned long long>(mismatches()), i,
                static_cast<unsigned long long>(c.firstMismatch), static_cast<unsigned long long>(glitches()),
                static_cast<unsigned long long>(longestGlitch()));
            return line;
        }
    }
    // What came back before a restart was checked then: "not back" is the latest run's alone.
    std::snprintf(line, sizeof line, "not back%s: %d of %d channels returned",
                  streams_ > 1 ? " since the stream's last restart" : "", locked, kLoopbackChannels);
    const std::string notBack = line;
    if (!previousMismatches_) return notBack;
    std::snprintf(line, sizeof line, "damaged: %llu wrong samples before a restart",
                  static_cast<unsigned long long>(previousMismatches_));
    return locked < kLoopbackChannels ? line + ("; " + notBack) : line;
}
