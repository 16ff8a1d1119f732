// GetFullPathNameW: the absolute, normal form of a path, without looking at the file system.
#include <win32/fileapi.h>
#include <win32/internal/last_error.h>
#include <win32/internal/path_mapping.h>

#include <cstring>

using namespace hv::win32;

// Like Windows, a path ending in a separator keeps it and has no file part; a buffer too small
// gets nothing, and the answer is the length it needs with the terminating zero.
extern "C" DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    if (!fileName) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowsPath path;
    DWORD rc = normalizeWindowsPath(fileName, &path);
    if (rc != ERROR_SUCCESS) {
        setLastErrorInternal(rc);
        return 0;
    }
    std::u16string text = path.text();
    const bool endsInSeparator = path.components.empty() || path.trailingSeparator;
    if (path.trailingSeparator && !path.components.empty()) text.push_back(u'\\');
    if (!buffer || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    if (filePart)
        *filePart = endsInSeparator ? nullptr : buffer + (text.size() - path.components.back().size());
    return static_cast<DWORD>(text.size());
}
