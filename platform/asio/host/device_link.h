// A host's own line to the audio interface beside the ASIO driver: the kernel driver's status
// (its underrun counter above all) and the buffer configuration, which only the device's settings
// decide. Opened on the first present interface of GUID_DEVINTERFACE_HVAUDIO, and from then on
// that device's alone (its interface path names the device by its serial number, the same when it
// is plugged in again).
#pragma once

#include <hvaudio_protocol.h>

#include <win32/wintypes.h>

#include <optional>
#include <string>

class DeviceLink {
public:
    DeviceLink();
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    bool isOpen() const;
    // Whether the device opened first is plugged in now.
    bool present() const;
    // Closes the handle and opens that device afresh (plugged in again, say); false when it is not
    // present or cannot be opened.
    bool reopen();
    std::optional<DeviceStatus> status();
    std::optional<BufferConfig> bufferConfig();
    // A custom process buffer of `bufferSize` samples and a USB buffer of `usbBufferMs` ms.
    bool setBufferConfig(std::uint32_t bufferSize, std::uint32_t usbBufferMs);
    bool setBufferConfig(const BufferConfig& config);

private:
    bool send(std::uint32_t code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
              DWORD* returned);

    HANDLE handle_;
    std::u16string path_;  // of the device opened first; empty when there was none
};
