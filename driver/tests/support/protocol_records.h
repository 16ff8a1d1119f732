// Request records of the protocol as a client lays them out, byte by byte, for the case tables.
#pragma once

#include <hvaudio_protocol.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace drvtest {

inline std::vector<std::uint8_t> zeros(std::size_t count) {
    return std::vector<std::uint8_t>(count, 0);
}
inline std::vector<std::uint8_t> bytes(std::initializer_list<std::uint8_t> values) {
    return values;
}

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline std::vector<std::uint8_t> le32(std::uint32_t value) {
    std::vector<std::uint8_t> out;
    put32(out, value);
    return out;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// DescriptorRequest: recipient, type, index, language.
inline std::vector<std::uint8_t> descriptorRequest(std::uint32_t recipient, std::uint8_t type,
                                                   std::uint8_t index, std::uint16_t languageId = 0) {
    std::vector<std::uint8_t> out;
    put32(out, recipient);
    out.push_back(type);
    out.push_back(index);
    put16(out, languageId);
    return out;
}

// ControlTransferRequest header, then the OUT data.
inline std::vector<std::uint8_t> controlTransfer(std::uint8_t directionIn, std::uint32_t kind,
                                                 std::uint32_t recipient, std::uint8_t bRequest,
                                                 std::uint16_t wValue, std::uint16_t wIndex,
                                                 std::uint16_t wLength,
                                                 const std::vector<std::uint8_t>& data = {}) {
    std::vector<std::uint8_t> out;
    out.push_back(directionIn);
    put32(out, kind);
    put32(out, recipient);
    out.push_back(bRequest);
    put16(out, wValue);
    put16(out, wIndex);
    put16(out, wLength);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// AudioClassRequest: the header with its length, then the data.
inline std::vector<std::uint8_t> classRequest(std::uint8_t request, std::uint8_t entity,
                                              std::uint8_t selector, std::uint8_t channel,
                                              std::uint8_t length,
                                              const std::vector<std::uint8_t>& data = {}) {
    std::vector<std::uint8_t> out{request, entity, selector, channel, length};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline std::vector<std::uint8_t> bufferConfig(std::int32_t preset, std::uint32_t size, std::uint32_t usbMs) {
    std::vector<std::uint8_t> out;
    put32(out, static_cast<std::uint32_t>(preset));
    put32(out, size);
    put32(out, usbMs);
    return out;
}

inline std::vector<std::uint8_t> latencyInfo(std::uint32_t rate, std::uint32_t size, std::uint32_t input,
                                             std::uint32_t output) {
    return concat({le32(rate), le32(size), le32(input), le32(output)});
}

// DFUDownloadRequest: block, length, then `room` bytes of data (a pattern), so the record may be
// longer than the length says.
inline std::vector<std::uint8_t> dfuDownload(std::uint16_t block, std::uint16_t length, std::size_t room) {
    std::vector<std::uint8_t> out;
    put16(out, block);
    put16(out, length);
    for (std::size_t i = 0; i < room; ++i) out.push_back(static_cast<std::uint8_t>(i * 13 + block));
    return out;
}

}  // namespace drvtest
