// Devices: creation from an init record, interfaces, capabilities, static children with query
// interfaces, and the calls on device init records.
#include <wdf/internal/fx_device.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace hv::wdf {

namespace {
// The observer is told when a started device's interfaces change and when a child is removed. It
// is atomic because it is set on one thread and read from PnP work on others.
std::atomic<PnpObserver*> observer{nullptr};

// Length counts bytes, so halving it gives UTF-16 units; a null string or a null buffer yields
// empty text.
std::u16string textOf(PCUNICODE_STRING text) {
    if (!text || !text->Buffer) return {};
    return std::u16string(text->Buffer, text->Length / 2);
}
}  // namespace

void setPnpObserver(PnpObserver* o) {
    observer.store(o);
}
PnpObserver* pnpObserver() {
    return observer.load();
}

// Produces the braced, lowercase, hyphenated form of 38 characters, which fits in the 40-byte
// buffer together with its terminator.
std::u16string guidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return std::u16string(text, text + std::strlen(text));
}

FxDevice::FxDevice(FxDriver* driver, WDFDEVICE_INIT& init)
    : FxObject(ObjectType::Device, driver),
      driver_(driver),
      init_(init),
      pdo_(init.pdo),
      parentDevice_(init.parent),
      bus_(init.bus),
      instanceId_(init.instanceId) {
    // Capabilities start from the init macro's defaults; setPnpCapabilities merges the driver's
    // values over them later.
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&capabilities_);
}

FxDevice::~FxDevice() = default;

bool FxDevice::mayBeDeletedByDriver() const {
    // A child the driver made but has not handed to PnP yet is the driver's to delete.
    return pdo_ && !addedAsChild_;
}

void FxDevice::createDefaultTarget() {
    auto* target = new FxIoTarget(this, this);
    target->registerObject();
    defaultTarget_ = target;
}

// The choice to start the queue is made under the lock, but start runs after the lock is released.
// A queue added after the device has started begins at once when the device is in D0, or when the
// queue is not power-managed. If several queues are marked as default, the last one added wins.
void FxDevice::addQueue(FxQueue* queue) {
    bool startNow;
    {
        std::lock_guard guard(lock_);
        queues_.push_back(queue);
        if (queue->config().DefaultQueue) defaultQueue_ = queue;
        startNow = pnpState_ == PnpState::Started && (inD0_ || !queue->powerManaged());
    }
    if (startNow) queue->start();
}

void FxDevice::removeQueue(FxQueue* queue) {
    std::lock_guard guard(lock_);
    queues_.erase(std::remove(queues_.begin(), queues_.end(), queue), queues_.end());
    // When the default queue is removed, WdfDeviceGetDefaultQueue returns null from then on.
    if (defaultQueue_ == queue) defaultQueue_ = nullptr;
}

std::vector<FxQueue*> FxDevice::queues() {
    std::lock_guard guard(lock_);
    return queues_;
}

// A repeated pair of class and reference string is refused with STATUS_OBJECT_NAME_COLLISION. A
// new interface starts enabled. Before the start, nothing is announced, and the interface is
// published together with the others when the device starts.
NTSTATUS FxDevice::addInterface(const GUID& classGuid, std::u16string referenceString) {
    {
        std::lock_guard guard(lock_);
        for (const Interface& i : interfaces_)
            if (i.classGuid == classGuid && i.referenceString == referenceString)
                return STATUS_OBJECT_NAME_COLLISION;
        interfaces_.push_back({classGuid, std::move(referenceString), true});
    }
    // An interface made after the start is published at once.
    if (pnpState_ == PnpState::Started)
        if (PnpObserver* o = pnpObserver()) o->interfacesChanged(this);
    return STATUS_SUCCESS;
}

// Only an actual change of state notifies the observer, and only once the device has started;
// setting an interface to the state it already has does nothing.
void FxDevice::setInterfaceState(const GUID& classGuid, const std::u16string& referenceString, bool enabled) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        for (Interface& i : interfaces_)
            if (i.classGuid == classGuid && i.referenceString == referenceString && i.enabled != enabled) {
                i.enabled = enabled;
                changed = true;
            }
    }
    if (changed && pnpState_ == PnpState::Started)
        if (PnpObserver* o = pnpObserver()) o->interfacesChanged(this);
}

std::vector<FxDevice::Interface> FxDevice::interfaces() {
    std::lock_guard guard(lock_);
    return interfaces_;
}

// Copies Size bytes of the driver's INTERFACE record, so the driver's own structure may go away
// afterwards. Each interface type can be added once; a second addition of the same type is a
// collision.
NTSTATUS FxDevice::addQueryInterface(const WDF_QUERY_INTERFACE_CONFIG& config) {
    if (!config.InterfaceType || !config.Interface) return STATUS_INVALID_PARAMETER;
    if (config.Interface->Size < sizeof(INTERFACE)) return STATUS_INVALID_PARAMETER;
    std::lock_guard guard(lock_);
    for (const QueryInterface& q : queryInterfaces_)
        if (q.type == *config.InterfaceType) return STATUS_OBJECT_NAME_COLLISION;
    QueryInterface entry;
    entry.type = *config.InterfaceType;
    auto* bytes = reinterpret_cast<const unsigned char*>(config.Interface);
    entry.record.assign(bytes, bytes + config.Interface->Size);
    entry.callback = config.EvtDeviceProcessQueryInterfaceRequest;
    queryInterfaces_.push_back(std::move(entry));
    return STATUS_SUCCESS;
}

// The version argument is ignored. The entry is copied out under the lock, so the driver's
// callback runs without lock_ held. A child that was reported missing or already removed answers
// STATUS_NOT_SUPPORTED. For example, a 40-byte record asked for with size 32 gets
// STATUS_BUFFER_TOO_SMALL, and nothing is written.
NTSTATUS FxDevice::queryInterface(const GUID& type, void* buffer, USHORT size, USHORT) {
    requireIrqlAtMost(PASSIVE_LEVEL, "query interface");
    QueryInterface found;
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(queryInterfaces_.begin(), queryInterfaces_.end(),
                               [&](const QueryInterface& q) { return q.type == type; });
        if (it == queryInterfaces_.end() || reportedMissing_ || pnpState_ == PnpState::Removed)
            return STATUS_NOT_SUPPORTED;
        found = *it;
    }
    if (!buffer || size < found.record.size()) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(buffer, found.record.data(), found.record.size());
    auto* exposed = static_cast<PINTERFACE>(buffer);
    // Size is set to the length of the record, whatever size the caller offered.
    exposed->Size = static_cast<USHORT>(found.record.size());
    if (found.callback) {
        GUID typeCopy = type;
        // The callback may edit the copy or refuse it. A refusal returns its status before any
        // reference is taken.
        NTSTATUS status = found.callback(handleAs<WDFDEVICE>(), &typeCopy, exposed, nullptr);
        if (!NT_SUCCESS(status)) return status;
    }
    // The caller receives a referenced interface and must release it through its dereference
    // routine.
    if (exposed->InterfaceReference) exposed->InterfaceReference(exposed->Context);
    return STATUS_SUCCESS;
}

WDF_DEVICE_PNP_CAPABILITIES FxDevice::pnpCapabilities() const {
    return capabilities_;
}

void FxDevice::setPnpCapabilities(const WDF_DEVICE_PNP_CAPABILITIES& capabilities) {
    // Fields left at WdfUseDefault (or all ones for the numbers) keep what was there.
    auto merge = [](WDF_TRI_STATE& into, WDF_TRI_STATE value) {
        if (value != WdfUseDefault) into = value;
    };
    merge(capabilities_.LockSupported, capabilities.LockSupported);
    merge(capabilities_.EjectSupported, capabilities.EjectSupported);
    merge(capabilities_.Removable, capabilities.Removable);
    merge(capabilities_.DockDevice, capabilities.DockDevice);
    merge(capabilities_.UniqueID, capabilities.UniqueID);
    merge(capabilities_.SilentInstall, capabilities.SilentInstall);
    merge(capabilities_.SurpriseRemovalOK, capabilities.SurpriseRemovalOK);
    merge(capabilities_.HardwareDisabled, capabilities.HardwareDisabled);
    merge(capabilities_.NoDisplayInUI, capabilities.NoDisplayInUI);
    // For the two numbers, all bits set means that the driver leaves the field alone.
    if (capabilities.Address != static_cast<ULONG>(-1)) capabilities_.Address = capabilities.Address;
    if (capabilities.UINumber != static_cast<ULONG>(-1)) capabilities_.UINumber = capabilities.UINumber;
}

void FxDevice::setBusInformation(const PNP_BUS_INFORMATION& information) {
    std::lock_guard guard(lock_);
    busInformation_ = information;
    // The flag separates bus information that has been set from the zeroed default.
    hasBusInformation_ = true;
}

// Only a child PDO whose parent is this device, and which has not been added before, is accepted.
// The reference taken here is the parent's hold on the child, released when the child is removed.
// A child added to a running parent starts outside the lock.
NTSTATUS FxDevice::addStaticChild(FxDevice* child) {
    if (!child->pdo_ || child->parentDevice_ != this || child->addedAsChild_) return STATUS_INVALID_PARAMETER;
    bool startNow;
    {
        std::lock_guard guard(lock_);
        children_.push_back(child);
        child->addedAsChild_ = true;
        child->reference();
        startNow = pnpState_ == PnpState::Started;
    }
    if (startNow) child->start();
    return STATUS_SUCCESS;
}

std::vector<FxDevice*> FxDevice::children() {
    std::lock_guard guard(lock_);
    return children_;
}

// A device that was reported missing counts as absent even before its removal has run.
bool FxDevice::present() const {
    return !reportedMissing_ && pnpState_ != PnpState::Removed;
}

// Only child PDOs can be reported, and only once. The extra reference keeps the child alive until
// the queued work has run, and it is dropped at the end of that work.
void FxDevice::reportMissing() {
    if (!pdo_ || !parentDevice_) return;
    {
        std::lock_guard guard(lock_);
        if (reportedMissing_) return;
        reportedMissing_ = true;
    }
    FxDevice* parent = parentDevice_;
    // A parent that is not running (its start failed, or it is being removed) takes its children
    // with it on its own; nothing may refer to it once it is gone.
    if (parent->pnpState_ != PnpState::Started) return;
    // The PnP manager removes the child later, on a system thread.
    reference();
    // The child may already have left the list, for example taken by removeChildren; then only the
    // work's own reference is dropped.
    queueSystemWork([parent, child = this] {
        bool mine;
        {
            std::lock_guard guard(parent->lock_);
            auto it = std::find(parent->children_.begin(), parent->children_.end(), child);
            mine = it != parent->children_.end();
            if (mine) parent->children_.erase(it);
        }
        if (mine) {
            // A child that never started skips surprise removal but is still taken through
            // finishRemoval.
            if (child->pnpState_ == PnpState::Started) child->surpriseRemove();
            child->finishRemoval();
            if (PnpObserver* o = pnpObserver()) o->childRemoved(parent, child);
            child->dereference();  // the parent's hold on its child
        }
        child->dereference();
    });
}

// The list is swapped out under the lock, so removal runs without lock_ held, and a pending
// reportMissing work item no longer finds these children. Each removal drops the hold that
// addStaticChild took.
void FxDevice::removeChildren() {
    std::vector<FxDevice*> children;
    {
        std::lock_guard guard(lock_);
        children.swap(children_);
    }
    for (FxDevice* child : children) {
        if (child->pnpState_ == PnpState::Started) child->surpriseRemove();
        child->finishRemoval();
        if (PnpObserver* o = pnpObserver()) o->childRemoved(this, child);
        child->dereference();
    }
}

// Children are deleted as objects instead of going through PnP removal. Each then loses the
// parent's reference.
void FxDevice::onCleanup() {
    std::vector<FxDevice*> children;
    {
        std::lock_guard guard(lock_);
        children.swap(children_);
    }
    for (FxDevice* child : children) {
        child->deleteObject();
        child->dereference();
    }
}

}  // namespace hv::wdf

using namespace hv::wdf;

namespace {

FxDevice* deviceOf(WDFDEVICE handle, const char* caller) {
    return fromHandle<FxDevice>(handle, ObjectType::Device, caller);
}

// A null record is a bug check, naming the caller.
void checkInit(PWDFDEVICE_INIT init, const char* caller) {
    if (!init) bugCheck("%s: null device init record", caller);
}

}  // namespace

extern "C" {

const GUID GUID_BUS_TYPE_INTERNAL = {
    0x1530ea73, 0x086b, 0x11d1, {0xa0, 0x9f, 0x00, 0xc0, 0x4f, 0xc3, 0x40, 0xb1}};

// The record's Size must match exactly, or the call is a bug check. The has-flags tell creation
// which parts the driver set.
void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT init, PWDF_PNPPOWER_EVENT_CALLBACKS callbacks) {
    checkInit(init, "WdfDeviceInitSetPnpPowerEventCallbacks");
    if (!callbacks || callbacks->Size != sizeof(WDF_PNPPOWER_EVENT_CALLBACKS))
        bugCheck("WdfDeviceInitSetPnpPowerEventCallbacks: bad callback record");
    init->pnp = *callbacks;
    init->hasPnpCallbacks = true;
}

void WdfDeviceInitSetRequestAttributes(PWDFDEVICE_INIT init, PWDF_OBJECT_ATTRIBUTES requestAttributes) {
    checkInit(init, "WdfDeviceInitSetRequestAttributes");
    if (!requestAttributes) return;
    init->requestAttributes = *requestAttributes;
    // The stored copy always has a null ParentObject, whatever the driver passed.
    init->requestAttributes.ParentObject = nullptr;
    init->hasRequestAttributes = true;
}

void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT init, PWDF_FILEOBJECT_CONFIG config,
                                      PWDF_OBJECT_ATTRIBUTES fileAttributes) {
    checkInit(init, "WdfDeviceInitSetFileObjectConfig");
    // An optional fileAttributes that is null leaves hasFileAttributes untouched.
    if (!config || config->Size != sizeof(WDF_FILEOBJECT_CONFIG))
        bugCheck("WdfDeviceInitSetFileObjectConfig: bad file object configuration");
    init->fileConfig = *config;
    init->hasFileConfig = true;
    if (fileAttributes) {
        init->fileAttributes = *fileAttributes;
        init->fileAttributes.ParentObject = nullptr;
        init->hasFileAttributes = true;
    }
}

void WdfDeviceInitSetIoType(PWDFDEVICE_INIT init, WDF_DEVICE_IO_TYPE ioType) {
    checkInit(init, "WdfDeviceInitSetIoType");
    init->ioType = ioType;
}

void WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT init, DEVICE_TYPE deviceType) {
    checkInit(init, "WdfDeviceInitSetDeviceType");
    init->deviceType = deviceType;
}

void WdfDeviceInitSetExclusive(PWDFDEVICE_INIT init, BOOLEAN isExclusive) {
    checkInit(init, "WdfDeviceInitSetExclusive");
    init->exclusive = isExclusive;
}

// A null record is ignored; freeing a function device's record is a bug check.
void WdfDeviceInitFree(PWDFDEVICE_INIT init) {
    if (!init) return;
    // Only the child records the driver allocated are its to free.
    if (!init->pdo) bugCheck("WdfDeviceInitFree: the record of a function device belongs to the framework");
    delete init;
}

// Returns null when the allocation fails. The record is marked as a child of the parent and
// defaults to buffered I/O.
PWDFDEVICE_INIT WdfPdoInitAllocate(WDFDEVICE parentDevice) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfPdoInitAllocate");
    FxDevice* parent = deviceOf(parentDevice, "WdfPdoInitAllocate");
    auto* init = new (std::nothrow) WDFDEVICE_INIT;
    if (!init) return nullptr;
    init->pdo = true;
    init->parent = parent;
    init->ioType = WdfDeviceIoBuffered;
    return init;
}

// An empty or null buffer stores an empty id, which WdfDeviceCreate then refuses with
// STATUS_INVALID_DEVICE_STATE.
NTSTATUS WdfPdoInitAssignDeviceID(PWDFDEVICE_INIT init, PCUNICODE_STRING deviceId) {
    checkInit(init, "WdfPdoInitAssignDeviceID");
    if (!init->pdo || !deviceId) return STATUS_INVALID_PARAMETER;
    init->deviceId = textOf(deviceId);
    return STATUS_SUCCESS;
}

NTSTATUS WdfPdoInitAssignInstanceID(PWDFDEVICE_INIT init, PCUNICODE_STRING instanceId) {
    checkInit(init, "WdfPdoInitAssignInstanceID");
    if (!init->pdo || !instanceId) return STATUS_INVALID_PARAMETER;
    init->instanceId = textOf(instanceId);
    return STATUS_SUCCESS;
}

NTSTATUS WdfPdoInitAddHardwareID(PWDFDEVICE_INIT init, PCUNICODE_STRING hardwareId) {
    checkInit(init, "WdfPdoInitAddHardwareID");
    if (!init->pdo || !hardwareId) return STATUS_INVALID_PARAMETER;
    init->hardwareIds.push_back(textOf(hardwareId));
    return STATUS_SUCCESS;
}

NTSTATUS WdfPdoInitAddCompatibleID(PWDFDEVICE_INIT init, PCUNICODE_STRING compatibleId) {
    checkInit(init, "WdfPdoInitAddCompatibleID");
    if (!init->pdo || !compatibleId) return STATUS_INVALID_PARAMETER;
    init->compatibleIds.push_back(textOf(compatibleId));
    return STATUS_SUCCESS;
}

NTSTATUS WdfPdoInitAddDeviceText(PWDFDEVICE_INIT init, PCUNICODE_STRING description,
                                 PCUNICODE_STRING location, LCID localeId) {
    checkInit(init, "WdfPdoInitAddDeviceText");
    // A null location is stored as empty text, but a null description is refused.
    if (!init->pdo || !description) return STATUS_INVALID_PARAMETER;
    init->description = textOf(description);
    init->location = textOf(location);
    init->textLocale = localeId;
    return STATUS_SUCCESS;
}

void WdfPdoInitSetDefaultLocale(PWDFDEVICE_INIT init, LCID localeId) {
    checkInit(init, "WdfPdoInitSetDefaultLocale");
    init->defaultLocale = localeId;
}

// Fails without a current driver, with a parent object in the attributes, with a record that was
// already used, or with a child record that has no device ID. If finishCreate fails, the record
// and the caller's pointer are left as they were.
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* deviceInit, PWDF_OBJECT_ATTRIBUTES attributes, WDFDEVICE* device) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceCreate");
    if (!deviceInit || !*deviceInit || !device) return STATUS_INVALID_PARAMETER;
    *device = nullptr;
    FxDriver* driver = FxDriver::current();
    if (!driver) return STATUS_INVALID_DEVICE_STATE;
    if (attributes && attributes->ParentObject) return STATUS_INVALID_PARAMETER;
    WDFDEVICE_INIT* init = *deviceInit;
    if (init->created) return STATUS_INVALID_DEVICE_STATE;
    if (init->pdo && init->deviceId.empty()) return STATUS_INVALID_DEVICE_STATE;
    auto* object = new FxDevice(driver, *init);
    NTSTATUS status = object->finishCreate(attributes);
    if (!NT_SUCCESS(status)) return status;
    object->createDefaultTarget();
    init->created = object;
    // Only after success is a child's record freed and the caller's pointer cleared, so the record
    // cannot be used again.
    if (init->pdo) delete init;  // a child's record was the driver's; the framework keeps its copy
    *deviceInit = nullptr;
    *device = object->handleAs<WDFDEVICE>();
    frameworkLog("device %p created", static_cast<void*>(object));
    return STATUS_SUCCESS;
}

void WdfDeviceSetPnpCapabilities(WDFDEVICE device, PWDF_DEVICE_PNP_CAPABILITIES capabilities) {
    if (!capabilities || capabilities->Size != sizeof(WDF_DEVICE_PNP_CAPABILITIES))
        bugCheck("WdfDeviceSetPnpCapabilities: bad capability record");
    deviceOf(device, "WdfDeviceSetPnpCapabilities")->setPnpCapabilities(*capabilities);
}

void WdfDeviceSetDeviceState(WDFDEVICE device, PWDF_DEVICE_STATE deviceState) {
    FxDevice* object = deviceOf(device, "WdfDeviceSetDeviceState");
    if (!deviceState || deviceState->Size != sizeof(WDF_DEVICE_STATE))
        bugCheck("WdfDeviceSetDeviceState: bad device state record");
    // Only WdfTrue in Removed has an effect, reporting the child missing; other values and fields
    // are ignored.
    if (deviceState->Removed == WdfTrue) object->reportMissing();
}

void WdfDeviceGetDeviceState(WDFDEVICE device, PWDF_DEVICE_STATE deviceState) {
    FxDevice* object = deviceOf(device, "WdfDeviceGetDeviceState");
    WDF_DEVICE_STATE_INIT(deviceState);
    // Removed reflects only reportMissing, not a removal the host carried out.
    deviceState->Removed = object->reportedMissing() ? WdfTrue : WdfFalse;
}

NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE device, const GUID* interfaceClassGuid,
                                        PCUNICODE_STRING referenceString) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceCreateDeviceInterface");
    if (!interfaceClassGuid) return STATUS_INVALID_PARAMETER;
    return deviceOf(device, "WdfDeviceCreateDeviceInterface")
        ->addInterface(*interfaceClassGuid, textOf(referenceString));
}

void WdfDeviceSetDeviceInterfaceState(WDFDEVICE device, const GUID* interfaceClassGuid,
                                      PCUNICODE_STRING referenceString, BOOLEAN isInterfaceEnabled) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceSetDeviceInterfaceState");
    if (!interfaceClassGuid) return;
    deviceOf(device, "WdfDeviceSetDeviceInterfaceState")
        ->setInterfaceState(*interfaceClassGuid, textOf(referenceString), isInterfaceEnabled);
}

WDFDRIVER WdfDeviceGetDriver(WDFDEVICE device) {
    return deviceOf(device, "WdfDeviceGetDriver")->driver()->handleAs<WDFDRIVER>();
}

WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE device) {
    FxQueue* queue = deviceOf(device, "WdfDeviceGetDefaultQueue")->defaultQueue();
    // Null when the driver created no default queue, or after that queue has been removed.
    return queue ? queue->handleAs<WDFQUEUE>() : nullptr;
}

WDFIOTARGET WdfDeviceGetIoTarget(WDFDEVICE device) {
    FxIoTarget* target = deviceOf(device, "WdfDeviceGetIoTarget")->defaultTarget();
    return target ? target->handleAs<WDFIOTARGET>() : nullptr;
}

NTSTATUS WdfDeviceAddQueryInterface(WDFDEVICE device, PWDF_QUERY_INTERFACE_CONFIG interfaceConfig) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceAddQueryInterface");
    // A record with the wrong size returns STATUS_INVALID_PARAMETER here, where the other setters
    // make it a bug check.
    if (!interfaceConfig || interfaceConfig->Size != sizeof(WDF_QUERY_INTERFACE_CONFIG))
        return STATUS_INVALID_PARAMETER;
    return deviceOf(device, "WdfDeviceAddQueryInterface")->addQueryInterface(*interfaceConfig);
}

void WdfDeviceSetBusInformationForChildren(WDFDEVICE device, PPNP_BUS_INFORMATION busInformation) {
    if (!busInformation) return;
    deviceOf(device, "WdfDeviceSetBusInformationForChildren")->setBusInformation(*busInformation);
}

NTSTATUS WdfFdoAddStaticChild(WDFDEVICE device, WDFDEVICE child) {
    FxDevice* parent = deviceOf(device, "WdfFdoAddStaticChild");
    FxDevice* pdo = deviceOf(child, "WdfFdoAddStaticChild");
    // A child device cannot have static children of its own.
    if (parent->isChild()) return STATUS_INVALID_DEVICE_REQUEST;
    return parent->addStaticChild(pdo);
}

WDFDEVICE WdfPdoGetParent(WDFDEVICE device) {
    // Null for a function device, which has no parent.
    FxDevice* parent = deviceOf(device, "WdfPdoGetParent")->parentDevice();
    return parent ? parent->handleAs<WDFDEVICE>() : nullptr;
}

}  // extern "C"
