// GUID_DEVINTERFACE_HVAUDIO, the device interface of the hvvelmousb driver. It is built with the
// GUID type of the side that includes it (win32/wintypes.h in user mode, the kernel's base types in
// the driver), which must be declared first.
#pragma once

#include "velmo_ids.h"

inline constexpr GUID GUID_DEVINTERFACE_HVAUDIO = {
    velmo::kInterfaceGuid.data1,
    velmo::kInterfaceGuid.data2,
    velmo::kInterfaceGuid.data3,
    {velmo::kInterfaceGuid.data4[0], velmo::kInterfaceGuid.data4[1], velmo::kInterfaceGuid.data4[2],
     velmo::kInterfaceGuid.data4[3], velmo::kInterfaceGuid.data4[4], velmo::kInterfaceGuid.data4[5],
     velmo::kInterfaceGuid.data4[6], velmo::kInterfaceGuid.data4[7]}};
