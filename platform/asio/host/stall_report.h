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
    // Where to look for its cause: the stream's run (from 0, as in the time line), its callbacks
    // (counted from the run's first) from the one whose output came back there (less two) to the
    // one that took it in, and the sample.
    std::int32_t run = 0;
    std::int64_t firstCallback = 0;
    std::int64_t lastCallback = 0;
    std::int64_t position = 0;
};

// Each glitch the check kept, against the thread's callbacks from the one whose output came back
// there (less two periods) to the one that took it in. One that no stall explains names
// `driverErrors`, the errors the driver counted (CounterTracker::errorsCounted): it counts them
// over the whole stream only.
std::vector<GlitchExplanation> explainGlitches(const LoopbackChecker& loopback,
                                               const CallbackTimeline& timeline, std::int64_t bufferSize,
                                               double rate, const std::string& driverErrors = {});

// Adds a line per glitch to a time line written by CallbackTimeline::write, so that the stalls of
// other threads (the driver host's) can be matched to it afterwards: "glitch RUN FIRST LAST SAMPLE",
// the callbacks as explainGlitches looked at them. False when the file cannot be written.
bool appendGlitchWindows(const std::string& path, const std::vector<GlitchExplanation>& glitches);
