// The buses the hvhost program offers. Each bus library adds its registration here.
#include <wdfhost/test_bus.h>
#include <wdfhost/usb_bus.h>

namespace hv::wdfhost {

void registerBuses() {
    registerTestBus();
    registerUsbBus();
}

}  // namespace hv::wdfhost
