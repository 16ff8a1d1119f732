// The streaming clients inside the linked driver, for tests that act as user-mode clients: a
// variant of the product driver whose devices let the test count their clients and run the
// clients' side of the audio processing on demand (the engine's completions do it otherwise).
#pragma once

#include <cstdint>

namespace drvtest {

// Entry point for HostOptions::driverEntry: the product driver with probe-able devices.
void* clientProbeDriverEntry();

struct ClientCounts {
    std::uint32_t registered = 0;
    std::uint32_t active = 0;
    std::uint32_t withRing = 0;  // user-mode clients whose ring is mapped
};
// The clients of the device behind a framework device of the probe driver.
ClientCounts clientCounts(void* frameworkDevice);

// Puts settings in place that no request could set (the requests bound them), to show what a map
// does with them.
void setRingSettings(void* frameworkDevice, std::uint32_t bufferSize, std::uint32_t numInputs,
                     std::uint32_t numOutputs);

struct ExchangeResult {
    std::uint32_t clients = 0;    // clients that took part
    std::uint32_t underruns = 0;  // periods taken in a late client's place
};
// One transfer of `frames` frames each way, as the audio processing runs it for every client that
// takes part, under the client lock: `frames` input frames (sample f of channel c is
// firstSample + f + 1000 c) into the client's input ring, its output periods taken, `frames` output
// frames (or what there is) sent, its input periods delivered.
ExchangeResult exchangeClientPeriods(void* frameworkDevice, std::uint32_t frames,
                                     std::int32_t firstSample = 0);

}  // namespace drvtest
