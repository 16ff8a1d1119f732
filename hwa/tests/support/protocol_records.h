// The driver protocol's records compared whole and printed in failure messages (they are plain
// structs of the global namespace), and a status record's four error counters as one value.
#pragma once

#include <hvaudio_protocol.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

inline bool operator==(const BufferConfig& a, const BufferConfig& b) {
    return a.presetIndex == b.presetIndex && a.bufferSize == b.bufferSize && a.usbBufferMs == b.usbBufferMs;
}
inline std::ostream& operator<<(std::ostream& out, const BufferConfig& c) {
    return out << "{" << c.presetIndex << ", " << c.bufferSize << ", " << c.usbBufferMs << "}";
}
inline bool operator==(const LatencyInfo& a, const LatencyInfo& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline std::ostream& operator<<(std::ostream& out, const LatencyInfo& i) {
    return out << "{" << i.sampleRate << ", " << i.bufferSize << ", " << i.inputLatency << ", "
               << i.outputLatency << "}";
}

namespace HV::HWA2::test {

// USB errors in and out, input data errors, output underruns.
inline std::vector<std::uint32_t> errorCounters(const DeviceStatus& status) {
    return {status.inputUsbErrors, status.outputUsbErrors, status.inputDataErrors, status.outputUnderruns};
}

}  // namespace HV::HWA2::test
