// CreateFileW for files, directories and volume devices.
#include "file_object.h"

#include <win32/fileapi.h>
#include <win32/internal/drives.h>
#include <win32/internal/last_error.h>
#include <win32/internal/open_paths.h>
#include <win32/internal/path_mapping.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace hv::win32 {
namespace {

HANDLE fail(DWORD error) {
    setLastErrorInternal(error);
    return INVALID_HANDLE_VALUE;
}

bool wantsRead(DWORD access) {
    return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA | GENERIC_EXECUTE | FILE_EXECUTE);
}
bool wantsWrite(DWORD access) {
    return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA);
}
bool wantsAppend(DWORD access) {
    return access & FILE_APPEND_DATA;
}

// Opens for reading and writing where the file allows it, so any lock type can be taken through
// the handle; what the handle may do is checked against the access it asked for.
int openDescriptor(const std::string& path, int extraFlags, bool needWrite, mode_t mode) {
    int base = O_CLOEXEC | O_NOFOLLOW | extraFlags;
    int fd = ::open(path.c_str(), base | O_RDWR, mode);
    if (fd >= 0 || needWrite || (errno != EACCES && errno != EROFS && errno != ETXTBSY && errno != EPERM))
        return fd;
    return ::open(path.c_str(), base | O_RDONLY, mode);
}

HANDLE openVolume(char16_t letter) {
    DriveInfo drive;
    if (!findDrive(letter, &drive)) return fail(ERROR_FILE_NOT_FOUND);
    HANDLE handle = insertHandle(std::make_shared<VolumeObject>(letter));
    if (!handle) return INVALID_HANDLE_VALUE;
    setLastErrorInternal(ERROR_SUCCESS);
    return handle;
}

}  // namespace

HANDLE openFilePath(std::u16string_view path, DWORD desiredAccess, DWORD, DWORD creationDisposition,
                    DWORD flagsAndAttributes) {
    char16_t volume;
    if (isVolumeDevicePath(path, &volume)) return openVolume(volume);
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING)
        return fail(ERROR_INVALID_PARAMETER);
    bool read = wantsRead(desiredAccess);
    bool write = wantsWrite(desiredAccess);
    bool append = wantsAppend(desiredAccess) && !write;
    if (creationDisposition == TRUNCATE_EXISTING && !write) return fail(ERROR_INVALID_PARAMETER);

    WindowsPath normal;
    DWORD rc = normalizeWindowsPath(path, &normal);
    if (rc != ERROR_SUCCESS) return fail(rc);
    bool mustExist = creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING;
    MappedPath mapped;
    rc = mapToLinux(normal, mustExist ? MapMode::Existing : MapMode::Create, &mapped);
    if (rc != ERROR_SUCCESS) return fail(rc);
    bool overlapped = flagsAndAttributes & FILE_FLAG_OVERLAPPED;

    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        bool exists = ::stat(mapped.linux.c_str(), &st) == 0;
        if (exists) {
            if (creationDisposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
            if (S_ISDIR(st.st_mode)) {
                // Directories open only for their attributes and only with backup semantics.
                if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) ||
                    creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING ||
                    write || append)
                    return fail(ERROR_ACCESS_DENIED);
                int fd = ::open(mapped.linux.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0) return fail(win32ErrorFromErrno(errno));
                HANDLE handle = insertHandle(
                    std::make_shared<FileObject>(fd, mapped.linux, read, false, false, true, overlapped));
                if (!handle) return INVALID_HANDLE_VALUE;
                setLastErrorInternal(creationDisposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS
                                                                        : ERROR_SUCCESS);
                return handle;
            }
            bool truncate = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
            // The read-only attribute holds even for root, who could write the file on Linux.
            if ((write || append || truncate) && !(st.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
            int fd = openDescriptor(mapped.linux, (truncate ? O_TRUNC : 0) | (append ? O_APPEND : 0),
                                    write || append || truncate, 0);
            if (fd < 0) {
                if (errno == ENOENT) continue;  // removed meanwhile: decide again
                return fail(win32ErrorFromErrno(errno));
            }
            HANDLE handle = insertHandle(std::make_shared<FileObject>(fd, mapped.linux, read, write || append,
                                                                      append, false, overlapped));
            if (!handle) return INVALID_HANDLE_VALUE;
            bool opened = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
            setLastErrorInternal(opened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
            return handle;
        }
        if (mustExist) return fail(ERROR_FILE_NOT_FOUND);
        mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        int fd = openDescriptor(mapped.linux, O_CREAT | O_EXCL | (append ? O_APPEND : 0), true, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // created meanwhile: decide again
            return fail(win32ErrorFromErrno(errno));
        }
        HANDLE handle = insertHandle(
            std::make_shared<FileObject>(fd, mapped.linux, read, write || append, append, false, overlapped));
        if (!handle) return INVALID_HANDLE_VALUE;
        setLastErrorInternal(ERROR_SUCCESS);
        return handle;
    }
    return fail(ERROR_SHARING_VIOLATION);
}

}  // namespace hv::win32
