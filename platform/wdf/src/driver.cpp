// The framework driver object.
#include <wdf/internal/fx_device.h>

#include <atomic>

namespace hv::wdf {
namespace {
std::atomic<FxDriver*> currentDriver{nullptr};
constexpr ULONG kDefaultDriverTag = makePoolTag("FxDr");
}  // namespace

FxDriver::FxDriver(const WDF_DRIVER_CONFIG& config, std::u16string registryPath)
    : FxObject(ObjectType::Driver, nullptr), config_(config), registryPath_(std::move(registryPath)) {
    registryPath_.push_back(u'\0');  // WdfDriverGetRegistryPath hands out a terminated text
    registryPath_.pop_back();
}

ULONG FxDriver::poolTag() const {
    return config_.DriverPoolTag ? config_.DriverPoolTag : kDefaultDriverTag;
}

FxDriver* FxDriver::current() {
    return currentDriver.load(std::memory_order_acquire);
}
void FxDriver::setCurrent(FxDriver* driver) {
    currentDriver.store(driver, std::memory_order_release);
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, PCUNICODE_STRING registryPath,
                         PWDF_OBJECT_ATTRIBUTES driverAttributes, PWDF_DRIVER_CONFIG driverConfig,
                         WDFDRIVER* driver) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfDriverCreate");
    if (driver) *driver = nullptr;
    if (!driverObject || !driverConfig || driverConfig->Size != sizeof(WDF_DRIVER_CONFIG))
        return STATUS_INVALID_PARAMETER;
    if (FxDriver::current()) return STATUS_INVALID_DEVICE_STATE;  // one driver per kernel here
    std::u16string path;
    if (registryPath && registryPath->Buffer) path.assign(registryPath->Buffer, registryPath->Length / 2);
    auto* object = new FxDriver(*driverConfig, std::move(path));
    NTSTATUS status = object->finishCreate(driverAttributes);
    if (!NT_SUCCESS(status)) return status;
    FxDriver::setCurrent(object);
    driverObject->DriverExtension = object;
    if (driver) *driver = object->handleAs<WDFDRIVER>();
    return STATUS_SUCCESS;
}

WDFDRIVER WdfGetDriver() {
    FxDriver* driver = FxDriver::current();
    return driver ? driver->handleAs<WDFDRIVER>() : nullptr;
}

PWSTR WdfDriverGetRegistryPath(WDFDRIVER driver) {
    return fromHandle<FxDriver>(driver, ObjectType::Driver, "WdfDriverGetRegistryPath")
        ->registryPath()
        .data();
}

}  // extern "C"
