// The DFU-mode personality: what the device is after a detach, until it restarts.
#include <device/velmo_device.h>

namespace hv::device {

// Shares the flash with the run-time personality; dfu_ gets true here where the run-time device
// passes false.
VelmoDfuDevice::VelmoDfuDevice(std::shared_ptr<VelmoFlash> flash)
    : flash_(std::move(flash)), dfu_(flash_, true) {}

// Clearing leaving_ lets the restart request take effect once per attachment.
void VelmoDfuDevice::attached(usb::Port* port) {
    std::lock_guard guard(lock_);
    port_ = port;
    leaving_ = false;
}

void VelmoDfuDevice::detached() {
    std::lock_guard guard(lock_);
    port_ = nullptr;
}

DfuState VelmoDfuDevice::dfuState() const {
    std::lock_guard guard(lock_);
    return dfu_.state();
}

std::vector<RequestRecord> VelmoDfuDevice::requestLog() const {
    std::lock_guard guard(lock_);
    return requestLog_;
}

// The layout is copied under the flash lock and then used without it. Every request is logged,
// whatever its outcome.
usb::ControlResult VelmoDfuDevice::control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                           std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    std::lock_guard guard(lock_);
    usb::ControlResult r{usb::Handshake::Stall, 0};
    VelmoLayout layout;
    {
        std::lock_guard flash(flash_->lock);
        layout = flash_->layout;
    }
    // Standard requests get minimal answers: DFU-form descriptors, configuration 0 or 1, interface
    // 0 alternate 0. Status, configuration and interface reads are zero-filled, GET_CONFIGURATION
    // reports 1, and the lengths are 2 for status and 1 otherwise. The recipient is not checked.
    if ((setup.bmRequestType & 0x60) == 0x00) {
        switch (setup.bRequest) {
            case USB_REQUEST_GET_DESCRIPTOR:
                r = answerDescriptor(layout, true, setup, in);
                break;
            case USB_REQUEST_SET_ADDRESS:
            case USB_REQUEST_CLEAR_FEATURE:
            case USB_REQUEST_SET_FEATURE:
                r = {usb::Handshake::Ack, 0};
                break;
            case USB_REQUEST_SET_CONFIGURATION:
                if (setup.wValue <= 1) r = {usb::Handshake::Ack, 0};
                break;
            case USB_REQUEST_SET_INTERFACE:
                if (setup.wValue == 0 && (setup.wIndex & 0xFF) == 0) r = {usb::Handshake::Ack, 0};
                break;
            case USB_REQUEST_GET_STATUS:
            case USB_REQUEST_GET_CONFIGURATION:
            case USB_REQUEST_GET_INTERFACE:
                if (!in.empty()) {
                    std::fill(in.begin(), in.end(), 0);
                    if (setup.bRequest == USB_REQUEST_GET_CONFIGURATION) in[0] = 1;
                    r = {usb::Handshake::Ack,
                         static_cast<std::uint32_t>(setup.bRequest == USB_REQUEST_GET_STATUS ? 2 : 1)};
                }
                break;
            default:
                break;
        }
    } else if ((setup.bmRequestType & 0x7F) == 0x21 && (setup.wIndex & 0xFF) == 0) {
        if (setup.bmRequestType == 0x21 && setup.bRequest == kRestartRequest) {
            // Back to the run-time firmware (the new one, when an image was manifested).
            if (port_ && !leaving_) {
                leaving_ = true;
                port_->leaveBus(kReenumerationDelay, std::make_shared<VelmoDevice>(flash_));
            }
            // The NAK stands for a request that never completes, because the device is already
            // leaving the bus. A repeat while leaving_ still NAKs but does not switch again.
            r = {usb::Handshake::Nak, 0};
        } else if (setup.bmRequestType == 0x21 && setup.bRequest >= kEnterDfuRequest &&
                   setup.bRequest <= velmo::kMakerRequestF3) {
            // The run-time firmware's class requests in this range are acknowledged and otherwise
            // ignored.
            r = {usb::Handshake::Ack, 0};
        } else {
            // Everything else goes to the DFU state machine.
            r = dfu_.request(setup, out, in);
        }
    }
    bool toHost = (setup.bmRequestType & 0x80) != 0;
    std::span<const std::uint8_t> data = toHost ? std::span<const std::uint8_t>(in.data(), r.length) : out;
    // Stamped 0, since this personality keeps no bus clock. The log keeps the latest 4096 entries
    // by dropping the oldest.
    requestLog_.push_back({setup, {data.begin(), data.end()}, r.handshake == usb::Handshake::Stall, 0});
    if (requestLog_.size() > 4096) requestLog_.erase(requestLog_.begin());
    return r;
}

}  // namespace hv::device
