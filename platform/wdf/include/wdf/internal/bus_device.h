// A device as its bus presents it to the framework: its identity and the hooks through which the
// bus follows the device's power and removal. The host's buses (the test bus here, the USB bus)
// derive from it; framework objects of a bus (USB targets) find their device through it.
#pragma once

#include <string>

namespace hv::wdf {

class BusDevice {
public:
    virtual ~BusDevice() = default;

    // The device's instance id as PnP reports it, e.g. "USB\VID_31E2&PID_0A10\SN0001".
    virtual std::u16string instanceId() const = 0;
    // A short text for logs and `hvhost ctl list`.
    virtual std::string describe() const { return {}; }

    // The device goes to a low-power state (after the driver's D0 exit) and back (before D0 entry).
    virtual void onPowerDown() {}
    virtual void onPowerUp() {}
    // The device left the bus (surprise removal); called before the driver hears of it.
    virtual void onUnplugged() {}
};

}  // namespace hv::wdf
