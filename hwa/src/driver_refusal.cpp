/*
 * Maps a Win32 error to a refusal kind; a semaphore timeout counts as busy only while opening.
 */
#include <hwa/driver_refusal.h>

#include <win32/windows.h>

namespace HV::HWA2 {

DriverRefusal driverRefusalOf(std::uint32_t error, bool open) {
    if (error == ERROR_BUSY || (open && error == ERROR_SEM_TIMEOUT)) return DriverRefusal::kBusy;
    if (error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_NOT_ENOUGH_MEMORY) return DriverRefusal::kFailed;
    return DriverRefusal::kOther;
}

}  // namespace HV::HWA2
