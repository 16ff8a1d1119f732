// The I/O control protocol of the hvvelmousb driver: control codes, request and reply records,
// and the size rules the driver applies. One definition, included by the driver and by the
// user-mode programs alike, so it uses only fixed-width integer types.
//
// Every record is a wire format: little-endian, offsets exact, no padding beyond what a record
// shows. Records that carry a handle or an address have a variant for 32-bit callers.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Control codes: (device type << 16) | (access << 14) | (function << 2) | method.
// Every code of the driver is buffered (method 0) and open to any access (0).

constexpr std::uint32_t kHvAudioDeviceType = 0x8087;  // audio
constexpr std::uint32_t kHvUsbDeviceType = 0x8089;    // generic USB and DPC latency
constexpr std::uint32_t kHvDfuDeviceType = 0x8086;    // firmware update

constexpr std::uint32_t kControlMethodBuffered = 0;
constexpr std::uint32_t kControlAnyAccess = 0;

constexpr std::uint32_t makeControlCode(std::uint32_t deviceType, std::uint32_t function) {
    return deviceType << 16 | kControlAnyAccess << 14 | function << 2 | kControlMethodBuffered;
}
constexpr std::uint32_t controlCodeDeviceType(std::uint32_t code) {
    return code >> 16;
}
constexpr std::uint32_t controlCodeFunction(std::uint32_t code) {
    return (code >> 2) & 0xFFF;
}

// Audio family.
constexpr std::uint32_t IOCTL_HVAUDIO_REGISTER_CLIENT = makeControlCode(kHvAudioDeviceType, 0x900);
constexpr std::uint32_t IOCTL_HVAUDIO_UNREGISTER_CLIENT = makeControlCode(kHvAudioDeviceType, 0x901);
constexpr std::uint32_t IOCTL_HVAUDIO_GET_LATENCY_INFO = makeControlCode(kHvAudioDeviceType, 0x902);
constexpr std::uint32_t IOCTL_HVAUDIO_GET_CHANNEL_COUNTS = makeControlCode(kHvAudioDeviceType, 0x903);
constexpr std::uint32_t IOCTL_HVAUDIO_SET_SAMPLE_RATE = makeControlCode(kHvAudioDeviceType, 0x910);
constexpr std::uint32_t IOCTL_HVAUDIO_GET_BUFFER_CONFIG = makeControlCode(kHvAudioDeviceType, 0x911);
constexpr std::uint32_t IOCTL_HVAUDIO_SET_BUFFER_CONFIG = makeControlCode(kHvAudioDeviceType, 0x912);
constexpr std::uint32_t IOCTL_HVAUDIO_GET_NOTIFICATION = makeControlCode(kHvAudioDeviceType, 0x914);
constexpr std::uint32_t IOCTL_HVAUDIO_GET_STATUS = makeControlCode(kHvAudioDeviceType, 0x915);
constexpr std::uint32_t IOCTL_HVAUDIO_RESET_ERROR_COUNTERS = makeControlCode(kHvAudioDeviceType, 0x916);
constexpr std::uint32_t IOCTL_HVAUDIO_MAP_CLIENT_BUFFER = makeControlCode(kHvAudioDeviceType, 0x920);
constexpr std::uint32_t IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER = makeControlCode(kHvAudioDeviceType, 0x921);
constexpr std::uint32_t IOCTL_HVAUDIO_CLASS_GET_REQUEST = makeControlCode(kHvAudioDeviceType, 0x930);
constexpr std::uint32_t IOCTL_HVAUDIO_CLASS_SET_REQUEST = makeControlCode(kHvAudioDeviceType, 0x931);
constexpr std::uint32_t IOCTL_HVAUDIO_GET_DEVICE_BYTE = makeControlCode(kHvAudioDeviceType, 0x932);
constexpr std::uint32_t IOCTL_HVAUDIO_RESERVED = makeControlCode(kHvAudioDeviceType, 0x933);

// Generic USB and DPC-latency family.
constexpr std::uint32_t IOCTL_HVUSB_GET_DESCRIPTOR = makeControlCode(kHvUsbDeviceType, 0x801);
constexpr std::uint32_t IOCTL_HVUSB_CONTROL_TRANSFER = makeControlCode(kHvUsbDeviceType, 0x805);
constexpr std::uint32_t IOCTL_HVUSB_GET_DRIVER_VERSION = makeControlCode(kHvUsbDeviceType, 0xA01);
constexpr std::uint32_t IOCTL_HVUSB_DPC_LATENCY_START = makeControlCode(kHvUsbDeviceType, 0xA11);
constexpr std::uint32_t IOCTL_HVUSB_DPC_LATENCY_STOP = makeControlCode(kHvUsbDeviceType, 0xA12);
constexpr std::uint32_t IOCTL_HVUSB_DPC_LATENCY_GET_REPORT = makeControlCode(kHvUsbDeviceType, 0xA13);
constexpr std::uint32_t IOCTL_HVUSB_DPC_LATENCY_RESET = makeControlCode(kHvUsbDeviceType, 0xA14);
constexpr std::uint32_t IOCTL_HVUSB_GET_DFU_MODE = makeControlCode(kHvUsbDeviceType, 0xA21);

// Firmware-update family.
constexpr std::uint32_t IOCTL_HVDFU_GET_INFO = makeControlCode(kHvDfuDeviceType, 0x900);
constexpr std::uint32_t IOCTL_HVDFU_VENDOR_REQUEST_F2 = makeControlCode(kHvDfuDeviceType, 0x901);
constexpr std::uint32_t IOCTL_HVDFU_DOWNLOAD = makeControlCode(kHvDfuDeviceType, 0x902);
constexpr std::uint32_t IOCTL_HVDFU_UPLOAD = makeControlCode(kHvDfuDeviceType, 0x903);
constexpr std::uint32_t IOCTL_HVDFU_GET_STATUS = makeControlCode(kHvDfuDeviceType, 0x904);
constexpr std::uint32_t IOCTL_HVDFU_CLEAR_STATUS = makeControlCode(kHvDfuDeviceType, 0x905);
constexpr std::uint32_t IOCTL_HVDFU_GET_STATE = makeControlCode(kHvDfuDeviceType, 0x906);
constexpr std::uint32_t IOCTL_HVDFU_ABORT = makeControlCode(kHvDfuDeviceType, 0x907);
constexpr std::uint32_t IOCTL_HVDFU_VENDOR_REQUEST_F3 = makeControlCode(kHvDfuDeviceType, 0x908);
constexpr std::uint32_t IOCTL_HVDFU_VENDOR_REQUEST_F0 = makeControlCode(kHvDfuDeviceType, 0x909);
constexpr std::uint32_t IOCTL_HVDFU_VENDOR_REQUEST_F1 = makeControlCode(kHvDfuDeviceType, 0x90A);

// ---------------------------------------------------------------------------------------------
// Values carried by the records.

// Notification codes (IOCTL_HVAUDIO_GET_NOTIFICATION).
constexpr std::uint32_t AUDIO_NOTIFY_NONE = 0;
constexpr std::uint32_t AUDIO_NOTIFY_BUFFER_SIZE_CHANGED = 2;  // only the buffer size changed
constexpr std::uint32_t AUDIO_NOTIFY_FORMAT_CHANGED = 255;     // rate or USB buffer, or two changes
// What a client takes again on a code: the rate with this bit, the buffer size with that one.
constexpr std::uint32_t AUDIO_NOTIFY_SAMPLE_RATE_BIT = 1;
constexpr std::uint32_t AUDIO_NOTIFY_BUFFER_SIZE_BIT = 2;
static_assert((AUDIO_NOTIFY_BUFFER_SIZE_CHANGED & AUDIO_NOTIFY_SAMPLE_RATE_BIT) == 0 &&
              (AUDIO_NOTIFY_BUFFER_SIZE_CHANGED & AUDIO_NOTIFY_BUFFER_SIZE_BIT) != 0);
static_assert((AUDIO_NOTIFY_FORMAT_CHANGED & AUDIO_NOTIFY_SAMPLE_RATE_BIT) != 0 &&
              (AUDIO_NOTIFY_FORMAT_CHANGED & AUDIO_NOTIFY_BUFFER_SIZE_BIT) != 0);

// DeviceStatus::processingState.
constexpr std::uint32_t kProcessingIdle = 0;
constexpr std::uint32_t kProcessingStreaming = 1;
constexpr std::uint32_t kProcessingPanic = 2;

// The mask of IOCTL_HVAUDIO_RESET_ERROR_COUNTERS; 0 (or no input) clears all four counters.
constexpr std::uint32_t kResetInputUsbErrors = 1u << 0;
constexpr std::uint32_t kResetOutputUsbErrors = 1u << 1;
constexpr std::uint32_t kResetInputDataErrors = 1u << 2;
constexpr std::uint32_t kResetOutputUnderruns = 1u << 3;
constexpr std::uint32_t kResetAllCounters = 0xF;
constexpr std::uint32_t kResetRearmPanicRecovery = 1u << 8;

// BufferConfig::presetIndex of a size chosen freely.
constexpr std::int32_t kCustomBufferPreset = -1;
constexpr std::int32_t kLastBufferPreset = 10;  // the highest index a request may name
constexpr std::uint32_t kMaxUsbBufferMs = 4;

// AudioClassRequest::request.
constexpr std::uint8_t kClassRequestCur = 1;
constexpr std::uint8_t kClassRequestRange = 2;
constexpr std::uint8_t kClassRequestMem = 3;

// DescriptorRequest::recipient and ControlTransferRequest::recipient.
constexpr std::uint32_t kRecipientDevice = 0;
constexpr std::uint32_t kRecipientInterface = 1;
constexpr std::uint32_t kRecipientEndpoint = 2;
constexpr std::uint32_t kRecipientOther = 3;  // control transfers only

// ControlTransferRequest::kind.
constexpr std::uint32_t kControlTransferClass = 1;
constexpr std::uint32_t kControlTransferVendor = 2;

// DFUInfo::mode.
constexpr std::uint8_t kDfuModeNone = 0;
constexpr std::uint8_t kDfuModeRuntime = 1;
constexpr std::uint8_t kDfuModeDevice = 2;

// The driver's version as DriverVersionReply gives it: 4.2.0.
constexpr std::uint8_t kDriverVersionMajor = 4;
constexpr std::uint8_t kDriverVersionMinor = 2;
constexpr std::uint32_t kDriverVersionPatch = 0;

// ---------------------------------------------------------------------------------------------
// Records.

struct LatencyInfo {
    std::uint32_t sampleRate;     // Hz
    std::uint32_t bufferSize;     // frames
    std::uint32_t inputLatency;   // frames
    std::uint32_t outputLatency;  // frames
};
static_assert(sizeof(LatencyInfo) == 16);
static_assert(offsetof(LatencyInfo, sampleRate) == 0 && offsetof(LatencyInfo, bufferSize) == 4 &&
              offsetof(LatencyInfo, inputLatency) == 8 && offsetof(LatencyInfo, outputLatency) == 12);

struct ChannelCounts {
    std::uint32_t numInputs;
    std::uint32_t numOutputs;
    std::uint8_t reserved[24];  // zero
};
static_assert(sizeof(ChannelCounts) == 32);
static_assert(offsetof(ChannelCounts, numInputs) == 0 && offsetof(ChannelCounts, numOutputs) == 4 &&
              offsetof(ChannelCounts, reserved) == 8);

struct BufferConfig {
    std::int32_t presetIndex;   // kCustomBufferPreset, or an entry of the rate's buffer-size view
    std::uint32_t bufferSize;   // frames
    std::uint32_t usbBufferMs;  // 1 to 4
};
static_assert(sizeof(BufferConfig) == 12);
static_assert(offsetof(BufferConfig, presetIndex) == 0 && offsetof(BufferConfig, bufferSize) == 4 &&
              offsetof(BufferConfig, usbBufferMs) == 8);

struct DeviceStatus {
    std::uint32_t reserved;         // 0
    std::uint32_t processingState;  // kProcessingIdle, kProcessingStreaming or kProcessingPanic
    std::uint32_t clientCount;
    std::uint32_t inputUsbErrors;
    std::uint32_t outputUsbErrors;
    std::uint32_t inputDataErrors;
    std::uint32_t outputUnderruns;
};
static_assert(sizeof(DeviceStatus) == 28);
static_assert(offsetof(DeviceStatus, processingState) == 4 && offsetof(DeviceStatus, clientCount) == 8 &&
              offsetof(DeviceStatus, inputUsbErrors) == 12 && offsetof(DeviceStatus, outputUsbErrors) == 16 &&
              offsetof(DeviceStatus, inputDataErrors) == 20 && offsetof(DeviceStatus, outputUnderruns) == 24);

// Two event handles of the calling process.
struct RegisterClientRequest {
    std::uint64_t notificationEvent;
    std::uint64_t periodEvent;
};
static_assert(sizeof(RegisterClientRequest) == 16);
static_assert(offsetof(RegisterClientRequest, notificationEvent) == 0 &&
              offsetof(RegisterClientRequest, periodEvent) == 8);

struct RegisterClientRequest32 {
    std::uint32_t notificationEvent;
    std::uint32_t periodEvent;
};
static_assert(sizeof(RegisterClientRequest32) == 8);
static_assert(offsetof(RegisterClientRequest32, periodEvent) == 4);

#pragma pack(push, 1)
// Size and address of a client's shared ring in the calling process.
struct MapClientBufferRequest {
    std::uint32_t size;
    std::uint64_t address;
};
#pragma pack(pop)
static_assert(sizeof(MapClientBufferRequest) == 12);
static_assert(offsetof(MapClientBufferRequest, size) == 0 && offsetof(MapClientBufferRequest, address) == 4);

struct MapClientBufferRequest32 {
    std::uint32_t size;
    std::uint32_t address;
};
static_assert(sizeof(MapClientBufferRequest32) == 8);
static_assert(offsetof(MapClientBufferRequest32, address) == 4);

// Handles and addresses from a 32-bit process are widened with their sign, as the system does.
constexpr std::uint64_t widenFrom32(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// The header of a class request; `length` data bytes follow it.
struct AudioClassRequest {
    std::uint8_t request;   // kClassRequestCur, kClassRequestRange or kClassRequestMem
    std::uint8_t entityId;  // not 0
    std::uint8_t controlSelector;
    std::uint8_t channelNumber;
    std::uint8_t length;  // data bytes, not 0
};
static_assert(sizeof(AudioClassRequest) == 5);
static_assert(offsetof(AudioClassRequest, entityId) == 1 &&
              offsetof(AudioClassRequest, controlSelector) == 2 &&
              offsetof(AudioClassRequest, channelNumber) == 3 && offsetof(AudioClassRequest, length) == 4);
constexpr std::uint32_t kAudioClassRequestHeaderSize = sizeof(AudioClassRequest);

struct DescriptorRequest {
    std::uint32_t recipient;      // kRecipientDevice, kRecipientInterface or kRecipientEndpoint
    std::uint8_t descriptorType;  // 1 device, 2 configuration, 3 string
    std::uint8_t index;
    std::uint16_t languageId;
};
static_assert(sizeof(DescriptorRequest) == 8);
static_assert(offsetof(DescriptorRequest, descriptorType) == 4 && offsetof(DescriptorRequest, index) == 5 &&
              offsetof(DescriptorRequest, languageId) == 6);

#pragma pack(push, 1)
// The header of a class or vendor control transfer; OUT data follows it when directionIn is 0.
struct ControlTransferRequest {
    std::uint8_t directionIn;  // 0 host to device, any other value device to host
    std::uint32_t kind;        // kControlTransferClass or kControlTransferVendor
    std::uint32_t recipient;   // kRecipientDevice ... kRecipientOther
    std::uint8_t bRequest;
    std::uint16_t wValue;
    std::uint16_t wIndex;
    std::uint16_t wLength;
};
#pragma pack(pop)
static_assert(sizeof(ControlTransferRequest) == 16);
static_assert(offsetof(ControlTransferRequest, kind) == 1 &&
              offsetof(ControlTransferRequest, recipient) == 5 &&
              offsetof(ControlTransferRequest, bRequest) == 9 &&
              offsetof(ControlTransferRequest, wValue) == 10 &&
              offsetof(ControlTransferRequest, wIndex) == 12 &&
              offsetof(ControlTransferRequest, wLength) == 14);

struct DriverVersionReply {
    std::uint8_t format;     // 2
    std::uint8_t reserved0;  // 0
    std::uint8_t major;
    std::uint8_t minor;
    std::uint32_t patch;
    std::uint32_t reserved1;  // 0
};
static_assert(sizeof(DriverVersionReply) == 12);
static_assert(offsetof(DriverVersionReply, major) == 2 && offsetof(DriverVersionReply, minor) == 3 &&
              offsetof(DriverVersionReply, patch) == 4 && offsetof(DriverVersionReply, reserved1) == 8);
constexpr DriverVersionReply kDriverVersionReply = {
    2, 0, kDriverVersionMajor, kDriverVersionMinor, kDriverVersionPatch, 0};

constexpr std::uint32_t kDpcLatencyReportVersion = 1;
constexpr std::uint32_t kDpcLatencyMaxSeconds = 20;

#pragma pack(push, 1)
// The DPC-latency test's reply; only `count` of the per-second maxima are sent.
struct DpcLatencyReport {
    std::uint16_t version;  // kDpcLatencyReportVersion
    std::uint8_t running;   // 1 while the test runs
    std::uint8_t reserved0;
    std::int64_t overallMaxMicroseconds;
    std::uint8_t reserved1[16];
    std::uint32_t count;
    std::int64_t perSecondMaxMicroseconds[kDpcLatencyMaxSeconds];  // oldest first
};
#pragma pack(pop)
static_assert(offsetof(DpcLatencyReport, running) == 2 &&
              offsetof(DpcLatencyReport, overallMaxMicroseconds) == 4 &&
              offsetof(DpcLatencyReport, reserved1) == 12 && offsetof(DpcLatencyReport, count) == 28 &&
              offsetof(DpcLatencyReport, perSecondMaxMicroseconds) == 32);
static_assert(sizeof(DpcLatencyReport) == 32 + 8 * kDpcLatencyMaxSeconds);

#pragma pack(push, 1)
struct DFUInfo {
    std::uint8_t mode;  // kDfuModeNone, kDfuModeRuntime or kDfuModeDevice
    std::uint8_t bmAttributes;
    std::uint16_t wDetachTimeOut;
    std::uint16_t wTransferSize;
    std::uint8_t modeAgain;  // only in the 7-byte reply
};
#pragma pack(pop)
static_assert(sizeof(DFUInfo) == 7);
static_assert(offsetof(DFUInfo, bmAttributes) == 1 && offsetof(DFUInfo, wDetachTimeOut) == 2 &&
              offsetof(DFUInfo, wTransferSize) == 4 && offsetof(DFUInfo, modeAgain) == 6);
constexpr std::uint32_t kDfuInfoShortSize = 6;

// A firmware block; the request may be longer than this record, `length` data bytes follow blockNumber.
struct DFUDownloadRequest {
    std::uint16_t blockNumber;
    std::uint16_t length;
    std::uint8_t data[512];
};
static_assert(sizeof(DFUDownloadRequest) == 516);
static_assert(offsetof(DFUDownloadRequest, length) == 2 && offsetof(DFUDownloadRequest, data) == 4);
constexpr std::uint32_t kDfuDownloadHeaderSize = offsetof(DFUDownloadRequest, data);

// ---------------------------------------------------------------------------------------------
// The shared streaming ring of a client: this header, then the period slots. A slot holds the
// input channels, then the output channels, each bufferSize 32-bit samples, not interleaved.

struct SharedBufferHeader {
    std::uint32_t totalSize;      // client: bytes of the whole ring
    std::uint32_t bufferSize;     // client: samples per channel and period
    std::uint32_t numInputs;      // client
    std::uint32_t numOutputs;     // client
    std::uint32_t inputMask;      // client: bit c asks for input channel c
    std::uint32_t reserved0;      // client: 0
    std::uint32_t outputMask;     // client: bit c delivers output channel c
    std::uint32_t reserved1;      // client: 0
    std::uint32_t inputPeriods;   // driver: the last complete input period
    std::uint32_t outputPeriods;  // client (the driver on underrun): the last output period delivered
};
static_assert(sizeof(SharedBufferHeader) == 40);
static_assert(offsetof(SharedBufferHeader, inputMask) == 16 &&
              offsetof(SharedBufferHeader, reserved0) == 20 &&
              offsetof(SharedBufferHeader, outputMask) == 24 &&
              offsetof(SharedBufferHeader, reserved1) == 28 &&
              offsetof(SharedBufferHeader, inputPeriods) == 32 &&
              offsetof(SharedBufferHeader, outputPeriods) == 36);

// A ring has at least four period slots, and enough to hold kSharedBufferMinFrames frames: one
// completion of the longest USB buffer at the highest rate (4 ms at 96 kHz, 385 frames) completes
// several small periods at once, and every one of them needs a slot of its own until the client
// has taken it. The count is a power of two, so that slot = period mod slots stays continuous when
// the 32-bit period counters wrap. Both sides derive it from the buffer size alone.
constexpr std::uint32_t kSharedBufferMinPeriodSlots = 4;
constexpr std::uint32_t kSharedBufferMinFrames = 1024;

constexpr std::uint32_t sharedBufferPeriodSlots(std::uint32_t bufferSize) {
    std::uint32_t slots = kSharedBufferMinPeriodSlots;
    while (bufferSize != 0 && std::uint64_t(slots) * bufferSize < kSharedBufferMinFrames) slots *= 2;
    return slots;
}

// Sizes are computed in 64 bits so that no setting can wrap them; a size beyond even that (no
// real shape comes near) reads as the largest value, which no ring can have.
constexpr std::uint64_t sharedBufferSize(std::uint32_t bufferSize, std::uint32_t numInputs,
                                         std::uint32_t numOutputs) {
    const std::uint64_t perFrame = std::uint64_t(sharedBufferPeriodSlots(bufferSize)) * sizeof(std::int32_t);
    const std::uint64_t samples = std::uint64_t(bufferSize) * (std::uint64_t(numInputs) + numOutputs);
    if (samples > (UINT64_MAX - sizeof(SharedBufferHeader)) / perFrame) return UINT64_MAX;
    return sizeof(SharedBufferHeader) + perFrame * samples;
}

// Byte offset of sample `frame` of channel `channel` (outputs counted after the inputs) of `period`.
constexpr std::uint64_t sharedBufferSampleOffset(std::uint32_t period, std::uint32_t channel,
                                                 std::uint32_t frame, std::uint32_t bufferSize,
                                                 std::uint32_t numInputs, std::uint32_t numOutputs) {
    const std::uint64_t slot = period % sharedBufferPeriodSlots(bufferSize);
    return sizeof(SharedBufferHeader) +
           ((slot * (std::uint64_t(numInputs) + numOutputs) + channel) * bufferSize + frame) *
               sizeof(std::int32_t);
}

// ---------------------------------------------------------------------------------------------
// Size rules: what each code requires of its input and output lengths, and which status a
// length that falls short gets. Handlers test them in the order given by their behaviour.

enum class LengthRule : std::uint8_t {
    Ignored,      // the handler does not look at this buffer
    Exact,        // exactly `bytes`
    ExactOrNone,  // exactly `bytes`, or nothing
    AtLeast,      // `bytes` or more
};

enum class ShortLengthStatus : std::uint8_t {
    None,
    InvalidParameter,  // STATUS_INVALID_PARAMETER
    BufferTooSmall,    // STATUS_BUFFER_TOO_SMALL
    Framework,         // whatever the framework's buffer retrieval returns
};

struct ControlCodeRule {
    std::uint32_t code;
    const char* name;
    LengthRule input;
    std::uint32_t inputBytes;    // from a 64-bit caller
    std::uint32_t inputBytes32;  // from a 32-bit caller
    ShortLengthStatus inputStatus;
    LengthRule output;
    std::uint32_t outputBytes;
    ShortLengthStatus outputStatus;
};

inline constexpr ControlCodeRule kControlCodeRules[] = {
    {IOCTL_HVAUDIO_REGISTER_CLIENT, "IOCTL_HVAUDIO_REGISTER_CLIENT", LengthRule::Exact,
     sizeof(RegisterClientRequest), sizeof(RegisterClientRequest32), ShortLengthStatus::InvalidParameter,
     LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVAUDIO_UNREGISTER_CLIENT, "IOCTL_HVAUDIO_UNREGISTER_CLIENT", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVAUDIO_GET_LATENCY_INFO, "IOCTL_HVAUDIO_GET_LATENCY_INFO", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::AtLeast, sizeof(LatencyInfo), ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, "IOCTL_HVAUDIO_GET_CHANNEL_COUNTS", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::AtLeast, sizeof(ChannelCounts), ShortLengthStatus::BufferTooSmall},
    // The reply is a LatencyInfo when the output has room for one, else nothing.
    {IOCTL_HVAUDIO_SET_SAMPLE_RATE, "IOCTL_HVAUDIO_SET_SAMPLE_RATE", LengthRule::Exact, 4, 4,
     ShortLengthStatus::InvalidParameter, LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVAUDIO_GET_BUFFER_CONFIG, "IOCTL_HVAUDIO_GET_BUFFER_CONFIG", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::AtLeast, sizeof(BufferConfig), ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVAUDIO_SET_BUFFER_CONFIG, "IOCTL_HVAUDIO_SET_BUFFER_CONFIG", LengthRule::Exact,
     sizeof(BufferConfig), sizeof(BufferConfig), ShortLengthStatus::InvalidParameter, LengthRule::Ignored, 0,
     ShortLengthStatus::None},
    {IOCTL_HVAUDIO_GET_NOTIFICATION, "IOCTL_HVAUDIO_GET_NOTIFICATION", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::AtLeast, 4, ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVAUDIO_GET_STATUS, "IOCTL_HVAUDIO_GET_STATUS", LengthRule::Ignored, 0, 0, ShortLengthStatus::None,
     LengthRule::AtLeast, sizeof(DeviceStatus), ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, "IOCTL_HVAUDIO_RESET_ERROR_COUNTERS", LengthRule::ExactOrNone, 4, 4,
     ShortLengthStatus::InvalidParameter, LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, "IOCTL_HVAUDIO_MAP_CLIENT_BUFFER", LengthRule::Exact,
     sizeof(MapClientBufferRequest), sizeof(MapClientBufferRequest32), ShortLengthStatus::InvalidParameter,
     LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER, "IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
    // The caller sends the first four bytes; the reply is the header and the data received.
    {IOCTL_HVAUDIO_CLASS_GET_REQUEST, "IOCTL_HVAUDIO_CLASS_GET_REQUEST", LengthRule::AtLeast, 4, 4,
     ShortLengthStatus::BufferTooSmall, LengthRule::AtLeast, kAudioClassRequestHeaderSize + 1,
     ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVAUDIO_CLASS_SET_REQUEST, "IOCTL_HVAUDIO_CLASS_SET_REQUEST", LengthRule::AtLeast,
     kAudioClassRequestHeaderSize + 1, kAudioClassRequestHeaderSize + 1, ShortLengthStatus::BufferTooSmall,
     LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVAUDIO_GET_DEVICE_BYTE, "IOCTL_HVAUDIO_GET_DEVICE_BYTE", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::AtLeast, 1, ShortLengthStatus::BufferTooSmall},
    // Always refused with STATUS_INVALID_DEVICE_REQUEST.
    {IOCTL_HVAUDIO_RESERVED, "IOCTL_HVAUDIO_RESERVED", LengthRule::Ignored, 0, 0, ShortLengthStatus::None,
     LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVUSB_GET_DESCRIPTOR, "IOCTL_HVUSB_GET_DESCRIPTOR", LengthRule::AtLeast, sizeof(DescriptorRequest),
     sizeof(DescriptorRequest), ShortLengthStatus::Framework, LengthRule::AtLeast, 1,
     ShortLengthStatus::Framework},
    // Further rules on wLength: OUT needs 16 + wLength input bytes, IN needs wLength output bytes.
    {IOCTL_HVUSB_CONTROL_TRANSFER, "IOCTL_HVUSB_CONTROL_TRANSFER", LengthRule::AtLeast,
     sizeof(ControlTransferRequest), sizeof(ControlTransferRequest), ShortLengthStatus::Framework,
     LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVUSB_GET_DRIVER_VERSION, "IOCTL_HVUSB_GET_DRIVER_VERSION", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::AtLeast, sizeof(DriverVersionReply), ShortLengthStatus::Framework},
    {IOCTL_HVUSB_DPC_LATENCY_START, "IOCTL_HVUSB_DPC_LATENCY_START", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVUSB_DPC_LATENCY_STOP, "IOCTL_HVUSB_DPC_LATENCY_STOP", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
    // No output at all gets the framework's status; 1 to 39 bytes get STATUS_BUFFER_TOO_SMALL.
    {IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, "IOCTL_HVUSB_DPC_LATENCY_GET_REPORT", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::AtLeast, 40, ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVUSB_DPC_LATENCY_RESET, "IOCTL_HVUSB_DPC_LATENCY_RESET", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVUSB_GET_DFU_MODE, "IOCTL_HVUSB_GET_DFU_MODE", LengthRule::Ignored, 0, 0, ShortLengthStatus::None,
     LengthRule::AtLeast, 4, ShortLengthStatus::Framework},
    // Every firmware-update code but GET_INFO first needs a DFU interface (STATUS_INVALID_DEVICE_STATE).
    {IOCTL_HVDFU_GET_INFO, "IOCTL_HVDFU_GET_INFO", LengthRule::Ignored, 0, 0, ShortLengthStatus::None,
     LengthRule::AtLeast, kDfuInfoShortSize, ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVDFU_VENDOR_REQUEST_F2, "IOCTL_HVDFU_VENDOR_REQUEST_F2", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVDFU_DOWNLOAD, "IOCTL_HVDFU_DOWNLOAD", LengthRule::AtLeast, sizeof(DFUDownloadRequest),
     sizeof(DFUDownloadRequest), ShortLengthStatus::InvalidParameter, LengthRule::Ignored, 0,
     ShortLengthStatus::None},
    {IOCTL_HVDFU_UPLOAD, "IOCTL_HVDFU_UPLOAD", LengthRule::AtLeast, 2, 2, ShortLengthStatus::InvalidParameter,
     LengthRule::AtLeast, 64, ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVDFU_GET_STATUS, "IOCTL_HVDFU_GET_STATUS", LengthRule::Ignored, 0, 0, ShortLengthStatus::None,
     LengthRule::AtLeast, 6, ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVDFU_CLEAR_STATUS, "IOCTL_HVDFU_CLEAR_STATUS", LengthRule::Ignored, 0, 0, ShortLengthStatus::None,
     LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVDFU_GET_STATE, "IOCTL_HVDFU_GET_STATE", LengthRule::Ignored, 0, 0, ShortLengthStatus::None,
     LengthRule::AtLeast, 1, ShortLengthStatus::BufferTooSmall},
    {IOCTL_HVDFU_ABORT, "IOCTL_HVDFU_ABORT", LengthRule::Ignored, 0, 0, ShortLengthStatus::None,
     LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVDFU_VENDOR_REQUEST_F3, "IOCTL_HVDFU_VENDOR_REQUEST_F3", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVDFU_VENDOR_REQUEST_F0, "IOCTL_HVDFU_VENDOR_REQUEST_F0", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
    {IOCTL_HVDFU_VENDOR_REQUEST_F1, "IOCTL_HVDFU_VENDOR_REQUEST_F1", LengthRule::Ignored, 0, 0,
     ShortLengthStatus::None, LengthRule::Ignored, 0, ShortLengthStatus::None},
};

// The rule of a code, or null for a code the driver does not know.
constexpr const ControlCodeRule* findControlCodeRule(std::uint32_t code) {
    for (const auto& rule : kControlCodeRules) {
        if (rule.code == code) return &rule;
    }
    return nullptr;
}

// Whether an input length meets the code's rule for a caller of the given width.
constexpr bool inputLengthFits(const ControlCodeRule& rule, std::uint32_t length, bool caller32) {
    const std::uint32_t bytes = caller32 ? rule.inputBytes32 : rule.inputBytes;
    switch (rule.input) {
        case LengthRule::Ignored:
            return true;
        case LengthRule::Exact:
            return length == bytes;
        case LengthRule::ExactOrNone:
            return length == bytes || length == 0;
        case LengthRule::AtLeast:
            return length >= bytes;
    }
    return false;
}

constexpr bool outputLengthFits(const ControlCodeRule& rule, std::uint32_t length) {
    switch (rule.output) {
        case LengthRule::Ignored:
            return true;
        case LengthRule::Exact:
            return length == rule.outputBytes;
        case LengthRule::ExactOrNone:
            return length == rule.outputBytes || length == 0;
        case LengthRule::AtLeast:
            return length >= rule.outputBytes;
    }
    return false;
}

// IOCTL_HVAUDIO_SET_SAMPLE_RATE replies with a LatencyInfo only when the output has room for it.
constexpr std::uint32_t setSampleRateReplyLength(std::uint32_t outputLength) {
    return outputLength >= sizeof(LatencyInfo) ? sizeof(LatencyInfo) : 0;
}

// The data room a class GET request offers the device: the output beyond the header, as one
// byte, so 261 output bytes offer 0 (and are refused).
constexpr std::uint8_t classGetDataRoom(std::uint32_t outputLength) {
    return static_cast<std::uint8_t>(outputLength - kAudioClassRequestHeaderSize);
}

// How many per-second maxima a DPC-latency report of this output length carries.
constexpr std::uint32_t dpcLatencyReportCount(std::uint32_t outputLength, bool running) {
    if (!running || outputLength < 40) return 0;
    const std::uint32_t fits = outputLength / 8 - 4;
    return fits < kDpcLatencyMaxSeconds ? fits : kDpcLatencyMaxSeconds;
}
constexpr std::uint32_t dpcLatencyReportLength(std::uint32_t count) {
    const std::uint32_t length = 32 + 8 * count;
    return length < 40 ? 40 : length;
}
