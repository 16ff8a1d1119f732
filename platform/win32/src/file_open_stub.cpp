// Placeholder until the file family exists: no file can be opened.
#include <win32/internal/last_error.h>
#include <win32/internal/open_paths.h>
#include <win32/winerror.h>

namespace hv::win32 {


HANDLE openFilePath(std::u16string_view, DWORD, DWORD, DWORD, DWORD) {
    setLastErrorInternal(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}
}  // namespace hv::win32
