// Opening a device interface, DeviceIoControl, overlapped results and cancellation.
#include "device_io_internal.h"
#include "overlapped_completions.h"

#include <win32/fileapi.h>
#include <win32/internal/device_io.h>
#include <win32/internal/io_control.h>
#include <win32/internal/last_error.h>
#include <win32/internal/ntstatus_error.h>
#include <win32/internal/open_paths.h>
#include <win32/ioapiset.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>

namespace hv::win32 {

namespace {

char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// The name beyond a published interface's path, when the path names that interface (without case).
bool matchInterface(std::u16string_view path, std::u16string_view published, std::u16string* rest) {
    if (path.size() < published.size() || published.size() < 4) return false;
    for (std::size_t i = 4; i < published.size(); ++i)
        if (fold(path[i]) != fold(published[i])) return false;
    std::u16string_view tail = path.substr(published.size());
    if (!tail.empty() && tail[0] != u'\\') return false;
    *rest = std::u16string(tail);
    return true;
}

// The connection, or -1 with errno set.
int connectTo(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

BOOL fail(DWORD error) {
    setLastErrorInternal(error);
    return FALSE;
}

std::shared_ptr<DeviceHandle> deviceOf(HANDLE handle) {
    auto object = lookupHandle(handle);
    if (!object) return nullptr;
    auto device = std::dynamic_pointer_cast<DeviceHandle>(object);
    if (!device) setLastErrorInternal(ERROR_INVALID_HANDLE);
    return device;
}

// The result of a finished request as GetOverlappedResult gives it.
BOOL finishedResult(OVERLAPPED* overlapped, LPDWORD bytes) {
    auto status = static_cast<std::int32_t>(static_cast<std::uint32_t>(overlapped->Internal));
    if (bytes) *bytes = static_cast<DWORD>(overlapped->InternalHigh);
    if (status >= 0) return TRUE;
    return fail(win32ErrorFromNtStatus(status));
}

}  // namespace

HANDLE openDeviceInterface(std::u16string_view path, DWORD, DWORD flagsAndAttributes) {
    for (const PublishedInterface& entry : publishedInterfaces()) {
        std::u16string rest;
        if (!matchInterface(path, entry.path, &rest)) continue;
        int fd = connectTo(entry.socketPath);
        if (fd < 0 && errno == EAGAIN) {
            // The host has not taken up the connections waiting on the interface: no room for more.
            setLastErrorInternal(ERROR_BUSY);
            return INVALID_HANDLE_VALUE;
        }
        if (fd < 0) break;  // withdrawn while we looked
        auto device = std::make_shared<DeviceHandle>(fd, entry.socketPath,
                                                     (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0);
        DWORD error;
        std::int32_t status = device->open(rest, &error);
        if (error != ERROR_SUCCESS) {
            setLastErrorInternal(error);
            return INVALID_HANDLE_VALUE;
        }
        if (status < 0) {
            setLastErrorInternal(win32ErrorFromNtStatus(status));
            return INVALID_HANDLE_VALUE;
        }
        DeviceIoThread::instance().add(device);
        HANDLE handle = insertHandle(device);
        return handle ? handle : INVALID_HANDLE_VALUE;
    }
    setLastErrorInternal(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    // Handles that answer in this process (volumes) complete at once.
    if (auto local = lookupHandleAs<LocalIoControl>(device)) {
        if (!overlapped && !bytesReturned) return fail(ERROR_INVALID_PARAMETER);
        DWORD returned = 0;
        bool ok = local->deviceIoControl(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                                         &returned);
        DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (bytesReturned) *bytesReturned = returned;
        if (overlapped) {
            // The status GetOverlappedResult turns back into the same error.
            overlapped->Internal = ok ? 0 : error == ERROR_NOT_READY ? 0xC00000A3u : 0xC0000010u;
            overlapped->InternalHigh = returned;
            if (auto event =
                    reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR(1)))
                SetEvent(event);
        }
        return ok ? TRUE : fail(error);
    }
    auto handle = deviceOf(device);
    if (!handle) return FALSE;
    if ((inBufferSize && !inBuffer) || (outBufferSize && !outBuffer)) return fail(ERROR_NOACCESS);
    if (!overlapped && !bytesReturned) return fail(ERROR_INVALID_PARAMETER);
    if (inBufferSize > wire::kMaxBufferLength || outBufferSize > wire::kMaxBufferLength)
        return fail(ERROR_NO_SYSTEM_RESOURCES);
    auto pending = std::make_shared<DeviceHandle::Pending>();
    pending->thread = GetCurrentThreadId();
    pending->output = outBuffer;
    pending->outputSize = outBufferSize;
    if (overlapped) {
        pending->overlapped = overlapped;
        // The low bit of the event handle only keeps completion ports away; it is not part of it.
        pending->event =
            reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR(1));
        overlapped->InternalHigh = 0;
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(kStatusPending, std::memory_order_release);
        if (pending->event) ResetEvent(pending->event);
    }
    if (bytesReturned) *bytesReturned = 0;
    DWORD error;
    // A synchronous caller reads its reply itself unless another thread reads the connection.
    const bool readsReply = !overlapped && handle->takeReading();
    if (!handle->issue(pending, ioControlCode, inBuffer, inBufferSize, &error)) {
        if (readsReply) handle->giveBackReading();
        if (overlapped) std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(0, std::memory_order_release);
        return fail(error);
    }
    if (overlapped) return fail(ERROR_IO_PENDING);
    if (readsReply) handle->readUntilDone(*pending);
    pending->done.wait(0, std::memory_order_acquire);
    std::int32_t status = pending->status;
    // Success and warnings report the bytes; errors report none.
    if (status >= 0 || (static_cast<std::uint32_t>(status) >> 30) == 2)
        *bytesReturned = static_cast<DWORD>(pending->information);
    if (status >= 0) return TRUE;
    return fail(win32ErrorFromNtStatus(status));
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD numberOfBytesTransferred, BOOL wait) {
    if (!overlapped) return fail(ERROR_INVALID_PARAMETER);
    // A status that is there is final: its completion set the event before it published it.
    if (std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire) == kStatusPending) {
        if (!wait) return fail(ERROR_IO_INCOMPLETE);
        OverlappedCompletions& completions = OverlappedCompletions::instance();
        completions.awaiting(overlapped);
        auto event =
            reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR(1));
        // Windows waits on the record's event (or the file's).
        if (event)
            WaitForSingleObject(event, INFINITE);
        else if (file)
            WaitForSingleObject(file, INFINITE);
        // A set that came from elsewhere than the completion does not end the request.
        completions.await(overlapped, INFINITE);
    }
    return finishedResult(overlapped, numberOfBytesTransferred);
}

BOOL GetOverlappedResultEx(HANDLE, LPOVERLAPPED overlapped, LPDWORD numberOfBytesTransferred,
                           DWORD milliseconds, BOOL) {
    if (!overlapped) return fail(ERROR_INVALID_PARAMETER);
    if (std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire) == kStatusPending) {
        if (milliseconds == 0) return fail(ERROR_IO_INCOMPLETE);
        OverlappedCompletions& completions = OverlappedCompletions::instance();
        completions.awaiting(overlapped);
        if (!completions.await(overlapped, milliseconds)) return fail(WAIT_TIMEOUT);
        // As when the wait is on the event: an auto-reset event is taken.
        if (auto event =
                reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(overlapped->hEvent) & ~ULONG_PTR(1)))
            WaitForSingleObject(event, 0);
    }
    return finishedResult(overlapped, numberOfBytesTransferred);
}

BOOL CancelIo(HANDLE file) {
    auto handle = deviceOf(file);
    if (!handle) return FALSE;
    DWORD thread = GetCurrentThreadId();
    handle->cancel(&thread, nullptr);
    return TRUE;
}

BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
    auto handle = deviceOf(file);
    if (!handle) return FALSE;
    if (handle->cancel(nullptr, overlapped) == 0) return fail(ERROR_NOT_FOUND);
    return TRUE;
}

}  // extern "C"
