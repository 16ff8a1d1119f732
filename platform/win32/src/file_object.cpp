#include "file_object.h"

#include <win32/fileapi.h>
#include <win32/internal/drives.h>
#include <win32/internal/last_error.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

namespace hv::win32 {

FileObject::FileObject(int fd, std::string linuxPath, bool canRead, bool canWrite, bool appendOnly,
                       bool directory, bool overlapped)
    : fd_(fd),
      linuxPath_(std::move(linuxPath)),
      canRead_(canRead),
      canWrite_(canWrite),
      appendOnly_(appendOnly),
      directory_(directory),
      overlapped_(overlapped) {}

// Closing the descriptor also drops every lock taken through it, as closing the handle does.
FileObject::~FileObject() {
    ::close(fd_);
}

namespace {

struct flock osRange(uint64_t offset, uint64_t length, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset > static_cast<uint64_t>(LLONG_MAX) ? LLONG_MAX : offset);
    // A range that reaches past what off_t can say runs to the end of all offsets (l_len 0).
    bool unbounded = length > static_cast<uint64_t>(LLONG_MAX) - static_cast<uint64_t>(range.l_start);
    range.l_len = unbounded ? 0 : static_cast<off_t>(length);
    return range;
}

bool overlaps(uint64_t aOffset, uint64_t aLength, uint64_t bOffset, uint64_t bLength) {
    if (aLength == 0 || bLength == 0) return false;
    uint64_t aLast = aOffset + (aLength - 1);
    uint64_t bLast = bOffset + (bLength - 1);
    if (aLast < aOffset) aLast = UINT64_MAX;
    if (bLast < bOffset) bLast = UINT64_MAX;
    return aOffset <= bLast && bOffset <= aLast;
}

}  // namespace

bool FileObject::lock(uint64_t offset, uint64_t length, bool exclusive, bool wait, DWORD* error) {
    std::unique_lock guard(locksLock_);
    for (const auto& held : locks_) {
        // A handle's own locks conflict with each other as another handle's would.
        if (overlaps(held.offset, held.length, offset, length) && (held.exclusive || exclusive)) {
            *error = ERROR_LOCK_VIOLATION;
            return false;
        }
    }
    if (length != 0) {
        struct flock range = osRange(offset, length, exclusive ? F_WRLCK : F_RDLCK);
        guard.unlock();  // a waiting lock must not stop this handle's unlocks
        int rc;
        while ((rc = ::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
        }
        if (rc != 0 && errno == EBADF) {
            // A descriptor open for one direction only takes the lock type it can hold: for a file
            // nobody may write (read-only), the exclusive lock has nothing to exclude.
            range.l_type = range.l_type == F_WRLCK ? F_RDLCK : F_WRLCK;
            while ((rc = ::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
            }
        }
        guard.lock();
        if (rc != 0) {
            *error = (errno == EAGAIN || errno == EACCES) ? ERROR_LOCK_VIOLATION : win32ErrorFromErrno(errno);
            return false;
        }
    }
    locks_.push_back(Range{offset, length, exclusive});
    return true;
}

bool FileObject::unlock(uint64_t offset, uint64_t length, DWORD* error) {
    std::lock_guard guard(locksLock_);
    for (auto it = locks_.begin(); it != locks_.end(); ++it) {
        if (it->offset != offset || it->length != length) continue;
        locks_.erase(it);
        if (length != 0) {
            struct flock range = osRange(offset, length, F_UNLCK);
            ::fcntl(fd_, F_OFD_SETLK, &range);
            // The system merges a description's ranges: give back what other held ranges still cover.
            for (const auto& held : locks_) {
                if (!overlaps(held.offset, held.length, offset, length)) continue;
                struct flock again = osRange(held.offset, held.length, held.exclusive ? F_WRLCK : F_RDLCK);
                if (::fcntl(fd_, F_OFD_SETLK, &again) != 0 && errno == EBADF) {
                    again.l_type = again.l_type == F_WRLCK ? F_RDLCK : F_WRLCK;
                    ::fcntl(fd_, F_OFD_SETLK, &again);
                }
            }
        }
        return true;
    }
    *error = ERROR_NOT_LOCKED;
    return false;
}

bool VolumeObject::deviceIoControl(DWORD code, LPVOID, DWORD, LPVOID, DWORD, LPDWORD bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    if (code != IOCTL_STORAGE_CHECK_VERIFY && code != IOCTL_STORAGE_CHECK_VERIFY2) {
        setLastErrorInternal(ERROR_INVALID_FUNCTION);
        return false;
    }
    DriveInfo drive;
    if (!findDrive(drive_, &drive)) {
        setLastErrorInternal(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    if (!drive.hasMedium) {
        setLastErrorInternal(ERROR_NOT_READY);
        return false;
    }
    return true;
}

DWORD win32ErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ELOOP:
            return ERROR_CANT_RESOLVE_FILENAME;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
            return ERROR_BUSY;
        case EAGAIN:
            return ERROR_LOCK_VIOLATION;
        case EFBIG:
            return ERROR_DISK_FULL;
        case EIO:
            return ERROR_GEN_FAILURE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

FILETIME fileTimeOf(const timespec& time) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
    int64_t ticks =
        (static_cast<int64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000LL + time.tv_nsec / 100;
    if (ticks < 0) ticks = 0;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

DWORD fileAttributesOf(const struct stat& st, std::string_view name, bool driveRoot) {
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
        if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (!driveRoot && !name.empty() && name[0] == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace hv::win32
