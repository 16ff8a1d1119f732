// What the host's streaming thread went through, as asiohost reports it: how late it woke at
// worst, and for each glitch of the loopback whether a stall of that thread around it explains it.
#pragma once

#include "callback_timeline.h"
#include "loopback_checker.h"

#include <string>
#include <vector>

// A callback later than this against the device's schedule is a stall of the thread: the driver
// then has its output after the device needed it.
inline constexpr std::int64_t kStallNs = 2'000'000;

// "woke at most 7214 us late (2.30 s into the stream, CPU 3, 6980 us of it waiting for a
// processor); 3 callbacks over 2000 us late"
std::string hostThreadSummary(const CallbackTimeline& timeline);

struct GlitchExplanation {
    bool explained = false;
    std::string text;  // "at 2.29 s (input sample 101234): ..."
};

// Each glitch the check kept, against the thread's callbacks from the one whose output came back
// there (less two periods) to the one that took it in.
std::vector<GlitchExplanation> explainGlitches(const LoopbackChecker& loopback,
                                               const CallbackTimeline& timeline, std::int64_t bufferSize,
                                               double rate);
