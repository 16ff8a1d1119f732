// File attributes and the directory calls: create, remove, delete, current directory.
#include "file_object.h"

#include <win32/fileapi.h>
#include <win32/internal/last_error.h>
#include <win32/internal/path_mapping.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace hv::win32 {
namespace {

BOOL fail(DWORD error) {
    setLastErrorInternal(error);
    return FALSE;
}

std::string_view lastName(const std::string& linuxPath) {
    size_t slash = linuxPath.rfind('/');
    return std::string_view(linuxPath).substr(slash == std::string::npos ? 0 : slash + 1);
}

// Status of an existing path; false with the last error set.
bool statPath(LPCWSTR fileName, struct stat* st, DWORD* attributes) {
    if (!fileName) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return false;
    }
    WindowsPath normal;
    MappedPath mapped;
    DWORD rc = normalizeWindowsPath(fileName, &normal);
    if (rc == ERROR_SUCCESS) rc = mapToLinux(normal, MapMode::Existing, &mapped);
    if (rc == ERROR_SUCCESS && ::stat(mapped.linux.c_str(), st) != 0) rc = win32ErrorFromErrno(errno);
    if (rc != ERROR_SUCCESS) {
        setLastErrorInternal(rc);
        return false;
    }
    *attributes = fileAttributesOf(*st, lastName(mapped.linux), normal.components.empty());
    return true;
}

}  // namespace

// Copies text into a caller's buffer of `length` characters with the usual Win32 rule: the length
// without the zero on success, the size needed (with the zero) when the buffer is too small.
DWORD copyPathOut(std::u16string_view text, DWORD length, LPWSTR buffer) {
    if (!buffer || length <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

DWORD GetFileAttributesW(LPCWSTR fileName) {
    struct stat st;
    DWORD attributes;
    return statPath(fileName, &st, &attributes) ? attributes : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) {
    if (infoLevel != GetFileExInfoStandard || !fileInformation) return fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    DWORD attributes;
    if (!statPath(fileName, &st, &attributes)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(fileInformation);
    data->dwFileAttributes = attributes;
    fillTimesAndSize(st, data);
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    if (!pathName) return fail(ERROR_PATH_NOT_FOUND);
    MappedPath mapped;
    DWORD rc = mapWindowsPath(pathName, MapMode::Create, &mapped);
    if (rc != ERROR_SUCCESS) return fail(rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc);
    if (mapped.exists) return fail(ERROR_ALREADY_EXISTS);
    if (::mkdir(mapped.linux.c_str(), 0777) != 0)
        return fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    if (!pathName) return fail(ERROR_PATH_NOT_FOUND);
    WindowsPath normal;
    MappedPath mapped;
    DWORD rc = normalizeWindowsPath(pathName, &normal);
    if (rc == ERROR_SUCCESS && normal.components.empty()) rc = ERROR_ACCESS_DENIED;
    if (rc == ERROR_SUCCESS) rc = mapToLinux(normal, MapMode::ExistingLink, &mapped);
    if (rc != ERROR_SUCCESS) return fail(rc);
    struct stat st;
    if (::lstat(mapped.linux.c_str(), &st) != 0) return fail(win32ErrorFromErrno(errno));
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    if (::rmdir(mapped.linux.c_str()) != 0) return fail(win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    if (!fileName) return fail(ERROR_PATH_NOT_FOUND);
    MappedPath mapped;
    // A link is deleted itself, never what it points at.
    DWORD rc = mapWindowsPath(fileName, MapMode::ExistingLink, &mapped);
    if (rc != ERROR_SUCCESS) return fail(rc);
    struct stat st;
    if (::lstat(mapped.linux.c_str(), &st) != 0) return fail(win32ErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
    if (::unlink(mapped.linux.c_str()) != 0) return fail(win32ErrorFromErrno(errno));
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    std::string cwd(4096, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) {
            setLastErrorInternal(win32ErrorFromErrno(errno));
            return 0;
        }
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    return copyPathOut(windowsPathFromLinux(cwd), bufferLength, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
    if (!pathName) return fail(ERROR_INVALID_PARAMETER);
    MappedPath mapped;
    DWORD rc = mapWindowsPath(pathName, MapMode::Existing, &mapped);
    if (rc != ERROR_SUCCESS) return fail(rc);
    struct stat st;
    if (::stat(mapped.linux.c_str(), &st) != 0) return fail(win32ErrorFromErrno(errno));
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    if (::chdir(mapped.linux.c_str()) != 0) return fail(win32ErrorFromErrno(errno));
    return TRUE;
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
    if (!shortPath) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    MappedPath mapped;
    DWORD rc = mapWindowsPath(shortPath, MapMode::Existing, &mapped);
    if (rc != ERROR_SUCCESS) {
        setLastErrorInternal(rc);
        return 0;
    }
    return copyPathOut(shortPath, bufferLength, longPath);
}
}
