// Protocol cases of the driver's frame: the DPC-latency codes of the bottom layer, the codes the
// layers answer without the device (driver version, DFU-mode flag, device byte, the reserved
// code), codes no layer serves in each family, and what a device in firmware-update mode refuses.
#include "support/protocol_suite.h"

namespace drvtest {
namespace {

// The first 32 bytes of a DPC-latency report, with the first per-second value when count > 0.
std::vector<std::uint8_t> dpcReportStart(bool running, std::uint32_t count) {
    std::vector<std::uint8_t> start = zeros(40);
    start[0] = 1;
    start[2] = running ? 1 : 0;
    std::memcpy(&start[28], &count, 4);
    return start;
}

const std::vector<std::uint8_t> kDriverVersion = bytes({2, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0});

const ProtocolCase kFrameCases[] = {
    // DPC-latency test: inputs are not looked at; the report's length follows the output's.
    {.name = "DpcStart", .code = IOCTL_HVUSB_DPC_LATENCY_START},
    {.name = "DpcStartWithBuffers", .code = IOCTL_HVUSB_DPC_LATENCY_START, .input = zeros(16), .outputLength = 16},
    {.name = "DpcStopWhileStopped", .code = IOCTL_HVUSB_DPC_LATENCY_STOP},
    {.name = "DpcStop", .code = IOCTL_HVUSB_DPC_LATENCY_STOP, .first = {IOCTL_HVUSB_DPC_LATENCY_START}},
    {.name = "DpcReset", .code = IOCTL_HVUSB_DPC_LATENCY_RESET, .input = zeros(4)},
    {.name = "DpcReportWithoutOutput", .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, .status = status::kBufferTooSmall},
    {.name = "DpcReportShort",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 39,
     .status = status::kBufferTooSmall},
    {.name = "DpcReportStopped",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 40,
     .reply = 40,
     .replyStart = dpcReportStart(false, 0)},
    {.name = "DpcReportStoppedLarge",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 200,
     .reply = 40,
     .replyStart = dpcReportStart(false, 0)},
    {.name = "DpcReportRunningSmallest",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 40,
     .reply = 40,
     .replyStart = dpcReportStart(true, 1),
     .first = {IOCTL_HVUSB_DPC_LATENCY_START}},
    {.name = "DpcReportRunningPartWord",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 47,
     .reply = 40,
     .replyStart = dpcReportStart(true, 1),
     .first = {IOCTL_HVUSB_DPC_LATENCY_START}},
    {.name = "DpcReportRunningEightSeconds",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 96,
     .reply = 96,
     .replyStart = dpcReportStart(true, 8),
     .first = {IOCTL_HVUSB_DPC_LATENCY_START}},
    {.name = "DpcReportRunningTwentySeconds",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 200,
     .reply = 192,
     .replyStart = dpcReportStart(true, 20),
     .first = {IOCTL_HVUSB_DPC_LATENCY_START}},
    {.name = "DpcReportRunningAtMostTwentySeconds",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 4096,
     .reply = 192,
     .replyStart = dpcReportStart(true, 20),
     .first = {IOCTL_HVUSB_DPC_LATENCY_START}},

    // Generic USB codes that need no transfer.
    {.name = "DriverVersion",
     .code = IOCTL_HVUSB_GET_DRIVER_VERSION,
     .outputLength = 12,
     .reply = 12,
     .replyStart = kDriverVersion},
    {.name = "DriverVersionLargeOutput",
     .code = IOCTL_HVUSB_GET_DRIVER_VERSION,
     .outputLength = 100,
     .reply = 12,
     .replyStart = kDriverVersion},
    {.name = "DriverVersionShort", .code = IOCTL_HVUSB_GET_DRIVER_VERSION, .outputLength = 11, .status = status::kBufferTooSmall},
    {.name = "DriverVersionWithoutOutput", .code = IOCTL_HVUSB_GET_DRIVER_VERSION, .status = status::kBufferTooSmall},
    {.name = "DfuModeFlag", .code = IOCTL_HVUSB_GET_DFU_MODE, .outputLength = 4, .reply = 4, .replyStart = zeros(4)},
    {.name = "DfuModeFlagShort", .code = IOCTL_HVUSB_GET_DFU_MODE, .outputLength = 3, .status = status::kBufferTooSmall},

    // Audio-class codes that need no transfer.
    {.name = "DeviceByte", .code = IOCTL_HVAUDIO_GET_DEVICE_BYTE, .outputLength = 1, .reply = 1, .replyStart = zeros(1)},
    {.name = "DeviceByteLargeOutput", .code = IOCTL_HVAUDIO_GET_DEVICE_BYTE, .outputLength = 16, .reply = 1, .replyStart = zeros(1)},
    {.name = "DeviceByteWithoutOutput", .code = IOCTL_HVAUDIO_GET_DEVICE_BYTE, .status = status::kBufferTooSmall},
    {.name = "Reserved", .code = IOCTL_HVAUDIO_RESERVED, .status = status::kInvalidDeviceRequest},
    {.name = "ReservedWithBuffers",
     .code = IOCTL_HVAUDIO_RESERVED,
     .input = zeros(8),
     .outputLength = 8,
     .status = status::kInvalidDeviceRequest},

    // Codes no layer serves, in each family and beyond; a known function with another method or
    // access is another code.
    {.name = "UnknownAudioBetweenCodes", .code = 0x8087244C, .outputLength = 64, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownAudioAfterRing", .code = 0x80872488, .outputLength = 64, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownAudioAfterClass", .code = 0x808724D0, .input = zeros(8), .status = status::kInvalidDeviceRequest},
    {.name = "UnknownAudioFunctionZero", .code = 0x80870000, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownUsbBeforeDescriptor", .code = 0x80892000, .outputLength = 64, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownUsbAfterDpcReset", .code = 0x80892854, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownUsbAfterDfuMode", .code = 0x80892888, .outputLength = 4, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownDfuAfterF1", .code = 0x8086242C, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownDfuFunctionZero", .code = 0x80860000, .outputLength = 8, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownFamily", .code = 0x80882400, .outputLength = 16, .status = status::kInvalidDeviceRequest},
    {.name = "UnknownStandardDeviceType", .code = 0x00220000, .status = status::kInvalidDeviceRequest},
    {.name = "KnownFunctionMethodNeither",
     .code = IOCTL_HVUSB_GET_DRIVER_VERSION | 3,
     .outputLength = 12,
     .status = status::kInvalidDeviceRequest},
    {.name = "KnownFunctionReadAccess",
     .code = IOCTL_HVUSB_DPC_LATENCY_START | 1u << 14,
     .status = status::kInvalidDeviceRequest},
};
INSTANTIATE_PROTOCOL_CASES(Frame, Setup::Velmo, kFrameCases);

// A device in firmware-update mode: every audio-family code falls through all layers and is
// refused; the DPC-latency test and the generic codes still answer.
const ProtocolCase kDfuModeCases[] = {
    {.name = "AudioRegisterClient", .code = IOCTL_HVAUDIO_REGISTER_CLIENT, .input = zeros(16), .status = status::kInvalidDeviceRequest},
    {.name = "AudioUnregisterClient", .code = IOCTL_HVAUDIO_UNREGISTER_CLIENT, .status = status::kInvalidDeviceRequest},
    {.name = "AudioGetLatencyInfo", .code = IOCTL_HVAUDIO_GET_LATENCY_INFO, .outputLength = 16, .status = status::kInvalidDeviceRequest},
    {.name = "AudioGetChannelCounts", .code = IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, .outputLength = 32, .status = status::kInvalidDeviceRequest},
    {.name = "AudioSetSampleRate", .code = IOCTL_HVAUDIO_SET_SAMPLE_RATE, .input = zeros(4), .status = status::kInvalidDeviceRequest},
    {.name = "AudioGetBufferConfig", .code = IOCTL_HVAUDIO_GET_BUFFER_CONFIG, .outputLength = 12, .status = status::kInvalidDeviceRequest},
    {.name = "AudioSetBufferConfig", .code = IOCTL_HVAUDIO_SET_BUFFER_CONFIG, .input = zeros(12), .status = status::kInvalidDeviceRequest},
    {.name = "AudioGetNotification", .code = IOCTL_HVAUDIO_GET_NOTIFICATION, .outputLength = 4, .status = status::kInvalidDeviceRequest},
    {.name = "AudioGetStatus", .code = IOCTL_HVAUDIO_GET_STATUS, .outputLength = 28, .status = status::kInvalidDeviceRequest},
    {.name = "AudioResetErrorCounters", .code = IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, .status = status::kInvalidDeviceRequest},
    {.name = "AudioMapClientBuffer", .code = IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, .input = zeros(12), .status = status::kInvalidDeviceRequest},
    {.name = "AudioUnmapClientBuffer", .code = IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER, .status = status::kInvalidDeviceRequest},
    {.name = "AudioClassGetRequest", .code = IOCTL_HVAUDIO_CLASS_GET_REQUEST, .input = zeros(4), .outputLength = 16, .status = status::kInvalidDeviceRequest},
    {.name = "AudioClassSetRequest", .code = IOCTL_HVAUDIO_CLASS_SET_REQUEST, .input = zeros(9), .status = status::kInvalidDeviceRequest},
    {.name = "AudioDeviceByte", .code = IOCTL_HVAUDIO_GET_DEVICE_BYTE, .outputLength = 1, .status = status::kInvalidDeviceRequest},
    {.name = "AudioReserved", .code = IOCTL_HVAUDIO_RESERVED, .status = status::kInvalidDeviceRequest},
    {.name = "DpcStart", .code = IOCTL_HVUSB_DPC_LATENCY_START},
    {.name = "DpcReport",
     .code = IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
     .outputLength = 48,
     .reply = 48,
     .replyStart = dpcReportStart(true, 2),
     .first = {IOCTL_HVUSB_DPC_LATENCY_START}},
    {.name = "DfuModeFlag", .code = IOCTL_HVUSB_GET_DFU_MODE, .outputLength = 4, .reply = 4, .replyStart = bytes({1, 0, 0, 0})},
    {.name = "DriverVersion", .code = IOCTL_HVUSB_GET_DRIVER_VERSION, .outputLength = 12, .reply = 12, .replyStart = kDriverVersion},
    {.name = "DfuInfo",
     .code = IOCTL_HVDFU_GET_INFO,
     .outputLength = 7,
     .reply = 7,
     .replyStart = bytes({2, 0x0F, 0xE8, 0x03, 0x00, 0x02, 2})},
};
INSTANTIATE_PROTOCOL_CASES(DfuMode, Setup::VelmoInDfuMode, kDfuModeCases);

}  // namespace
}  // namespace drvtest
