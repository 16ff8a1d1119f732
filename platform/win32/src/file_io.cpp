// Reading, writing, positioning and locking through file handles.
#include "file_object.h"

#include <win32/fileapi.h>
#include <win32/internal/last_error.h>

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <limits>

namespace hv::win32 {
namespace {

constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusEndOfFile = 0xC0000011u;

BOOL fail(DWORD error) {
    setLastErrorInternal(error);
    return FALSE;
}

std::shared_ptr<FileObject> fileOf(HANDLE handle) {
    auto file = lookupHandleAs<FileObject>(handle);
    if (!file) setLastErrorInternal(ERROR_INVALID_HANDLE);
    return file;
}

uint64_t offsetOf(const OVERLAPPED* overlapped) {
    return (static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
}

// Records the outcome in the OVERLAPPED record and sets its event, as a completed request does.
void complete(OVERLAPPED* overlapped, ULONG_PTR status, size_t bytes) {
    if (!overlapped) return;
    overlapped->Internal = status;
    overlapped->InternalHigh = bytes;
    // The low bit of the event handle only keeps completion ports away.
    if (auto event =
            reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR(1)))
        SetEvent(event);
}

// Transfers the whole count unless the end of the file or an error stops it.
template <class Op>
ssize_t transfer(Op op, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = op(done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? static_cast<ssize_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    if (bytesRead) *bytesRead = 0;
    auto object = fileOf(file);
    if (!object) return FALSE;
    if (!bytesRead && !overlapped) return fail(ERROR_INVALID_PARAMETER);
    if (object->isDirectory()) return fail(ERROR_INVALID_FUNCTION);
    if (!object->canRead()) return fail(ERROR_ACCESS_DENIED);
    if (!buffer && bytesToRead) return fail(ERROR_INVALID_USER_BUFFER);
    auto* bytes = static_cast<char*>(buffer);
    int fd = object->fd();
    ssize_t n;
    if (overlapped) {
        uint64_t offset = offsetOf(overlapped);
        if (offset > static_cast<uint64_t>(LLONG_MAX)) return fail(ERROR_INVALID_PARAMETER);
        n = transfer(
            [&](size_t done) {
                return ::pread(fd, bytes + done, bytesToRead - done, static_cast<off_t>(offset + done));
            },
            bytesToRead);
        if (n >= 0 && !object->isOverlapped()) ::lseek(fd, static_cast<off_t>(offset) + n, SEEK_SET);
        if (n == 0 && bytesToRead > 0) {
            // Reading at or past the end through an OVERLAPPED record reports the end of the file.
            complete(overlapped, kStatusEndOfFile, 0);
            return fail(ERROR_HANDLE_EOF);
        }
    } else {
        n = transfer([&](size_t done) { return ::read(fd, bytes + done, bytesToRead - done); }, bytesToRead);
    }
    if (n < 0) return fail(win32ErrorFromErrno(errno));
    if (bytesRead) *bytesRead = static_cast<DWORD>(n);
    complete(overlapped, kStatusSuccess, static_cast<size_t>(n));
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    auto object = fileOf(file);
    if (!object) return FALSE;
    if (!bytesWritten && !overlapped) return fail(ERROR_INVALID_PARAMETER);
    if (object->isDirectory()) return fail(ERROR_INVALID_FUNCTION);
    if (!object->canWrite()) return fail(ERROR_ACCESS_DENIED);
    if (!buffer && bytesToWrite) return fail(ERROR_INVALID_USER_BUFFER);
    auto* bytes = static_cast<const char*>(buffer);
    int fd = object->fd();
    ssize_t n;
    // An offset of all ones writes at the end, as does a handle opened only for appending.
    bool atEnd = object->appendOnly() ||
                 (overlapped && overlapped->Offset == 0xFFFFFFFFu && overlapped->OffsetHigh == 0xFFFFFFFFu);
    if (overlapped && !atEnd) {
        uint64_t offset = offsetOf(overlapped);
        if (offset > static_cast<uint64_t>(LLONG_MAX)) return fail(ERROR_INVALID_PARAMETER);
        n = transfer(
            [&](size_t done) {
                return ::pwrite(fd, bytes + done, bytesToWrite - done, static_cast<off_t>(offset + done));
            },
            bytesToWrite);
        if (n >= 0 && !object->isOverlapped()) ::lseek(fd, static_cast<off_t>(offset) + n, SEEK_SET);
    } else {
        if (atEnd && !object->appendOnly()) ::lseek(fd, 0, SEEK_END);
        n = transfer([&](size_t done) { return ::write(fd, bytes + done, bytesToWrite - done); },
                     bytesToWrite);
    }
    if (n < 0) return fail(win32ErrorFromErrno(errno));
    if (bytesWritten) *bytesWritten = static_cast<DWORD>(n);
    complete(overlapped, kStatusSuccess, static_cast<size_t>(n));
    if (static_cast<DWORD>(n) < bytesToWrite) return fail(ERROR_DISK_FULL);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = fileOf(file);
    if (!object) return FALSE;
    if (!object->canWrite()) return fail(ERROR_ACCESS_DENIED);
    if (::fsync(object->fd()) != 0) return fail(win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    auto object = fileOf(file);
    if (!object) return FALSE;
    if (!object->canWrite() || object->isDirectory()) return fail(ERROR_ACCESS_DENIED);
    off_t position = ::lseek(object->fd(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(object->fd(), position) != 0) return fail(win32ErrorFromErrno(errno));
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                      DWORD moveMethod) {
    auto object = fileOf(file);
    if (!object) return FALSE;
    if (object->isDirectory()) return fail(ERROR_INVALID_FUNCTION);
    int fd = object->fd();
    off_t base;
    switch (moveMethod) {
        case FILE_BEGIN:
            base = 0;
            break;
        case FILE_CURRENT:
            base = ::lseek(fd, 0, SEEK_CUR);
            break;
        case FILE_END: {
            struct stat st;
            base = ::fstat(fd, &st) == 0 ? st.st_size : -1;
            break;
        }
        default:
            return fail(ERROR_INVALID_PARAMETER);
    }
    if (base < 0) return fail(win32ErrorFromErrno(errno));
    // The base is never negative, so only a forward move can pass the largest position.
    if (distanceToMove.QuadPart > std::numeric_limits<LONGLONG>::max() - static_cast<LONGLONG>(base))
        return fail(ERROR_INVALID_PARAMETER);
    const LONGLONG target = static_cast<LONGLONG>(base) + distanceToMove.QuadPart;
    if (target < 0) return fail(ERROR_NEGATIVE_SEEK);
    if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return fail(win32ErrorFromErrno(errno));
    if (newFilePointer) newFilePointer->QuadPart = target;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    LARGE_INTEGER distance;
    // Without a high part the distance is a signed 32-bit value.
    distance.QuadPart =
        distanceToMoveHigh
            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceToMoveHigh)) << 32) |
                                    static_cast<DWORD>(distanceToMove))
            : static_cast<LONGLONG>(distanceToMove);
    LARGE_INTEGER position;
    if (!SetFilePointerEx(file, distance, &position, moveMethod)) return INVALID_SET_FILE_POINTER;
    if (distanceToMoveHigh) *distanceToMoveHigh = position.HighPart;
    // INVALID_SET_FILE_POINTER can be a valid low part: callers then look at the last error.
    setLastErrorInternal(ERROR_SUCCESS);
    return position.LowPart;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
    auto object = fileOf(file);
    if (!object) return FALSE;
    if (!fileSize) return fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (::fstat(object->fd(), &st) != 0) return fail(win32ErrorFromErrno(errno));
    fileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size.HighPart);
    setLastErrorInternal(ERROR_SUCCESS);
    return size.LowPart;
}

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                LPOVERLAPPED overlapped) {
    auto object = fileOf(file);
    if (!object) return FALSE;
    if (reserved || !overlapped) return fail(ERROR_INVALID_PARAMETER);
    if (!object->canRead() && !object->canWrite()) return fail(ERROR_ACCESS_DENIED);
    uint64_t length = (static_cast<uint64_t>(bytesHigh) << 32) | bytesLow;
    DWORD error = ERROR_SUCCESS;
    if (!object->lock(offsetOf(overlapped), length, flags & LOCKFILE_EXCLUSIVE_LOCK,
                      !(flags & LOCKFILE_FAIL_IMMEDIATELY), &error))
        return fail(error);
    complete(overlapped, kStatusSuccess, 0);
    return TRUE;
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
    auto object = fileOf(file);
    if (!object) return FALSE;
    if (reserved || !overlapped) return fail(ERROR_INVALID_PARAMETER);
    uint64_t length = (static_cast<uint64_t>(bytesHigh) << 32) | bytesLow;
    DWORD error = ERROR_SUCCESS;
    if (!object->unlock(offsetOf(overlapped), length, &error)) return fail(error);
    return TRUE;
}
}
