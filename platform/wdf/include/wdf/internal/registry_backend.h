// Where the framework's registry calls (WdfDeviceOpenRegistryKey, WdfRegistry*) keep their keys:
// machine keys by path (below HKEY_LOCAL_MACHINE, backslash-separated, matched without case). One
// small seam, so the store behind it can be the machine's registry hives.
#pragma once

#include <wdf/kernel_types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv::wdf::registry {

struct Value {
    ULONG type = 0;
    std::vector<std::uint8_t> data;
};

class Key {
public:
    virtual ~Key() = default;
    // STATUS_OBJECT_NAME_NOT_FOUND when the value does not exist.
    virtual NTSTATUS query(std::u16string_view name, Value* value) = 0;
    virtual NTSTATUS set(std::u16string_view name, ULONG type, const void* data, std::size_t size) = 0;
    virtual NTSTATUS remove(std::u16string_view name) = 0;
};

// Opens (with create, creates) a key below HKEY_LOCAL_MACHINE; null with the status on failure.
std::unique_ptr<Key> openMachineKey(std::u16string_view path, bool create, NTSTATUS* status);
bool machineKeyExists(std::u16string_view path);

// The driver key of a device instance ("SYSTEM\CurrentControlSet\Control\Class\{class}\NNNN"),
// assigned on first use and remembered under the instance's Enum key.
std::u16string driverKeyPath(std::u16string_view instanceId);
// The hardware key of a device instance ("SYSTEM\CurrentControlSet\Enum\<instance>\Device Parameters").
std::u16string deviceKeyPath(std::u16string_view instanceId);

}  // namespace hv::wdf::registry
