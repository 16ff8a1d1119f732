#include <hwa/xmos_device.h>

#include "usb_device_os_impl.h"

namespace HV::HWA2 {

// Every operation as the base.
class XMOSDevice::OSImpl : public USBDevice::OSImpl {
public:
    using USBDevice::OSImpl::OSImpl;
};

XMOSDevice::XMOSDevice() : USBDevice(kKindXMOS) {
    setOSImpl(std::make_unique<OSImpl>(*this));
}

}  // namespace HV::HWA2
