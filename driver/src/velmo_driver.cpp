#include "velmo_driver.h"

#include "velmo_device.h"

Device* VelmoDriver::createDevice() {
    // One zero-filled pool block for all layers; null when the pool has none.
    auto* device = new VelmoDevice();
    if (!device) return nullptr;
    device->setStreamFormat(VelmoDevice::kClockEntity, VelmoDevice::kChannels, VelmoDevice::kChannels);
    return device;
}
