// Sets the calling thread's last error from inside the stand-in (SetLastError for callers).
#pragma once

#include <win32/wintypes.h>

namespace hv::win32 {
void setLastErrorInternal(DWORD code);
}
