// What CreateFileW hands on to once it has told a device-interface path from a file path.
#pragma once

#include <win32/wintypes.h>

#include <string>

namespace hv::win32 {

// True for "\\?\<name>" or "\\.\<name>" where <name> is neither "X:" nor starts with "X:\":
// such a path names a device interface published by the driver host.
bool isDeviceInterfacePath(std::u16string_view path);

// Connects to a published device interface; INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE openDeviceInterface(std::u16string_view path, DWORD desiredAccess, DWORD flagsAndAttributes);

// Opens a file or volume path; INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE openFilePath(std::u16string_view path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                    DWORD flagsAndAttributes);

}  // namespace hv::win32
