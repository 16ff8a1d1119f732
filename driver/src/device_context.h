// The framework device's context: the pointer to its class object, and the number of callbacks
// using the object right now, so that the release-hardware callback deletes it only once the
// last of them (a handle closed during a removal, say) has let go.
#pragma once

#include <wdf/wdf.h>

class Device;

struct tDevicePtr {
    Device* device;
    LONG users;
};
WDF_DECLARE_CONTEXT_TYPE(tDevicePtr)
