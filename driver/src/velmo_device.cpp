#include "velmo_device.h"

NTSTATUS VelmoDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) {
    const NTSTATUS status = USBAudioClassDevice::deviceD0Entry(previousState);
    // Sent even when the layers below failed; its own result does not matter.
    if (dfuMode() < 2) sendStartupRequest();
    return status;
}

// The vendor request 0xB2 (wValue 1, wIndex 1) joins here with the framework's USB objects.
void VelmoDevice::sendStartupRequest() {}
