// The USB Device Firmware Upgrade 1.1 class requests: the run-time interface (detach, status) and
// the DFU-mode state machine (download, manifest, upload, status, abort), writing the image
// into the device's flash.
#pragma once

#include <device/velmo_flash.h>

#include <usb/function.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace hv::device {

enum class DfuState : std::uint8_t {
    AppIdle = 0,
    AppDetach = 1,
    Idle = 2,
    DownloadSync = 3,
    DownloadBusy = 4,
    DownloadIdle = 5,
    ManifestSync = 6,
    Manifest = 7,
    ManifestWaitReset = 8,
    UploadIdle = 9,
    Error = 10,
};

enum class DfuStatus : std::uint8_t {
    Ok = 0x00,
    ErrorTarget = 0x01,
    ErrorNotDone = 0x09,
    ErrorStalledPacket = 0x0F
};

constexpr std::uint8_t kDfuDetach = 0;
constexpr std::uint8_t kDfuDownload = 1;
constexpr std::uint8_t kDfuUpload = 2;
constexpr std::uint8_t kDfuGetStatus = 3;
constexpr std::uint8_t kDfuClearStatus = 4;
constexpr std::uint8_t kDfuGetState = 5;
constexpr std::uint8_t kDfuAbort = 6;
constexpr std::uint16_t kDfuTransferSize = 512;

class DfuEngine {
public:
    DfuEngine(std::shared_ptr<VelmoFlash> flash, bool dfuMode);

    // A DFU class request to the DFU interface (not the maker requests). Stall answers a
    // request the state does not allow; the state then becomes Error.
    usb::ControlResult request(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<const std::uint8_t> out,
                               std::span<std::uint8_t> in);

    DfuState state() const { return state_; }
    DfuStatus status() const { return status_; }

private:
    usb::ControlResult stall();
    std::shared_ptr<VelmoFlash> flash_;
    bool dfuMode_;
    DfuState state_;
    DfuStatus status_ = DfuStatus::Ok;
    std::vector<std::uint8_t> incoming_;  // the image being downloaded
};

}  // namespace hv::device
