// The Windows side of USBDevice: the file handle, the per-thread overlapped records and the
// request routine. The kinds derive their own sides from it.
#pragma once

#include <hwa/detail/overlapped_pool.h>
#include <hwa/usb_device.h>

#include <win32/windows.h>

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>

namespace HV::HWA2 {

class USBDevice::OSImpl {
public:
    explicit OSImpl(USBDevice& owner);
    virtual ~OSImpl();
    OSImpl(const OSImpl&) = delete;
    OSImpl& operator=(const OSImpl&) = delete;

    virtual bool open(const std::u16string& path);
    virtual void close();
    virtual bool identify(USBDeviceInfo& info);
    virtual bool driverVersion(std::uint32_t& version);

    std::uint32_t deviceIoControl(std::uint32_t code, const void* input, std::uint32_t inputSize,
                                  void* output, std::uint32_t outputSize, std::uint32_t* bytesReturned,
                                  std::uint32_t timeoutMs, const HANDLE* abortEvent);

protected:
    USBDevice& owner() { return owner_; }

    // Runs `use` with the handle (null when closed) while a close waits for it to finish.
    template <class Use>
    auto withHandle(Use use) {
        std::shared_lock hold(handleLock_);
        return use(handle_);
    }

private:
    // Puts `handle` in place of the current one (closed), once the requests using it are done.
    void replaceHandle(HANDLE handle);

    USBDevice& owner_;
    HANDLE handle_ = nullptr;
    DETAIL::OverlappedPool pool_;
    std::atomic<std::uint32_t> driverVersion_{0};
    // Requests hold it shared for their whole run; open and close hold it exclusively to change
    // the handle. While `changing_` is raised new requests are refused and those in flight are
    // cancelled, so a change never waits out a request's time-out.
    std::shared_mutex handleLock_;
    std::atomic<int> changing_{0};
};

}  // namespace HV::HWA2
