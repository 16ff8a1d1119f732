#include "request_seeds.h"

#include "request_fuzz_host.h"

#include <hvaudio_protocol.h>

#include <cstring>
#include <iterator>

namespace drvfuzz {

namespace {

std::vector<std::uint8_t> le32(std::uint32_t value) {
    std::vector<std::uint8_t> out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

template <class Record>
std::vector<std::uint8_t> bytesOf(const Record& record) {
    std::vector<std::uint8_t> out(sizeof record);
    std::memcpy(out.data(), &record, sizeof record);
    return out;
}

Operation request(std::uint32_t code, std::vector<std::uint8_t> record, std::uint16_t outputLength,
                  bool from32Bit = false) {
    return Operation{.selector = selectorOf(code),
                     .from32Bit = from32Bit,
                     .outputLength = outputLength,
                     .record = std::move(record)};
}

Operation action(Action which, bool from32Bit = false, std::uint16_t outputLength = 0,
                 std::vector<std::uint8_t> record = {}) {
    return Operation{.selector = static_cast<std::uint8_t>(kFirstAction + which),
                     .from32Bit = from32Bit,
                     .outputLength = outputLength,
                     .record = std::move(record)};
}

}  // namespace

std::vector<std::vector<std::uint8_t>> seedInputs() {
    std::vector<std::vector<std::uint8_t>> seeds;
    // Each code with the lengths its rule names, from each caller.
    for (const ControlCodeRule& rule : kControlCodeRules) {
        for (bool from32Bit : {false, true}) {
            const std::uint32_t inputBytes = from32Bit ? rule.inputBytes32 : rule.inputBytes;
            const auto outputBytes = static_cast<std::uint16_t>(rule.outputBytes ? rule.outputBytes + 16 : 0);
            seeds.push_back(encode(
                {request(rule.code, std::vector<std::uint8_t>(inputBytes, 0), outputBytes, from32Bit)}));
        }
    }
    // Settings a control panel changes.
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u, 176400u, 192000u, 12345u})
        seeds.push_back(encode({request(IOCTL_HVAUDIO_SET_SAMPLE_RATE, le32(rate), sizeof(LatencyInfo)),
                                request(IOCTL_HVAUDIO_GET_LATENCY_INFO, {}, sizeof(LatencyInfo))}));
    for (std::int32_t preset : {kCustomBufferPreset, 0, 3, kLastBufferPreset, kLastBufferPreset + 1})
        for (std::uint32_t usbMs : {1u, kMaxUsbBufferMs, kMaxUsbBufferMs + 1})
            seeds.push_back(
                encode({request(IOCTL_HVAUDIO_SET_BUFFER_CONFIG, bytesOf(BufferConfig{preset, 64, usbMs}), 0),
                        request(IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, sizeof(BufferConfig))}));
    // A streaming client's life, from each caller, and two clients at once.
    for (bool from32Bit : {false, true}) {
        seeds.push_back(
            encode({action(kActionRegister, from32Bit), action(kActionAllocateRing, from32Bit),
                    action(kActionMapRing, from32Bit), action(kActionStepClock, from32Bit, 100),
                    action(kActionWriteRing, from32Bit, 0, std::vector<std::uint8_t>(64, 0xFF)),
                    action(kActionStepClock, from32Bit, 100), action(kActionTakeNotification, from32Bit),
                    request(IOCTL_HVAUDIO_SET_SAMPLE_RATE, le32(96000), 0, from32Bit),
                    action(kActionStepClock, from32Bit, 50), action(kActionUnmap, from32Bit),
                    action(kActionUnregister, from32Bit)}));
        seeds.push_back(encode({action(kActionRegister, from32Bit), action(kActionAllocateRing, from32Bit),
                                action(kActionMapRing, from32Bit), action(kActionReopen, from32Bit),
                                action(kActionStepClock, from32Bit, 20)}));
    }
    seeds.push_back(encode({action(kActionRegister, false), action(kActionRegister, true),
                            action(kActionAllocateRing, false), action(kActionAllocateRing, true),
                            action(kActionMapRing, false), action(kActionMapRing, true),
                            action(kActionStepClock, false, 200), action(kActionUnregister, true),
                            action(kActionStepClock, false, 50)}));
    // The device restarted under two streaming clients: releasing the hardware polls for the
    // recovery work with no timer set, so the clock must move for a thread that only sleeps.
    seeds.push_back(encode(
        {action(kActionRegister, false), action(kActionRegister, true), action(kActionAllocateRing, false),
         action(kActionAllocateRing, true), action(kActionMapRing, false), action(kActionMapRing, true),
         request(IOCTL_HVDFU_VENDOR_REQUEST_F1, std::vector<std::uint8_t>(1280, 0), 0, true)}));
    // The timer latency test started, read and stopped.
    seeds.push_back(
        encode({request(IOCTL_HVUSB_DPC_LATENCY_START, {}, 0), action(kActionStepClock, false, 2000),
                request(IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, {}, 256),
                request(IOCTL_HVUSB_DPC_LATENCY_STOP, {}, 0)}));
    // A code no table holds.
    seeds.push_back(encode({Operation{
        .selector = kFirstRawCode, .outputLength = 8, .record = {1, 2, 3, 4}, .rawCode = 0x00222003}}));
    return seeds;
}

}  // namespace drvfuzz
