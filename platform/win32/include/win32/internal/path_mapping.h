// Windows paths and the Linux paths behind them.
//
// Drive Z: is the Linux root, drive C: is $HV_ROOT/drive_c; tests may add drives (drives.h).
// A Windows path is first made absolute and normalised as GetFullPathNameW does (both separators,
// "." and ".." with ".." stopping at the drive root, trailing dots and spaces), then mapped one
// component at a time: an exact name first, else the first name that matches without case, so a
// created file takes the spelling of an existing one. Symbolic links are followed by the mapping
// itself and never lead outside their drive.
#pragma once

#include <win32/wintypes.h>

#include <string>
#include <string_view>
#include <vector>

namespace hv::win32 {

struct WindowsPath {
    char16_t drive = 0;                      // upper-case letter
    std::vector<std::u16string> components;  // below the drive root
    bool trailingSeparator = false;

    // "C:\a\b" ("C:\" for the root).
    std::u16string text() const;
};

enum PathFlags : unsigned {
    kPathAllowWildcards = 1,  // '*', '?' and the DOS wildcards in the last component (find patterns)
};

// Makes a path absolute and normal. Errors: ERROR_PATH_NOT_FOUND (empty path, unknown device
// namespace), ERROR_BAD_NETPATH (UNC paths), ERROR_INVALID_NAME (names Windows forbids: control
// characters, < > : " / \ | ? *, the device names CON, PRN, AUX, NUL, COM0-9, LPT0-9).
DWORD normalizeWindowsPath(std::u16string_view path, WindowsPath* out, unsigned flags = 0);

// True for "\\.\X:" and "\\?\X:": the volume device of drive X.
bool isVolumeDevicePath(std::u16string_view path, char16_t* drive);

enum class MapMode {
    Existing,      // every component must exist; links are followed
    Create,        // the last component may be missing (it then keeps the given spelling)
    ExistingLink,  // like Existing, but a link in the last component is the result itself
};

struct MappedPath {
    std::string linux;    // the Linux path (no links in it, except a last one for ExistingLink)
    bool exists = false;  // the last component exists
};

// Errors: ERROR_PATH_NOT_FOUND (unknown drive, a missing or non-directory parent),
// ERROR_FILE_NOT_FOUND (missing last component), ERROR_ACCESS_DENIED (a link leading out of its
// drive), ERROR_CANT_RESOLVE_FILENAME (too many links), ERROR_INVALID_NAME.
DWORD mapToLinux(const WindowsPath& path, MapMode mode, MappedPath* out);
DWORD mapWindowsPath(std::u16string_view path, MapMode mode, MappedPath* out);

// The Windows form of an absolute Linux path: under a drive's folder on that drive (C:\...),
// anything else on Z:.
std::u16string windowsPathFromLinux(std::string_view linuxPath);

// A Linux directory entry name as Windows shows it; false when Windows could not show it (bad
// UTF-8, characters Windows forbids in names).
bool windowsNameFromLinux(std::string_view name, std::u16string* out);

}  // namespace hv::win32
