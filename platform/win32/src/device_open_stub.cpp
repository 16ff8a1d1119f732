// Placeholder until device I/O exists: no device interface can be opened.
#include <win32/internal/last_error.h>
#include <win32/internal/open_paths.h>
#include <win32/winerror.h>

namespace hv::win32 {


HANDLE openDeviceInterface(std::u16string_view, DWORD, DWORD) {
    setLastErrorInternal(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}
}  // namespace hv::win32
