// The paths of the device interfaces of one class that are present now, as a user-mode program
// finds them through SetupAPI.
#pragma once

#include <win32/setupapi.h>
#include <win32/windows.h>

#include <string>
#include <vector>

namespace hv::test {

inline std::vector<std::u16string> deviceInterfacePaths(const GUID& interfaceClass) {
    std::vector<std::u16string> paths;
    HDEVINFO set =
        SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &data)) break;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::string storage(size, '\0');
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
            paths.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// The first interface of the class; empty when none is present.
inline std::u16string firstDeviceInterface(const GUID& interfaceClass) {
    auto paths = deviceInterfacePaths(interfaceClass);
    return paths.empty() ? std::u16string() : paths.front();
}

}  // namespace hv::test
