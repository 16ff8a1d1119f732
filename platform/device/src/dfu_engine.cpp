/*
 * Implements the DFU class requests on the control pipe, both for the run-time interface and for a
 * device in firmware-update mode. request() checks direction and buffer length, moves the DFU
 * state machine and answers either with Ack and a byte count or with a stall. In update mode every
 * stall also puts the engine in the error state until ClearStatus. Downloaded blocks collect in
 * incoming_ and reach the shared flash only when the host polls GetStatus after the zero-length
 * download; uploads read the flash firmware under its lock.
 */
#include <device/dfu_engine.h>

#include <algorithm>
#include <cstring>

namespace hv::device {

DfuEngine::DfuEngine(std::shared_ptr<VelmoFlash> flash, bool dfuMode)
    : flash_(std::move(flash)), dfuMode_(dfuMode), state_(dfuMode ? DfuState::Idle : DfuState::AppIdle) {}

// Outside update mode a stall leaves state and status alone, so the run-time interface never
// reaches the error state.
usb::ControlResult DfuEngine::stall() {
    if (dfuMode_) {
        state_ = DfuState::Error;
        status_ = DfuStatus::ErrorStalledPacket;
    }
    return {usb::Handshake::Stall, 0};
}

usb::ControlResult DfuEngine::request(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                      std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    // Bit 7 of bmRequestType is the data direction; set means device to host.
    bool toHost = (setup.bmRequestType & 0x80) != 0;
    switch (setup.bRequest) {
        case kDfuGetStatus: {
            // Polling GetStatus is what completes the sync states: DownloadSync becomes
            // DownloadIdle, and ManifestSync commits the whole image and returns to Idle.
            if (!toHost || in.size() < 6) return stall();
            if (state_ == DfuState::DownloadSync) {
                state_ = DfuState::DownloadIdle;  // the block is written at once
            } else if (state_ == DfuState::ManifestSync) {
                {
                    // The flash lock guards firmware against uploads and other holders of the same
                    // flash object during the replacement.
                    std::lock_guard guard(flash_->lock);
                    flash_->firmware = incoming_;
                    ++flash_->firmwareUpdates;
                }
                incoming_.clear();
                state_ = DfuState::Idle;  // manifestation tolerant
            }
            // DFU status layout: status, a three-byte poll time-out of 0 so the host may poll
            // again at once, the state after the transition above, and string index 0.
            std::uint8_t reply[6] = {static_cast<std::uint8_t>(status_), 0, 0, 0,
                                     static_cast<std::uint8_t>(state_),  0};
            std::memcpy(in.data(), reply, 6);
            return {usb::Handshake::Ack, 6};
        }
        case kDfuGetState:
            if (!toHost || in.empty()) return stall();
            in[0] = static_cast<std::uint8_t>(state_);
            return {usb::Handshake::Ack, 1};
        default:
            break;
    }
    // GetStatus and GetState are answered in both modes; every other request stalls on the
    // run-time interface.
    if (!dfuMode_) return stall();  // the run-time interface knows no more (detach is the device's)

    switch (setup.bRequest) {
        case kDfuDownload:
            if (toHost || setup.wLength > kDfuTransferSize) return stall();
            // A zero-length download ends the transfer and is accepted only from DownloadIdle, so
            // ending before any block has arrived stalls.
            if (setup.wLength == 0) {
                if (state_ != DfuState::DownloadIdle) return stall();
                state_ = DfuState::ManifestSync;
                return {usb::Handshake::Ack, 0};
            }
            if (state_ != DfuState::Idle && state_ != DfuState::DownloadIdle) return stall();
            // A download started from Idle discards whatever an earlier transfer left behind.
            if (state_ == DfuState::Idle) incoming_.clear();
            {
                // The block number wValue selects the offset: with transfer size T, block 3 lands
                // at 3T. Blocks may come out of order or repeat; resize zero-fills any gap and a
                // repeated block overwrites its bytes.
                std::size_t at = std::size_t(setup.wValue) * kDfuTransferSize;
                if (incoming_.size() < at + out.size()) incoming_.resize(at + out.size());
                std::copy(out.begin(), out.end(), incoming_.begin() + static_cast<std::ptrdiff_t>(at));
            }
            state_ = DfuState::DownloadSync;
            return {usb::Handshake::Ack, 0};
        case kDfuUpload: {
            if (!toHost || (state_ != DfuState::Idle && state_ != DfuState::UploadIdle)) return stall();
            std::lock_guard guard(flash_->lock);
            std::size_t at = std::size_t(setup.wValue) * kDfuTransferSize;
            // n is limited by both the host buffer and the firmware left after the offset; a block
            // past the end yields 0.
            std::size_t n =
                at < flash_->firmware.size() ? std::min(in.size(), flash_->firmware.size() - at) : 0;
            // Clamping the start keeps the iterator in range when the offset lies past the end.
            std::copy_n(
                flash_->firmware.begin() + static_cast<std::ptrdiff_t>(std::min(at, flash_->firmware.size())),
                n, in.begin());
            // With a 1000-byte image and 512-byte requests, block 0 returns 512 and stays in
            // UploadIdle, while block 1 returns 488 and goes to Idle; an image of exact multiples
            // ends on a zero-byte block.
            state_ = n < in.size() ? DfuState::Idle : DfuState::UploadIdle;  // a short block ends the upload
            return {usb::Handshake::Ack, static_cast<std::uint32_t>(n)};
        }
        case kDfuClearStatus:
            // ClearStatus is the only way out of Error and resets the status to Ok.
            if (toHost || state_ != DfuState::Error) return stall();
            state_ = DfuState::Idle;
            status_ = DfuStatus::Ok;
            return {usb::Handshake::Ack, 0};
        case kDfuAbort:
            // Abort drops any partial download; from Error it stalls, so the host must clear the
            // status first.
            if (toHost || state_ == DfuState::Error || state_ == DfuState::Manifest) return stall();
            incoming_.clear();
            state_ = DfuState::Idle;
            return {usb::Handshake::Ack, 0};
        default:
            return stall();
    }
}

}  // namespace hv::device
