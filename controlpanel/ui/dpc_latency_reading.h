// One poll of the driver's DPC-latency test, read from the shortest report it sends (40 bytes:
// the header and the newest per-second maximum). The report is packed, so its 64-bit fields sit
// at offsets a plain load may not read; each is copied out.
#pragma once

#include <cstddef>
#include <cstdint>

struct DpcLatencyReading {
    static constexpr std::size_t kReportBytes = 40;

    bool running = false;
    std::int64_t overallMaxMicroseconds = 0;
    std::uint32_t count = 0;
    std::int64_t newestMaxMicroseconds = 0;

    static DpcLatencyReading fromReport(const unsigned char (&report)[kReportBytes]);
};
