// The Win32 error a kernel status becomes (what RtlNtStatusToDosError gives), for the results of
// device requests.
#pragma once

#include <win32/wintypes.h>

namespace hv::win32 {

DWORD win32ErrorFromNtStatus(std::int32_t status);

}  // namespace hv::win32
