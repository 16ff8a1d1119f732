// The drop-out watch of the diagnostics: how much each of three driver counters (output
// underruns, USB I/O errors, input data errors) grew in each of the last five polls, and the
// diagnostic state it raises when one of them grew by more than ten within that window.
//
// A counter that comes back lower than at the previous poll was cleared behind the watch's back
// (a reconnect, a reset by another program): that poll counts as no increase, so a cleared
// counter never looks like billions of new errors.
#pragma once

#include <hvaudio_protocol.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

// The findings of the diagnostics, each with its info bar message.
enum eDiagnosticState : int {
    kNothingToReport = 0,
    kLatencyWithinBuffer = 1,
    kUnderrunDropouts = 2,
    kUsbIoDropouts = 3,
    kUsbDataErrors = 4,
    kLatencyBeyondBuffer = 5,
};

struct InfoMessage {
    int level;
    int id;
    bool operator==(const InfoMessage&) const = default;
};

// The message of a state; a USB buffer above 3 ms turns the advice to "this computer is not suitable".
InfoMessage diagnosticMessage(int state, std::uint32_t usbBufferMs);

// The state the latency test reports: beyond the buffer when its overall maximum exceeds it.
int latencyState(std::int64_t overallMaxMicroseconds, std::uint32_t usbBufferMs);

class DropoutWatch {
public:
    enum eCounter : int { kUnderruns = 0, kUsbIo = 1, kDataErrors = 2 };
    static constexpr std::size_t kPolls = 5;
    static constexpr std::uint32_t kAlarmAbove = 10;

    // The counters now become the baselines, so the next increments start from here.
    void takeBaselines(const DeviceStatus& status);
    // Adds one poll's increments and moves the baselines on.
    void observe(const DeviceStatus& status);
    // The counter was cleared: baseline 0 and its history emptied.
    void reset(eCounter counter);
    // At most one transition per call: an underrun or USB I/O alarm while nothing is raised (state 0
    // or 1), a data-error alarm likewise. Returns whether the state changed.
    bool detect(int& state) const;

    bool alarmed(eCounter counter) const;
    const std::deque<std::uint32_t>& history(eCounter counter) const { return histories_[counter]; }
    std::uint32_t baseline(eCounter counter) const { return baselines_[counter]; }

private:
    static std::array<std::uint32_t, 3> countersOf(const DeviceStatus& status);

    std::array<std::deque<std::uint32_t>, 3> histories_;
    std::array<std::uint32_t, 3> baselines_{};
};
