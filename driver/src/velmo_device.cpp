#include "velmo_device.h"

#include <velmo_requests.h>

namespace {

// The host announces itself to the firmware at every power-up (velmo::kStartupRequest).
constexpr LONGLONG kStartupTimeout = WDF_REL_TIMEOUT_IN_SEC(1);

}  // namespace

NTSTATUS VelmoDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) {
    const NTSTATUS status = USBAudioClassDevice::deviceD0Entry(previousState);
    // Sent even when the layers below failed; its own result does not matter.
    if (dfuMode() < kDfuModeDevice) sendStartupRequest();
    return status;
}

void VelmoDevice::sendStartupRequest() {
    if (!usbDevice_) return;
    WDF_USB_CONTROL_SETUP_PACKET packet;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&packet, BmRequestHostToDevice, BmRequestToDevice,
                                             velmo::kStartupRequest, velmo::kStartupValue,
                                             velmo::kStartupIndex);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kStartupTimeout);
    ULONG moved = 0;
    WdfUsbTargetDeviceSendControlTransferSynchronously(usbDevice_, WDF_NO_HANDLE, &options, &packet, nullptr,
                                                       &moved);
}
