// Drives, drive types and the error modes that file access consults.
#include "file_object.h"

#include <win32/fileapi.h>
#include <win32/internal/drives.h>
#include <win32/internal/last_error.h>
#include <win32/internal/path_mapping.h>

#include <atomic>

namespace {

std::atomic<UINT> processErrorMode{0};
thread_local DWORD threadErrorMode = 0;

bool isLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

using namespace hv::win32;

extern "C" {

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    std::u16string strings;
    for (const auto& drive : currentDrives()) {
        strings.push_back(drive.letter);
        strings += u":\\";
        strings.push_back(0);
    }
    // The size needed counts the final zero; the length returned on success does not.
    if (!buffer || bufferLength <= strings.size()) return static_cast<DWORD>(strings.size() + 1);
    std::copy(strings.begin(), strings.end(), buffer);
    buffer[strings.size()] = 0;
    return static_cast<DWORD>(strings.size());
}

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    for (const auto& drive : currentDrives()) mask |= 1u << (drive.letter - u'A');
    return mask;
}

UINT GetDriveTypeW(LPCWSTR rootPathName) {
    char16_t letter;
    if (!rootPathName) {
        WCHAR cwd[4];
        GetCurrentDirectoryW(4, cwd);
        letter = cwd[0];
    } else {
        std::u16string_view root(rootPathName);
        // "X:", "X:\" or "X:/", and the same behind "\\?\" or "\\.\".
        if (root.size() >= 4 && root[0] == u'\\' && root[1] == u'\\' &&
            (root[2] == u'?' || root[2] == u'.') && root[3] == u'\\')
            root.remove_prefix(4);
        bool form = root.size() >= 2 && isLetter(root[0]) && root[1] == u':' &&
                    (root.size() == 2 || (root.size() == 3 && (root[2] == u'\\' || root[2] == u'/')));
        if (!form) return DRIVE_NO_ROOT_DIR;
        letter = root[0];
    }
    DriveInfo drive;
    return findDrive(letter, &drive) ? drive.type : DRIVE_NO_ROOT_DIR;
}

UINT SetErrorMode(UINT mode) {
    return processErrorMode.exchange(mode);
}

UINT GetErrorMode() {
    return processErrorMode.load();
}

BOOL SetThreadErrorMode(DWORD newMode, LPDWORD oldMode) {
    if (newMode & ~(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (oldMode) *oldMode = threadErrorMode;
    threadErrorMode = newMode;
    return TRUE;
}

DWORD GetThreadErrorMode() {
    return threadErrorMode;
}
}
