// The device's registry keys and the framework's registry calls on them.
#include <wdf/internal/fx_device.h>
#include <wdf/internal/registry_backend.h>

#include <string>

namespace hv::wdf {
namespace {

// Audio devices are of the media class.
constexpr char16_t kMediaClass[] = u"{4d36e96c-e325-11ce-bfc1-08002be10318}";
constexpr char16_t kClassRoot[] = u"SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char16_t kEnumRoot[] = u"SYSTEM\\CurrentControlSet\\Enum\\";
// A class's instance keys are named by four decimal digits, "0000" to "9999".
constexpr std::size_t kInstanceKeyDigits = 4;
constexpr int kInstanceKeys = 10000;

class FxKey final : public FxObject {
public:
    FxKey(FxObject* parent, std::unique_ptr<registry::Key> key)
        : FxObject(ObjectType::Key, parent), key_(std::move(key)) {}
    registry::Key& key() { return *key_; }

private:
    std::unique_ptr<registry::Key> key_;
};

// The name of a class's instance key, index in [0, kInstanceKeys).
std::u16string instanceKeyName(int index) {
    const std::string digits = std::to_string(index);
    std::u16string name(kInstanceKeyDigits - digits.size(), u'0');
    name.append(digits.begin(), digits.end());
    return name;
}

std::u16string nameOf(PCUNICODE_STRING name) {
    if (!name || !name->Buffer) return {};
    return std::u16string(name->Buffer, name->Length / 2);
}

FxKey* keyOf(WDFKEY key, const char* caller) {
    requireIrqlAtMost(PASSIVE_LEVEL, caller);
    return fromHandle<FxKey>(key, ObjectType::Key, caller);
}

}  // namespace

namespace registry {

std::u16string driverKeyPath(std::u16string_view instanceId) {
    std::u16string enumPath = std::u16string(kEnumRoot) + std::u16string(instanceId);
    NTSTATUS status;
    auto enumKey = openMachineKey(enumPath, true, &status);
    if (!enumKey) return {};
    Value driver;
    if (NT_SUCCESS(enumKey->query(u"Driver", &driver)) && driver.type == REG_SZ && driver.data.size() >= 2) {
        std::u16string text(reinterpret_cast<const char16_t*>(driver.data.data()), driver.data.size() / 2);
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        if (!text.empty()) return std::u16string(kClassRoot) + text;
    }
    // First use of this instance: the next free instance key of the class.
    for (int index = 0; index < kInstanceKeys; ++index) {
        std::u16string relative = std::u16string(kMediaClass) + u"\\" + instanceKeyName(index);
        std::u16string path = std::u16string(kClassRoot) + relative;
        if (machineKeyExists(path)) continue;
        if (!openMachineKey(path, true, &status)) return {};
        std::u16string stored = relative + u'\0';
        enumKey->set(u"Driver", REG_SZ, stored.data(), stored.size() * 2);
        return path;
    }
    return {};
}

std::u16string deviceKeyPath(std::u16string_view instanceId) {
    return std::u16string(kEnumRoot) + std::u16string(instanceId) + u"\\Device Parameters";
}

}  // namespace registry

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

NTSTATUS WdfDeviceOpenRegistryKey(WDFDEVICE device, ULONG deviceInstanceKeyType, ACCESS_MASK,
                                  PWDF_OBJECT_ATTRIBUTES keyAttributes, WDFKEY* key) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceOpenRegistryKey");
    FxDevice* fxDevice = fromHandle<FxDevice>(device, ObjectType::Device, "WdfDeviceOpenRegistryKey");
    if (!key) return STATUS_INVALID_PARAMETER;
    *key = nullptr;
    if (fxDevice->instanceId().empty()) return STATUS_INVALID_DEVICE_STATE;
    std::u16string path;
    // Kernel-mode handles are not checked against the access mask, so any mask serves.
    switch (deviceInstanceKeyType & ~PLUGPLAY_REGKEY_CURRENT_HWPROFILE) {
        case PLUGPLAY_REGKEY_DRIVER:
            path = registry::driverKeyPath(fxDevice->instanceId());
            break;
        case PLUGPLAY_REGKEY_DEVICE:
            path = registry::deviceKeyPath(fxDevice->instanceId());
            break;
        default:
            return STATUS_INVALID_PARAMETER;
    }
    if (path.empty()) return STATUS_UNSUCCESSFUL;
    NTSTATUS status;
    auto backendKey = registry::openMachineKey(path, true, &status);
    if (!backendKey) return status;
    FxObject* parent = keyAttributes && keyAttributes->ParentObject
                           ? objectFromHandle(keyAttributes->ParentObject, "WdfDeviceOpenRegistryKey")
                           : fxDevice;
    auto* object = new FxKey(parent, std::move(backendKey));
    status = object->finishCreate(keyAttributes);
    if (!NT_SUCCESS(status)) return status;
    *key = object->handleAs<WDFKEY>();
    return STATUS_SUCCESS;
}

void WdfRegistryClose(WDFKEY key) {
    FxKey* object = keyOf(key, "WdfRegistryClose");
    object->deleteObject();
}

NTSTATUS WdfRegistryQueryULong(WDFKEY key, PCUNICODE_STRING valueName, PULONG value) {
    FxKey* object = keyOf(key, "WdfRegistryQueryULong");
    if (!valueName || !value) return STATUS_INVALID_PARAMETER;
    registry::Value stored;
    NTSTATUS status = object->key().query(nameOf(valueName), &stored);
    if (!NT_SUCCESS(status)) return status;
    if (stored.type != REG_DWORD || stored.data.size() != sizeof(ULONG)) return STATUS_OBJECT_TYPE_MISMATCH;
    std::memcpy(value, stored.data.data(), sizeof(ULONG));
    return STATUS_SUCCESS;
}

NTSTATUS WdfRegistryAssignULong(WDFKEY key, PCUNICODE_STRING valueName, ULONG value) {
    FxKey* object = keyOf(key, "WdfRegistryAssignULong");
    if (!valueName) return STATUS_INVALID_PARAMETER;
    return object->key().set(nameOf(valueName), REG_DWORD, &value, sizeof value);
}

NTSTATUS WdfRegistryQueryValue(WDFKEY key, PCUNICODE_STRING valueName, ULONG valueLength, PVOID value,
                               PULONG valueLengthQueried, PULONG valueType) {
    FxKey* object = keyOf(key, "WdfRegistryQueryValue");
    if (!valueName) return STATUS_INVALID_PARAMETER;
    registry::Value stored;
    NTSTATUS status = object->key().query(nameOf(valueName), &stored);
    if (!NT_SUCCESS(status)) return status;
    if (valueLengthQueried) *valueLengthQueried = static_cast<ULONG>(stored.data.size());
    if (valueType) *valueType = stored.type;
    if (!value || valueLength == 0) return STATUS_BUFFER_OVERFLOW;
    if (valueLength < stored.data.size()) return STATUS_BUFFER_OVERFLOW;
    std::memcpy(value, stored.data.data(), stored.data.size());
    return STATUS_SUCCESS;
}

NTSTATUS WdfRegistryAssignValue(WDFKEY key, PCUNICODE_STRING valueName, ULONG valueType, ULONG valueLength,
                                PVOID value) {
    FxKey* object = keyOf(key, "WdfRegistryAssignValue");
    if (!valueName || (valueLength && !value)) return STATUS_INVALID_PARAMETER;
    return object->key().set(nameOf(valueName), valueType, value, valueLength);
}

NTSTATUS WdfRegistryRemoveValue(WDFKEY key, PCUNICODE_STRING valueName) {
    FxKey* object = keyOf(key, "WdfRegistryRemoveValue");
    if (!valueName) return STATUS_INVALID_PARAMETER;
    return object->key().remove(nameOf(valueName));
}

}  // extern "C"
