// A host's own line to the audio interface beside the ASIO driver: the kernel driver's status
// (its underrun counter above all) and the buffer configuration, which only the device's settings
// decide. Opened on the first present interface of GUID_DEVINTERFACE_HVAUDIO.
#pragma once

#include <hvaudio_protocol.h>

#include <win32/wintypes.h>

#include <optional>

class DeviceLink {
public:
    DeviceLink();
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    bool isOpen() const;
    // Closes the handle and opens the first interface present now (a device plugged in again).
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
};
