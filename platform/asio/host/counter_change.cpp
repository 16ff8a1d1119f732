#include "counter_change.h"

#include <cstdio>
#include <utility>

void CounterTracker::add(std::uint32_t& total, std::uint32_t& last, std::uint32_t now, bool& cleared) {
    if (now < last) {
        cleared = true;
        total += now;
    } else {
        total += now - last;
    }
    last = now;
}

void CounterTracker::update(const DeviceStatus& now) {
    add(counted_.inputUsbErrors, last_.inputUsbErrors, now.inputUsbErrors, cleared_);
    add(counted_.outputUsbErrors, last_.outputUsbErrors, now.outputUsbErrors, cleared_);
    add(counted_.inputDataErrors, last_.inputDataErrors, now.inputDataErrors, cleared_);
    add(counted_.outputUnderruns, last_.outputUnderruns, now.outputUnderruns, cleared_);
}

void CounterTracker::deviceReplaced() {
    last_ = DeviceStatus{};
    replaced_ = true;
}

std::string CounterTracker::describe(const char* state) const {
    char text[320];
    std::snprintf(
        text, sizeof text,
        "driver: input USB errors %u, output USB errors %u, input data errors %u, underruns %u; now %s%s%s",
        counted_.inputUsbErrors, counted_.outputUsbErrors, counted_.inputDataErrors, counted_.outputUnderruns,
        state,
        cleared_ ? " (another program cleared the counters during the stream; at least this many)" : "",
        replaced_ ? " (of the device unplugged during the stream and of the one plugged in again)" : "");
    return text;
}

std::string CounterTracker::errorsCounted() const {
    const std::pair<const char*, std::uint32_t> counters[] = {{"input USB errors", counted_.inputUsbErrors},
                                                              {"output USB errors", counted_.outputUsbErrors},
                                                              {"input data errors", counted_.inputDataErrors},
                                                              {"underruns", counted_.outputUnderruns}};
    std::string text;
    for (const auto& [name, count] : counters) {
        if (count == 0) continue;
        text += text.empty() ? (cleared_ || lost_ ? "at least " : "") : ", ";
        text += name + (" " + std::to_string(count));
    }
    return text;
}
