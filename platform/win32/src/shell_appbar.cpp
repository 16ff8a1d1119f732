// SHAppBarMessage: the machine has no taskbar, so there is no bar to find, no auto-hide bar and
// no state; callers fall back to the monitors' work areas.
#include <win32/shellapi.h>

extern "C" UINT_PTR SHAppBarMessage(DWORD, PAPPBARDATA) {
    return 0;
}
