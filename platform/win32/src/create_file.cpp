#include <win32/fileapi.h>
#include <win32/internal/last_error.h>
#include <win32/internal/open_paths.h>

namespace hv::win32 {

bool isDeviceInterfacePath(std::u16string_view path) {
    if (path.size() < 5) return false;
    bool prefix =
        path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') && path[3] == u'\\';
    if (!prefix) return false;
    std::u16string_view rest = path.substr(4);
    bool driveLetter = rest.size() >= 2 && rest[1] == u':' &&
                       ((rest[0] >= u'A' && rest[0] <= u'Z') || (rest[0] >= u'a' && rest[0] <= u'z'));
    // "\\?\UNC\..." is a network path, not a device.
    bool unc = rest.size() >= 4 && (rest[0] == u'U' || rest[0] == u'u') &&
               (rest[1] == u'N' || rest[1] == u'n') && (rest[2] == u'C' || rest[2] == u'c') &&
               rest[3] == u'\\';
    return !driveLetter && !unc;
}

}  // namespace hv::win32

extern "C" HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                              DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (!fileName) {
        hv::win32::setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string_view path(fileName);
    if (hv::win32::isDeviceInterfacePath(path))
        return hv::win32::openDeviceInterface(path, desiredAccess, flagsAndAttributes);
    return hv::win32::openFilePath(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}
