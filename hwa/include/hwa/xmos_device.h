// The kind of device the audio interface is opened as (kind 3): every operation as the base.
#pragma once

#include <hwa/usb_device.h>

namespace HV::HWA2 {

class XMOSDevice : public USBDevice {
public:
    class OSImpl;

    XMOSDevice();
};

}  // namespace HV::HWA2
