// The shortest DPC-latency report read field by field at its packed offsets.
#include "dpc_latency_reading.h"

#include <hvaudio_protocol.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DpcLatencyReading, FieldsComeFromTheirPackedOffsets) {
    DpcLatencyReport report{};
    report.version = kDpcLatencyReportVersion;
    report.running = 1;
    report.overallMaxMicroseconds = 0x0102030405060708;  // at offset 4: not 8-byte aligned
    report.count = 1;
    report.perSecondMaxMicroseconds[0] = 2001;
    report.perSecondMaxMicroseconds[1] = 99;  // past the 40 bytes read
    unsigned char bytes[DpcLatencyReading::kReportBytes];
    std::memcpy(bytes, &report, sizeof bytes);

    const DpcLatencyReading reading = DpcLatencyReading::fromReport(bytes);
    EXPECT_TRUE(reading.running);
    EXPECT_EQ(reading.overallMaxMicroseconds, 0x0102030405060708);
    EXPECT_EQ(reading.count, 1u);
    EXPECT_EQ(reading.newestMaxMicroseconds, 2001);

    bytes[offsetof(DpcLatencyReport, running)] = 0;
    EXPECT_FALSE(DpcLatencyReading::fromReport(bytes).running);
}

}  // namespace
