// Protocol cases of the firmware-update layer against the device model, for each way a device can
// have its DFU interface: none, the run-time interface of the Velmo, and the firmware loader of a
// Velmo in DFU mode.
#include "support/protocol_records.h"
#include "support/protocol_suite.h"

namespace drvtest {
namespace {

// The model's functional descriptor: will detach, manifestation tolerant, upload and download;
// 1000 ms detach time-out; 512-byte blocks.
std::vector<std::uint8_t> dfuInfo(std::uint8_t mode, bool seventhByte) {
    std::vector<std::uint8_t> info{mode, 0x0F, 0xE8, 0x03, 0x00, 0x02};
    if (seventhByte) info.push_back(mode);
    return info;
}

// A DFU_GETSTATUS reply: status OK, no poll time-out, the state, no string.
std::vector<std::uint8_t> dfuStatus(std::uint8_t state) {
    return {0, 0, 0, 0, state, 0};
}
constexpr std::uint8_t kAppIdle = 0;
constexpr std::uint8_t kDfuIdle = 2;

// Without a DFU interface the info is six zero bytes, even with room for seven; every other code
// is refused before its buffers are looked at.
const ProtocolCase kNoInterfaceCases[] = {
    {.name = "Info", .code = IOCTL_HVDFU_GET_INFO, .outputLength = 6, .reply = 6, .replyStart = zeros(6)},
    {.name = "InfoRoomForSeven",
     .code = IOCTL_HVDFU_GET_INFO,
     .outputLength = 7,
     .reply = 6,
     .replyStart = zeros(6)},
    {.name = "InfoShort", .code = IOCTL_HVDFU_GET_INFO, .outputLength = 5, .status = status::kBufferTooSmall},
    {.name = "Download",
     .code = IOCTL_HVDFU_DOWNLOAD,
     .input = dfuDownload(0, 512, 512),
     .status = status::kInvalidDeviceState},
    {.name = "DownloadShort", .code = IOCTL_HVDFU_DOWNLOAD, .status = status::kInvalidDeviceState},
    {.name = "Upload",
     .code = IOCTL_HVDFU_UPLOAD,
     .input = zeros(2),
     .outputLength = 64,
     .status = status::kInvalidDeviceState},
    {.name = "GetStatus",
     .code = IOCTL_HVDFU_GET_STATUS,
     .outputLength = 6,
     .status = status::kInvalidDeviceState},
    {.name = "GetState",
     .code = IOCTL_HVDFU_GET_STATE,
     .outputLength = 1,
     .status = status::kInvalidDeviceState},
    {.name = "ClearStatus", .code = IOCTL_HVDFU_CLEAR_STATUS, .status = status::kInvalidDeviceState},
    {.name = "Abort", .code = IOCTL_HVDFU_ABORT, .status = status::kInvalidDeviceState},
    {.name = "RequestF0", .code = IOCTL_HVDFU_VENDOR_REQUEST_F0, .status = status::kInvalidDeviceState},
    {.name = "RequestF1", .code = IOCTL_HVDFU_VENDOR_REQUEST_F1, .status = status::kInvalidDeviceState},
    {.name = "RequestF2", .code = IOCTL_HVDFU_VENDOR_REQUEST_F2, .status = status::kInvalidDeviceState},
    {.name = "RequestF3", .code = IOCTL_HVDFU_VENDOR_REQUEST_F3, .status = status::kInvalidDeviceState},
    {.name = "DfuModeFlag",
     .code = IOCTL_HVUSB_GET_DFU_MODE,
     .outputLength = 4,
     .reply = 4,
     .replyStart = zeros(4)},
};
INSTANTIATE_PROTOCOL_CASES(DfuNoInterface, Setup::VelmoWithoutDfuInterface, kNoInterfaceCases);

// The run-time interface (protocol 1): status and state pass through; what only a firmware loader
// does, the device stalls; the audio codes keep working.
const ProtocolCase kRuntimeCases[] = {
    {.name = "Info",
     .code = IOCTL_HVDFU_GET_INFO,
     .outputLength = 6,
     .reply = 6,
     .replyStart = dfuInfo(1, false)},
    {.name = "InfoWithMode",
     .code = IOCTL_HVDFU_GET_INFO,
     .outputLength = 7,
     .reply = 7,
     .replyStart = dfuInfo(1, true)},
    {.name = "InfoLargeOutput",
     .code = IOCTL_HVDFU_GET_INFO,
     .outputLength = 64,
     .reply = 7,
     .replyStart = dfuInfo(1, true)},
    {.name = "GetStatus",
     .code = IOCTL_HVDFU_GET_STATUS,
     .outputLength = 6,
     .reply = 6,
     .replyStart = dfuStatus(kAppIdle)},
    {.name = "GetStatusLargeOutput",
     .code = IOCTL_HVDFU_GET_STATUS,
     .outputLength = 16,
     .reply = 6,
     .replyStart = dfuStatus(kAppIdle)},
    {.name = "GetStatusShort",
     .code = IOCTL_HVDFU_GET_STATUS,
     .outputLength = 5,
     .status = status::kBufferTooSmall},
    {.name = "GetState",
     .code = IOCTL_HVDFU_GET_STATE,
     .outputLength = 1,
     .reply = 1,
     .replyStart = bytes({kAppIdle})},
    {.name = "GetStateWithoutOutput", .code = IOCTL_HVDFU_GET_STATE, .status = status::kBufferTooSmall},
    {.name = "DownloadStalled",
     .code = IOCTL_HVDFU_DOWNLOAD,
     .input = dfuDownload(0, 512, 512),
     .status = status::kUnsuccessful},
    {.name = "DownloadInputShort",
     .code = IOCTL_HVDFU_DOWNLOAD,
     .input = dfuDownload(0, 16, 511),
     .status = status::kInvalidParameter},
    {.name = "DownloadLengthBeyondInput",
     .code = IOCTL_HVDFU_DOWNLOAD,
     .input = dfuDownload(0, 513, 512),
     .status = status::kInvalidParameter},
    {.name = "UploadStalled",
     .code = IOCTL_HVDFU_UPLOAD,
     .input = zeros(2),
     .outputLength = 512,
     .status = status::kUnsuccessful},
    {.name = "UploadWithoutBlockNumber",
     .code = IOCTL_HVDFU_UPLOAD,
     .input = zeros(1),
     .outputLength = 64,
     .status = status::kInvalidParameter},
    {.name = "UploadOutputShort",
     .code = IOCTL_HVDFU_UPLOAD,
     .input = zeros(2),
     .outputLength = 63,
     .status = status::kBufferTooSmall},
    {.name = "ClearStatusStalled", .code = IOCTL_HVDFU_CLEAR_STATUS, .status = status::kUnsuccessful},
    {.name = "AbortStalled", .code = IOCTL_HVDFU_ABORT, .status = status::kUnsuccessful},
    {.name = "RequestF2", .code = IOCTL_HVDFU_VENDOR_REQUEST_F2},
    {.name = "RequestF3", .code = IOCTL_HVDFU_VENDOR_REQUEST_F3, .input = zeros(4), .outputLength = 4},
    {.name = "DfuModeFlag",
     .code = IOCTL_HVUSB_GET_DFU_MODE,
     .outputLength = 4,
     .reply = 4,
     .replyStart = zeros(4)},
    {.name = "AudioCodesServed",
     .code = IOCTL_HVAUDIO_GET_BUFFER_CONFIG,
     .outputLength = 12,
     .reply = 12,
     .replyStart = bufferConfig(6, 256, 3)},
};
INSTANTIATE_PROTOCOL_CASES(DfuRuntime, Setup::Velmo, kRuntimeCases);

// The firmware loader (protocol 2): the whole DFU state machine is there.
const ProtocolCase kLoaderCases[] = {
    {.name = "GetStatus",
     .code = IOCTL_HVDFU_GET_STATUS,
     .outputLength = 6,
     .reply = 6,
     .replyStart = dfuStatus(kDfuIdle)},
    {.name = "GetState",
     .code = IOCTL_HVDFU_GET_STATE,
     .outputLength = 4,
     .reply = 1,
     .replyStart = bytes({kDfuIdle})},
    {.name = "Download", .code = IOCTL_HVDFU_DOWNLOAD, .input = dfuDownload(0, 512, 512)},
    {.name = "DownloadShortBlock", .code = IOCTL_HVDFU_DOWNLOAD, .input = dfuDownload(0, 100, 600)},
    {.name = "DownloadLengthBeyondInput",
     .code = IOCTL_HVDFU_DOWNLOAD,
     .input = dfuDownload(0, 513, 512),
     .status = status::kInvalidParameter},
    {.name = "UploadFirstBlock",
     .code = IOCTL_HVDFU_UPLOAD,
     .input = zeros(2),
     .outputLength = 512,
     .reply = 512,
     .replyStart = bytes({3, 10, 17, 24})},
    {.name = "UploadPastTheImage", .code = IOCTL_HVDFU_UPLOAD, .input = bytes({100, 0}), .outputLength = 64},
    {.name = "AbortInIdle", .code = IOCTL_HVDFU_ABORT},
    {.name = "ClearStatusWithoutError", .code = IOCTL_HVDFU_CLEAR_STATUS, .status = status::kUnsuccessful},
    {.name = "RequestF0", .code = IOCTL_HVDFU_VENDOR_REQUEST_F0},
    {.name = "RequestF3", .code = IOCTL_HVDFU_VENDOR_REQUEST_F3},
    {.name = "GetDescriptorStillServed",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientDevice, USB_DEVICE_DESCRIPTOR_TYPE, 0),
     .outputLength = 18,
     .reply = 18,
     .replyStart = bytes({18, 1, 0x00, 0x02, 0, 0, 0, 64, 0xE2, 0x31, 0x11, 0x0A})},
    // A class transfer of the generic USB codes reaches the loader too: an upload past the image
    // is a short answer of no bytes.
    {.name = "ControlTransferShortAnswerOfNothing",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(1, kControlTransferClass, kRecipientInterface, 2, 100, 0, 64),
     .outputLength = 64},
};
INSTANTIATE_PROTOCOL_CASES(DfuLoader, Setup::VelmoInDfuMode, kLoaderCases);

}  // namespace
}  // namespace drvtest
