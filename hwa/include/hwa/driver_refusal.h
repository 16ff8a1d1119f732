// How a device interface's driver, or the host that serves it, refused an open or a request: the
// one reading of Win32 errors that discovery, the device objects and their owners share.
#pragma once

#include <cstdint>

namespace HV::HWA2 {

enum class DriverRefusal {
    kBusy,    // the host has no room for it now: asked again, it may be served
    kFailed,  // the driver lacks resources of its own, which asking again does not mend
    kOther,
};

// `error`: the Win32 error of a failed request, or with `open` of a failed open (an open the host
// did not answer in time meets a host too busy to answer).
DriverRefusal driverRefusalOf(std::uint32_t error, bool open = false);

}  // namespace HV::HWA2
