#include "device_link.h"

#include <velmo_ids.h>

#include <win32/setupapi.h>
#include <win32/windows.h>

#include <vector>

namespace {

// The paths of the device interfaces present now, in the order the system lists them.
std::vector<std::u16string> presentInterfaces() {
    GUID guid{velmo::kInterfaceGuid.data1, velmo::kInterfaceGuid.data2, velmo::kInterfaceGuid.data3, {}};
    for (int i = 0; i < 8; ++i) guid.Data4[i] = velmo::kInterfaceGuid.data4[i];
    std::vector<std::u16string> paths;
    HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data); ++index) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        if (size == 0) continue;
        std::vector<char16_t> storage(size / sizeof(char16_t) + 2, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
            paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

HANDLE openInterface(const std::u16string& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

DeviceLink::DeviceLink() : handle_(INVALID_HANDLE_VALUE) {
    for (const std::u16string& path : presentInterfaces()) {
        handle_ = openInterface(path);
        if (handle_ == INVALID_HANDLE_VALUE) continue;
        path_ = path;
        break;
    }
}

DeviceLink::~DeviceLink() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool DeviceLink::isOpen() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

bool DeviceLink::present() const {
    if (path_.empty()) return false;
    for (const std::u16string& path : presentInterfaces())
        if (CompareStringOrdinal(path.c_str(), -1, path_.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    return false;
}

bool DeviceLink::reopen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = present() ? openInterface(path_) : INVALID_HANDLE_VALUE;
    return isOpen();
}

bool DeviceLink::send(std::uint32_t code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                      DWORD* returned) {
    if (!isOpen()) return false;
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(handle_, code, const_cast<void*>(input), inputSize, output, outputSize,
                                    &bytes, nullptr);
    if (returned) *returned = bytes;
    return ok != FALSE;
}

std::optional<DeviceStatus> DeviceLink::status() {
    DeviceStatus status{};
    DWORD returned = 0;
    if (!send(IOCTL_HVAUDIO_GET_STATUS, nullptr, 0, &status, sizeof status, &returned) ||
        returned < sizeof status)
        return std::nullopt;
    return status;
}

std::optional<BufferConfig> DeviceLink::bufferConfig() {
    BufferConfig config{};
    DWORD returned = 0;
    if (!send(IOCTL_HVAUDIO_GET_BUFFER_CONFIG, nullptr, 0, &config, sizeof config, &returned) ||
        returned != sizeof config)
        return std::nullopt;
    return config;
}

bool DeviceLink::setBufferConfig(std::uint32_t bufferSize, std::uint32_t usbBufferMs) {
    return setBufferConfig(BufferConfig{kCustomBufferPreset, bufferSize, usbBufferMs});
}

bool DeviceLink::setBufferConfig(const BufferConfig& config) {
    return send(IOCTL_HVAUDIO_SET_BUFFER_CONFIG, &config, sizeof config, nullptr, 0, nullptr);
}
