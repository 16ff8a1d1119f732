/*
 * Turns the driver's shortest DPC-latency report into a reading by copying each field out of the
 * raw bytes at its offset in the report struct.
 */
#include "dpc_latency_reading.h"

#include <hvaudio_protocol.h>

#include <cstring>

// The 40 bytes hold exactly the header and one per-second entry, so the first per-second maximum
// is the only one fromReport can read.
static_assert(DpcLatencyReading::kReportBytes ==
              offsetof(DpcLatencyReport, perSecondMaxMicroseconds) + sizeof(std::int64_t));

DpcLatencyReading DpcLatencyReading::fromReport(const unsigned char (&report)[kReportBytes]) {
    DpcLatencyReading reading;
    reading.running = report[offsetof(DpcLatencyReport, running)] != 0;
    std::memcpy(&reading.overallMaxMicroseconds, report + offsetof(DpcLatencyReport, overallMaxMicroseconds),
                sizeof reading.overallMaxMicroseconds);
    std::memcpy(&reading.count, report + offsetof(DpcLatencyReport, count), sizeof reading.count);
    std::memcpy(&reading.newestMaxMicroseconds, report + offsetof(DpcLatencyReport, perSecondMaxMicroseconds),
                sizeof reading.newestMaxMicroseconds);
    return reading;
}
