// Protocol cases of the audio-class layer and of the stream settings against the device model:
// USB Audio Class requests to the clock entity, the latency figures, channel counts, buffer
// configuration and sample rate with their size and value rules, the status and the counter reset.
// Each case starts from a fresh device with no stored settings: 44100 Hz, preset 6 (256 frames),
// 3 ms of USB buffer.
#include "support/protocol_records.h"
#include "support/protocol_suite.h"

#include <device/velmo_descriptors.h>

namespace drvtest {
namespace {

constexpr std::uint8_t kClock = hv::device::kClockEntity;
constexpr std::uint8_t kCur = kClassRequestCur;
constexpr std::uint8_t kRange = kClassRequestRange;
constexpr std::uint8_t kFrequency = 1;
constexpr std::uint8_t kValidity = 2;

const ProtocolCase kClassCases[] = {
    // GET: the caller sends four bytes; the data room is the output beyond the header.
    {.name = "GetCurrentRate",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kCur, kClock, kFrequency, 0}),
     .outputLength = 9,
     .reply = 9,
     .replyStart = concat({classRequest(kCur, kClock, kFrequency, 0, 4), le32(48000)})},
    {.name = "GetCurrentRateWithMoreRoom",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kCur, kClock, kFrequency, 0}),
     .outputLength = 64,
     .reply = 9,
     .replyStart = concat({classRequest(kCur, kClock, kFrequency, 0, 4), le32(48000)})},
    {.name = "GetClockValidity",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = concat({bytes({kCur, kClock, kValidity, 0}), bytes({0xEE, 0xEE})}),
     .outputLength = 6,
     .reply = 6,
     .replyStart = classRequest(kCur, kClock, kValidity, 0, 1, bytes({1}))},
    // RANGE goes out as bRequest 3, which this firmware does not answer.
    {.name = "GetRangeGoesOutAsMem",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kRange, kClock, kFrequency, 0}),
     .outputLength = 67,
     .status = status::kUnsuccessful},
    {.name = "GetOfAnotherEntity",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kCur, 41, kFrequency, 0}),
     .outputLength = 9,
     .status = status::kUnsuccessful},
    {.name = "GetRoomWrapsToNothing",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kCur, kClock, kFrequency, 0}),
     .outputLength = 261,
     .status = status::kInvalidParameter},
    {.name = "GetRoomWrapsToFour",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kCur, kClock, kFrequency, 0}),
     .outputLength = 265,
     .reply = 9,
     .replyStart = concat({classRequest(kCur, kClock, kFrequency, 0, 4), le32(48000)})},
    {.name = "GetRequestZero",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({0, kClock, kFrequency, 0}),
     .outputLength = 9,
     .status = status::kInvalidParameter},
    {.name = "GetRequestFour",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({4, kClock, kFrequency, 0}),
     .outputLength = 9,
     .status = status::kInvalidParameter},
    {.name = "GetEntityZero",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kCur, 0, kFrequency, 0}),
     .outputLength = 9,
     .status = status::kInvalidParameter},
    {.name = "GetInputShort",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kCur, kClock, kFrequency}),
     .outputLength = 9,
     .status = status::kBufferTooSmall},
    {.name = "GetOutputShort",
     .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST,
     .input = bytes({kCur, kClock, kFrequency, 0}),
     .outputLength = 5,
     .status = status::kBufferTooSmall},

    // SET: the whole record; its length may not claim more than the input holds.
    {.name = "SetRate",
     .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST,
     .input = classRequest(kCur, kClock, kFrequency, 0, 4, le32(96000))},
    {.name = "SetRateLongerInput",
     .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST,
     .input = concat({classRequest(kCur, kClock, kFrequency, 0, 4, le32(88200)), zeros(7)})},
    {.name = "SetRateTheClockRefuses",
     .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST,
     .input = classRequest(kCur, kClock, kFrequency, 0, 4, le32(22050)),
     .status = status::kUnsuccessful},
    {.name = "SetLengthBeyondInput",
     .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST,
     .input = classRequest(kCur, kClock, kFrequency, 0, 5, le32(48000)),
     .status = status::kInvalidParameter},
    {.name = "SetLengthZero",
     .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST,
     .input = classRequest(kCur, kClock, kFrequency, 0, 0, le32(48000)),
     .status = status::kInvalidParameter},
    {.name = "SetRequestZero",
     .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST,
     .input = classRequest(0, kClock, kFrequency, 0, 4, le32(48000)),
     .status = status::kInvalidParameter},
    {.name = "SetEntityZero",
     .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST,
     .input = classRequest(kCur, 0, kFrequency, 0, 4, le32(48000)),
     .status = status::kInvalidParameter},
    {.name = "SetInputShort",
     .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST,
     .input = classRequest(kCur, kClock, kFrequency, 0, 4),
     .status = status::kBufferTooSmall},
};
INSTANTIATE_PROTOCOL_CASES(AudioClass, Setup::Velmo, kClassCases);

// Latency figures: 44100 Hz, 256 frames, 3 ms gives 453 and 280 frames; 48000 Hz the same
// preset gives 471 and 305; 96000 Hz with the preset's 512 frames 904 and 572.
const std::vector<std::uint8_t> kLatency44k = latencyInfo(44100, 256, 453, 280);
const std::vector<std::uint8_t> kLatency48k = latencyInfo(48000, 256, 471, 305);
const std::vector<std::uint8_t> kLatency96k = latencyInfo(96000, 512, 904, 572);

const ProtocolCase kSettingsCases[] = {
    {.name = "LatencyInfo", .code = IOCTL_HVAUDIO_GET_LATENCY_INFO, .outputLength = 16, .reply = 16, .replyStart = kLatency44k},
    {.name = "LatencyInfoLargeOutput",
     .code = IOCTL_HVAUDIO_GET_LATENCY_INFO,
     .input = zeros(4),
     .outputLength = 64,
     .reply = 16,
     .replyStart = kLatency44k},
    {.name = "LatencyInfoShort", .code = IOCTL_HVAUDIO_GET_LATENCY_INFO, .outputLength = 15, .status = status::kBufferTooSmall},
    {.name = "ChannelCounts",
     .code = IOCTL_HVAUDIO_GET_CHANNEL_COUNTS,
     .outputLength = 32,
     .reply = 32,
     .replyStart = concat({le32(10), le32(10), zeros(24)})},
    {.name = "ChannelCountsShort", .code = IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, .outputLength = 31, .status = status::kBufferTooSmall},
    {.name = "BufferConfig",
     .code = IOCTL_HVAUDIO_GET_BUFFER_CONFIG,
     .outputLength = 12,
     .reply = 12,
     .replyStart = bufferConfig(6, 256, 3)},
    {.name = "BufferConfigShort", .code = IOCTL_HVAUDIO_GET_BUFFER_CONFIG, .outputLength = 11, .status = status::kBufferTooSmall},

    // A new rate replies with the new figures when the output has room for them.
    {.name = "SetRate48k", .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE, .input = le32(48000), .outputLength = 16, .reply = 16, .replyStart = kLatency48k},
    {.name = "SetRate96kTakesThePresetsSize",
     .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE,
     .input = le32(96000),
     .outputLength = 32,
     .reply = 16,
     .replyStart = kLatency96k},
    {.name = "SetRateWithoutOutput", .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE, .input = le32(88200)},
    {.name = "SetRateOutputTooShortForFigures", .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE, .input = le32(88200), .outputLength = 15},
    {.name = "SetRateUnchanged", .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE, .input = le32(44100), .outputLength = 16, .reply = 16, .replyStart = kLatency44k},
    {.name = "SetRate192kRefused", .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE, .input = le32(192000), .outputLength = 16, .status = status::kInvalidParameter},
    {.name = "SetRateUnknown", .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE, .input = le32(32000), .status = status::kInvalidParameter},
    {.name = "SetRateEightBytes",
     .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE,
     .input = concat({le32(48000), zeros(4)}),
     .status = status::kInvalidParameter},
    {.name = "SetRateWithoutInput", .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE, .outputLength = 16, .status = status::kInvalidParameter},

    {.name = "SetBufferConfig", .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG, .input = bufferConfig(3, 0, 2)},
    {.name = "SetBufferConfigCustom", .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG, .input = bufferConfig(-1, 300, 1)},
    {.name = "SetBufferConfigUsbZeroIsOne", .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG, .input = bufferConfig(6, 256, 0)},
    {.name = "SetBufferConfigPreset11", .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG, .input = bufferConfig(11, 1526, 3), .status = status::kInvalidParameterMix},
    {.name = "SetBufferConfigNegativePreset", .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG, .input = bufferConfig(-2, 256, 3), .status = status::kInvalidParameterMix},
    {.name = "SetBufferConfigUsb5", .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG, .input = bufferConfig(6, 256, 5), .status = status::kInvalidParameter},
    {.name = "SetBufferConfigElevenBytes", .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG, .input = zeros(11), .status = status::kInvalidParameter},
    {.name = "SetBufferConfigThirteenBytes",
     .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG,
     .input = concat({bufferConfig(6, 256, 3), zeros(1)}),
     .status = status::kInvalidParameter},

    {.name = "Status", .code = IOCTL_HVAUDIO_GET_STATUS, .outputLength = 28, .reply = 28, .replyStart = zeros(28)},
    {.name = "StatusShort", .code = IOCTL_HVAUDIO_GET_STATUS, .outputLength = 27, .status = status::kBufferTooSmall},
    {.name = "ResetWithoutMask", .code = IOCTL_HVAUDIO_RESET_ERROR_COUNTERS},
    {.name = "ResetWithMask", .code = IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, .input = le32(0x10F)},
    {.name = "ResetTwoBytes", .code = IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, .input = zeros(2), .status = status::kInvalidParameter},
    {.name = "ResetEightBytes", .code = IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, .input = zeros(8), .status = status::kInvalidParameter},
};
INSTANTIATE_PROTOCOL_CASES(Settings, Setup::Velmo, kSettingsCases);

}  // namespace
}  // namespace drvtest
