// The shell link (.lnk) file format, read side: the header, the link information with the local
// or network path of the target, and the strings. Every offset and length is checked: a link file
// is outside input.
#pragma once

#include <win32/wintypes.h>

#include <string>
#include <vector>

namespace hv::win32 {

struct ShellLinkData {
    DWORD flags = 0;
    DWORD fileAttributes = 0;
    FILETIME creationTime{}, accessTime{}, writeTime{};
    DWORD fileSize = 0;
    int iconIndex = 0;
    DWORD showCommand = 0;
    WORD hotkey = 0;
    std::u16string target;  // from the link information; empty when there is none
    std::u16string description, relativePath, workingDirectory, arguments, iconLocation;
};

bool parseShellLink(const std::vector<BYTE>& bytes, ShellLinkData* out, std::string* reason);

}  // namespace hv::win32
