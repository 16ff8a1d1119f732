// The latencies reported to clients, in frames, from the rate, the process buffer and the USB
// buffer. Worked in 64 bits, so no setting can wrap a figure.
#pragma once

#include <hvaudio_protocol.h>

#include <cstdint>

LatencyInfo computeLatencyInfo(std::uint32_t sampleRate, std::uint32_t bufferSize, std::uint32_t usbBufferMs);
