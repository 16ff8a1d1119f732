#include "usb_device_os_impl.h"

#include <hwa/detail/descriptor_requests.h>

#include <hvaudio_protocol.h>

#include <gp/log.h>

#include <mutex>
#include <string>

namespace HV::HWA2 {

namespace {

constexpr char kLogChannel[] = "HWA.USBDevice";
// The second slot of a thread's record carries the requests; only it has an event.
constexpr std::uint32_t kPoolFlags = DETAIL::OverlappedRecord::kSecondSlotEvent;
constexpr int kRequestSlot = 1;

void logNumber(const char* before, std::uint32_t number, const char* after) {
    if (!GP::logChannelEnabled(kLogChannel)) return;
    const std::string text = before + std::to_string(number) + after;
    const std::u16string wide(text.begin(), text.end());
    GP::log(kLogChannel, wide.c_str(), wide.size());
}

// Whether the request on the record has ended (its status is there).
bool ended(HANDLE handle, OVERLAPPED* overlapped) {
    DWORD transferred = 0;
    return GetOverlappedResult(handle, overlapped, &transferred, FALSE) ||
           GetLastError() != ERROR_IO_INCOMPLETE;
}

// Waits up to `timeout` for the request on the slot to end, or for the abort event. A set of the
// event with the request not ended is not its completion, whose status is there by the time its
// set can be taken: the request is still in flight, so the event is reset and waited on again. A
// completion whose set the reset took is seen by the look that follows it.
DWORD awaitRequest(HANDLE handle, DETAIL::OverlappedRecord::Slot& slot, const HANDLE* abortEvent,
                   DWORD timeout) {
    const ULONGLONG deadline = GetTickCount64() + timeout;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        DWORD wait;
        if (abortEvent != nullptr) {
            const HANDLE events[2] = {slot.event, *abortEvent};
            wait = WaitForMultipleObjects(2, events, FALSE, left);
        } else {
            wait = WaitForSingleObject(slot.event, left);
        }
        if (wait != WAIT_OBJECT_0 || ended(handle, &slot.overlapped)) return wait;
        ResetEvent(slot.event);
        if (ended(handle, &slot.overlapped)) return WAIT_OBJECT_0;
    }
}

}  // namespace

USBDevice::OSImpl::OSImpl(USBDevice& owner) : owner_(owner), pool_(kPoolFlags) {}

USBDevice::OSImpl::~OSImpl() {
    close();
}

bool USBDevice::OSImpl::open(const std::u16string& path) {
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    replaceHandle(handle);
    return true;
}

void USBDevice::OSImpl::close() {
    replaceHandle(nullptr);
}

void USBDevice::OSImpl::replaceHandle(HANDLE handle) {
    // New requests are refused from here on, and those in flight end now (as the handle's cleanup
    // would end them) instead of at their time-out; a request issued meanwhile sees the flag and
    // cancels itself. So the exclusive hold below never waits long, however busy the handle is.
    changing_.fetch_add(1);
    withHandle([](HANDLE current) {
        if (current != nullptr) CancelIoEx(current, nullptr);
        return 0;
    });
    HANDLE previous;
    {
        std::unique_lock hold(handleLock_);
        previous = handle_;
        handle_ = handle;
    }
    changing_.fetch_sub(1);
    if (previous != nullptr) CloseHandle(previous);
}

bool USBDevice::OSImpl::identify(USBDeviceInfo& info) {
    const bool read =
        withHandle([&](HANDLE handle) { return DETAIL::readDescriptorInfo(handle, info, true); });
    if (read) return true;
    if (owner_.kind() != USBDevice::kKindUSB) return false;
    return DETAIL::identifyFromPath(owner_.path(), info);
}

bool USBDevice::OSImpl::driverVersion(std::uint32_t& version) {
    std::uint32_t cached = driverVersion_.load(std::memory_order_acquire);
    if (cached == 0) {
        DriverVersionReply reply{};
        DWORD returned = 0;
        const bool ok = withHandle([&](HANDLE handle) {
            return DeviceIoControl(handle, IOCTL_HVUSB_GET_DRIVER_VERSION, nullptr, 0, &reply, sizeof reply,
                                   &returned, nullptr) != FALSE;
        });
        if (!ok || returned < sizeof reply) return false;
        cached = std::uint32_t(reply.major) << 24 | std::uint32_t(reply.minor) << 16 | reply.patch << 8;
        driverVersion_.store(cached, std::memory_order_release);
    }
    version = cached;
    return true;
}

std::uint32_t USBDevice::OSImpl::deviceIoControl(std::uint32_t code, const void* input,
                                                 std::uint32_t inputSize, void* output,
                                                 std::uint32_t outputSize, std::uint32_t* bytesReturned,
                                                 std::uint32_t timeoutMs, const HANDLE* abortEvent) {
    const DWORD timeout = timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs;
    DETAIL::OverlappedRecord* record = pool_.get(GetCurrentThreadId());
    if (record == nullptr) return ERROR_NOT_READY;
    DETAIL::OverlappedRecord::Slot& slot = record->slots[kRequestSlot];
    if (changing_.load() != 0) return ERROR_INVALID_HANDLE;
    std::shared_lock hold(handleLock_);
    if (changing_.load() != 0) return ERROR_INVALID_HANDLE;
    HANDLE handle = handle_;
    if (!ResetEvent(slot.event)) return GetLastError();
    if (DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, output, outputSize,
                        reinterpret_cast<LPDWORD>(bytesReturned), &slot.overlapped))
        return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return error;
    if (changing_.load() != 0) CancelIoEx(handle, &slot.overlapped);

    const DWORD wait = awaitRequest(handle, slot, abortEvent, timeout);
    DWORD local = 0;
    LPDWORD transferred = bytesReturned != nullptr ? reinterpret_cast<LPDWORD>(bytesReturned) : &local;
    if (wait == WAIT_OBJECT_0) {
        return GetOverlappedResult(handle, &slot.overlapped, transferred, FALSE) ? ERROR_SUCCESS
                                                                                 : GetLastError();
    }
    std::uint32_t result;
    if (abortEvent != nullptr && wait == WAIT_OBJECT_0 + 1) {
        result = ERROR_CANCELLED;
    } else {
        result = wait;
        logNumber("deviceIoControl timed out after ", timeout, " ms)");
    }
    if (!CancelIo(handle))
        logNumber("CancelIo (deviceIoControl) failed (GetLastError() == ", GetLastError(), "L)");
    // The cancelled request must finish before the caller's buffers and this thread's record
    // may be used again. One that the cancellation came too late for has done its work, and its
    // reply stands: a request that reads and clears (a notification code) would otherwise lose
    // what it read, and a setting that was made would be reported as not made.
    if (GetOverlappedResult(handle, &slot.overlapped, transferred, TRUE)) return ERROR_SUCCESS;
    if (bytesReturned != nullptr) *bytesReturned = 0;
    return result;
}

}  // namespace HV::HWA2
