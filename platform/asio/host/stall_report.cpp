#include "stall_report.h"

#include <cstdio>

namespace {

long long microseconds(std::int64_t ns) {
    return static_cast<long long>(ns / 1000);
}

// What the thread did since its previous callback: a late thread that waited for a processor
// lost it to another thread; one that ran long had it taken away while running (or worked long);
// one that did neither was woken late or waited for a lock.
std::string waitedText(const CallbackTimeline::Callback& c) {
    if (c.waitedNs < 0) return "";
    char text[96];
    std::snprintf(text, sizeof text, "; ran %lld us, waited %lld us for a processor", microseconds(c.ranNs),
                  microseconds(c.waitedNs));
    return text;
}

}  // namespace

std::string hostThreadSummary(const CallbackTimeline& timeline) {
    const CallbackTimeline::Callback* worst = timeline.latest();
    if (!worst) return "no callbacks";
    char text[256];
    std::snprintf(
        text, sizeof text,
        "woke at most %lld us late (%.2f s into the stream, CPU %d%s); %zu callbacks over %lld us late",
        microseconds(worst->latenessNs), timeline.secondsAt(*worst), worst->cpu, waitedText(*worst).c_str(),
        timeline.lateCount(kStallNs), microseconds(kStallNs));
    return text;
}

std::vector<GlitchExplanation> explainGlitches(const LoopbackChecker& loopback,
                                               const CallbackTimeline& timeline, std::int64_t bufferSize,
                                               double rate, const std::string& driverErrors) {
    std::vector<GlitchExplanation> explanations;
    if (bufferSize <= 0 || rate <= 0) return explanations;
    for (const LoopbackChecker::Glitch& g : loopback.glitchStarts()) {
        const auto position = static_cast<std::int64_t>(g.position);
        const std::int64_t takenIn = position / bufferSize;
        const std::int64_t playedOut = (position - static_cast<std::int64_t>(g.delay)) / bufferSize;
        const int run = g.run - 1;
        const CallbackTimeline::Callback* worst = timeline.latestAmong(run, playedOut - 2, takenIn);
        const CallbackTimeline::Callback* at = timeline.latestAmong(run, takenIn, takenIn);
        char where[96];
        if (at)
            std::snprintf(where, sizeof where, "at %.2f s (input sample %lld)", timeline.secondsAt(*at),
                          static_cast<long long>(position));
        else
            std::snprintf(where, sizeof where, "at input sample %lld", static_cast<long long>(position));
        char text[320];
        GlitchExplanation e;
        if (worst && worst->latenessNs > kStallNs) {
            e.explained = true;
            std::snprintf(text, sizeof text,
                          "%s: the host's streaming thread woke %lld us late %.1f ms before it, on CPU %d%s",
                          where, microseconds(worst->latenessNs),
                          at ? static_cast<double>(at->atNs - worst->atNs) / 1e6 : 0.0, worst->cpu,
                          waitedText(*worst).c_str());
        } else {
            std::snprintf(text, sizeof text,
                          "%s: nothing the host measured explains it (its streaming thread woke at most %lld "
                          "us late around it)",
                          where, worst ? microseconds(worst->latenessNs) : 0LL);
        }
        e.text = std::string("glitch ") + text;
        if (!e.explained && !driverErrors.empty())
            e.text += "; the driver counted " + driverErrors + " over the stream";
        e.run = run;
        e.firstCallback = playedOut - 2;
        e.lastCallback = takenIn;
        e.position = position;
        explanations.push_back(std::move(e));
    }
    return explanations;
}

bool appendGlitchWindows(const std::string& path, const std::vector<GlitchExplanation>& glitches) {
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file) return false;
    for (const GlitchExplanation& g : glitches)
        std::fprintf(file, "glitch %d %lld %lld %lld\n", g.run, static_cast<long long>(g.firstCallback),
                     static_cast<long long>(g.lastCallback), static_cast<long long>(g.position));
    return std::fclose(file) == 0;
}
