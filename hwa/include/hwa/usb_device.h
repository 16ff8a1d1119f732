// The handle on one opened device interface: opens the interface path for overlapped I/O, learns
// the device's identity, and carries every control request of the user-mode programs through one
// overlapped routine with a per-thread overlapped record and a time-out.
//
// Requests may come from several threads at once; opening and closing may run while they do: a
// close cancels the requests in flight and waits for them to leave before the handle goes.
#pragma once

#include <hwa/usb_device_info.h>

#include <win32/wintypes.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace HV::HWA2 {

class USBDevice {
public:
    class OSImpl;

    enum eKind : std::int32_t { kKindUSB = 0, kKindFX2 = 1, kKindHID = 2, kKindXMOS = 3 };

    // The time-out of a request given time-out 0.
    static constexpr std::uint32_t kDefaultTimeoutMs = 500;

    USBDevice();
    virtual ~USBDevice();
    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;

    // Opens the interface path and reads the device's identity; false leaves the object closed,
    // with the reason in the thread's last error.
    bool open(const std::u16string& path);
    // Harmless when closed.
    void close();

    // Sends a control request and waits for it: up to timeoutMs (0: kDefaultTimeoutMs), or until
    // the abort event (when given) is set. Returns a Win32 error code, 0 on success; after a
    // time-out (WAIT_TIMEOUT) or an abort (ERROR_CANCELLED) the request has been cancelled and has
    // finished, so nothing is written into the buffers after the call returns. A request that
    // completed all the same before the cancellation reached it reports its success and reply.
    std::uint32_t deviceIoControl(std::uint32_t code, const void* input, std::uint32_t inputSize,
                                  void* output, std::uint32_t outputSize, std::uint32_t* bytesReturned,
                                  std::uint32_t timeoutMs, const HANDLE* abortEvent);

    // The kernel driver's version as "major.minor.patch".
    bool driverVersionString(std::u16string& text);

    // One-byte vendor requests to the device: wValue 0 and one byte in, or the byte in wValue and
    // no data out.
    bool vendorRequestIn(std::uint8_t bRequest, std::uint16_t wIndex, std::uint8_t& value);
    bool vendorRequestOut(std::uint8_t bRequest, std::uint16_t wIndex, std::uint8_t value);

    bool isOpen() const { return open_.load(std::memory_order_acquire); }
    std::int32_t kind() const { return kind_; }
    // The path last opened; empty when closed.
    const std::u16string& path() const { return path_; }
    const USBDeviceInfo& info() const { return info_; }

protected:
    // For the kinds: the most derived class gives its kind and then its Windows side.
    explicit USBDevice(std::int32_t kind);
    void setOSImpl(std::unique_ptr<OSImpl> impl);
    const OSImpl* osImpl() const { return osImpl_.get(); }

    // Called after every successful open.
    virtual void onOpened() {}

private:
    std::unique_ptr<OSImpl> osImpl_;
    std::atomic<bool> open_{false};
    std::int32_t kind_;
    std::u16string path_;
    USBDeviceInfo info_;
};

}  // namespace HV::HWA2
