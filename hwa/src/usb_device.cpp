/*
 * Implements the device object that callers hold: opening, identifying and closing go through an
 * OSImpl chosen at construction, and deviceIoControl and the vendor requests built on it pass
 * straight through to that layer. Open is a fixed sequence of opening, identifying, and only then
 * raising the open flag and calling onOpened.
 */
#include <hwa/usb_device.h>

#include <hwa/detail/descriptor_requests.h>

#include <hvaudio_protocol.h>

#include "usb_device_os_impl.h"

namespace HV::HWA2 {

USBDevice::USBDevice() : kind_(kKindUSB) {
    setOSImpl(std::make_unique<OSImpl>(*this));
}

// Installs no OSImpl; the HID and FX2 subclasses set their own in their constructors before any
// other call.
USBDevice::USBDevice(std::int32_t kind) : kind_(kind) {}

USBDevice::~USBDevice() = default;

void USBDevice::setOSImpl(std::unique_ptr<OSImpl> impl) {
    osImpl_ = std::move(impl);
}

bool USBDevice::open(const std::u16string& path) {
    // The open flag goes up only once the identity is read, so other threads never see an open
    // device without it.
    open_.store(false, std::memory_order_release);
    if (!osImpl_->open(path)) return false;
    path_ = path;
    // Clearing the last error first lets a failed identify that sets none be told apart.
    SetLastError(ERROR_SUCCESS);
    if (!osImpl_->identify(info_)) {
        // The caller learns why from the thread's last error, as after any failed open; a reply
        // too short to identify the device leaves none of its own.
        const DWORD error = GetLastError();
        osImpl_->close();
        path_.clear();
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_BAD_LENGTH);
        return false;
    }
    open_.store(true, std::memory_order_release);
    // onOpened runs after the flag is up, so it sees a fully open device.
    onOpened();
    return true;
}

void USBDevice::close() {
    // Close lowers the flag before the handle goes, the reverse of open.
    path_.clear();
    open_.store(false, std::memory_order_release);
    osImpl_->close();
}

std::uint32_t USBDevice::deviceIoControl(std::uint32_t code, const void* input, std::uint32_t inputSize,
                                         void* output, std::uint32_t outputSize, std::uint32_t* bytesReturned,
                                         std::uint32_t timeoutMs, const HANDLE* abortEvent) {
    return osImpl_->deviceIoControl(code, input, inputSize, output, outputSize, bytesReturned, timeoutMs,
                                    abortEvent);
}

bool USBDevice::driverVersionString(std::u16string& text) {
    std::uint32_t version = 0;
    if (!osImpl_->driverVersion(version)) return false;
    text = DETAIL::driverVersionText(version);
    return true;
}

bool USBDevice::vendorRequestIn(std::uint8_t bRequest, std::uint16_t wIndex, std::uint8_t& value) {
    // Reads one byte with the given request and index; anything but exactly one byte back is a
    // failure. deviceIoControl returns 0 on success.
    const ControlTransferRequest request{1, kControlTransferVendor, kRecipientDevice, bRequest, 0, wIndex, 1};
    std::uint8_t reply = 0;
    std::uint32_t returned = 0;
    if (deviceIoControl(IOCTL_HVUSB_CONTROL_TRANSFER, &request, sizeof request, &reply, sizeof reply,
                        &returned, 0, nullptr) != 0 ||
        returned != 1)
        return false;
    value = reply;
    return true;
}

bool USBDevice::vendorRequestOut(std::uint8_t bRequest, std::uint16_t wIndex, std::uint8_t value) {
    const ControlTransferRequest request{0, kControlTransferVendor, kRecipientDevice, bRequest, value, wIndex,
                                         0};
    return deviceIoControl(IOCTL_HVUSB_CONTROL_TRANSFER, &request, sizeof request, nullptr, 0, nullptr, 0,
                           nullptr) == 0;
}

}  // namespace HV::HWA2
