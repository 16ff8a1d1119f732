// The framework's machine keys are keys of the machine's registry (HKEY_LOCAL_MACHINE in the hive
// files of the Win32 stand-in), so a driver's settings are seen by every process of the machine
// and written with the registry's atomic, locked writes.
#include <wdf/internal/registry_backend.h>
#include <wdf/ntstatus.h>

#include <win32/internal/machine_registry.h>

namespace hv::wdf::registry {
namespace {

namespace machine = hv::win32::machine_registry;

constexpr NTSTATUS kStatusRegistryCorrupt = static_cast<NTSTATUS>(0xC000014C);

NTSTATUS statusOf(machine::Result result) {
    switch (result) {
        case machine::Result::Ok:
            return STATUS_SUCCESS;
        case machine::Result::NotFound:
            return STATUS_OBJECT_NAME_NOT_FOUND;
        case machine::Result::AccessDenied:
            return STATUS_ACCESS_DENIED;
        case machine::Result::Corrupt:
            return kStatusRegistryCorrupt;
        case machine::Result::NoResources:
            return STATUS_INSUFFICIENT_RESOURCES;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

class MachineKey final : public Key {
public:
    explicit MachineKey(machine::Key* key) : key_(key) {}

    NTSTATUS query(std::u16string_view name, Value* value) override {
        std::uint32_t type = 0;
        NTSTATUS status = statusOf(key_->query(name, &type, &value->data));
        if (status == STATUS_SUCCESS) value->type = type;
        return status;
    }
    NTSTATUS set(std::u16string_view name, ULONG type, const void* data, std::size_t size) override {
        return statusOf(key_->set(name, type, data, size));
    }
    NTSTATUS remove(std::u16string_view name) override { return statusOf(key_->remove(name)); }

private:
    std::unique_ptr<machine::Key> key_;
};

}  // namespace

std::unique_ptr<Key> openMachineKey(std::u16string_view path, bool create, NTSTATUS* status) {
    machine::Result result;
    machine::Key* key = machine::Key::open(path, create, &result);
    if (status) *status = statusOf(result);
    if (!key) return nullptr;
    return std::make_unique<MachineKey>(key);
}

bool machineKeyExists(std::u16string_view path) {
    return machine::Key::exists(path);
}

}  // namespace hv::wdf::registry
