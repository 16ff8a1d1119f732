#include "kernel_probe.h"

#include "debug_print.h"
#include "driver_entry.h"
#include "driver_pool.h"
#include "probe_driver.h"
#include "velmo_device.h"
#include "velmo_driver.h"

#include <wdf/internal/fx_sync.h>
#include <wdf/internal/kernel_context.h>
#include <wdf/internal/registry_backend.h>

#include <atomic>
#include <cstring>

namespace drvtest {
namespace {

class NoInterfaceDevice : public VelmoDevice {
public:
    GUID getInterfaceGuid() override { return GUID{}; }
};

Device* objectOf(void* frameworkDevice) {
    return Device::fromHandle(static_cast<WDFDEVICE>(frameworkDevice));
}

VelmoDevice* velmoOf(void* frameworkDevice) {
    return dynamic_cast<VelmoDevice*>(objectOf(frameworkDevice));
}

}  // namespace
}  // namespace drvtest

// Reaches the engine's members, which only the engine (still to come) writes otherwise.
class DriverTestAccess {
public:
    static void setCounters(USBAudioDevice& d, ULONG a, ULONG b, ULONG c, ULONG e) {
        std::atomic_ref(d.inputUsbErrors_).store(a, std::memory_order_seq_cst);
        std::atomic_ref(d.outputUsbErrors_).store(b, std::memory_order_seq_cst);
        std::atomic_ref(d.inputDataErrors_).store(c, std::memory_order_seq_cst);
        std::atomic_ref(d.outputUnderruns_).store(e, std::memory_order_seq_cst);
    }
    static void setState(USBAudioDevice& d, LONG state, bool panic, LONG clients) {
        std::atomic_ref(d.streamingState_).store(state, std::memory_order_seq_cst);
        std::atomic_ref(d.recovery_.flag_).store(UCHAR(panic ? 1 : 0), std::memory_order_seq_cst);
        std::atomic_ref(d.clients_.registeredClients_).store(clients, std::memory_order_seq_cst);
    }
    static LONG& panicTicks(USBAudioDevice& d) { return d.recovery_.ticks_; }
    static WDFTIMER panicTimer(USBAudioDevice& d) { return d.recovery_.timer_; }
    static IsocUSBRequestQueue& input(USBAudioDevice& d) { return d.audioIn_.queue; }
    static IsocUSBRequestQueue& output(USBAudioDevice& d) { return d.audioOut_.queue; }
    static IsocUSBRequestQueue& feedback(USBAudioDevice& d) { return d.audioFB_.queue; }
    static WDFWAITLOCK engineLock(USBAudioDevice& d) { return d.engineLock_; }
    static bool streaming(const USBAudioDevice& d) { return d.isStreamingOrStarting(); }
};

namespace drvtest {

void* linkedDriverEntry() {
    return reinterpret_cast<void*>(&DriverEntry);
}
void* noInterfaceDriverEntry() {
    return reinterpret_cast<void*>(&probeDriverEntry<NoInterfaceDevice>);
}

void setDriverDebugLevel(int level) {
    g_hvDebugLevel = level;
}

std::uint32_t timerResolution() {
    return hv::wdf::currentTimerResolution();
}
void setFinestTimerResolution(std::uint32_t finest100ns) {
    hv::wdf::setFinestTimerResolution(finest100ns);
}

bool hasDeviceObject(void* frameworkDevice) {
    return objectOf(frameworkDevice) != nullptr;
}

bool hasDpcTimer(void* frameworkDevice) {
    Device* device = objectOf(frameworkDevice);
    return device && device->dpcLatencyCheck().timer() != nullptr;
}

bool hasDefaultQueue(void* frameworkDevice) {
    return frameworkDevice && WdfDeviceGetDefaultQueue(static_cast<WDFDEVICE>(frameworkDevice)) != nullptr;
}

bool dpcTestRunning(void* frameworkDevice) {
    Device* device = objectOf(frameworkDevice);
    return device && device->dpcLatencyCheck().running();
}

DevicePipes pipesOf(void* frameworkDevice) {
    DevicePipes pipes;
    VelmoDevice* device = velmoOf(frameworkDevice);
    if (!device) return pipes;
    pipes.controlIn = device->controlInPipe() != nullptr;
    pipes.audioIn = device->audioInPipe() != nullptr;
    pipes.audioOut = device->audioOutPipe() != nullptr;
    pipes.feedback = device->feedbackPipe() != nullptr;
    pipes.midiIn = device->midiInPipe() != nullptr;
    pipes.midiOut = device->midiOutPipe() != nullptr;
    pipes.midiOutPacketsPerTransfer = device->midiOutPacketsPerTransfer();
    pipes.pipesRunning = device->pipesRunning();
    return pipes;
}

StreamingQueues streamingQueuesOf(void* frameworkDevice) {
    StreamingQueues queues;
    VelmoDevice* device = velmoOf(frameworkDevice);
    if (!device) return queues;
    auto describe = [](IsocUSBRequestQueue& q) {
        return StreamingQueue{q.requestCount(), q.packetSize(), q.packetsPerRequest(), q.transferFlags()};
    };
    queues.input = describe(DriverTestAccess::input(*device));
    queues.output = describe(DriverTestAccess::output(*device));
    queues.feedback = describe(DriverTestAccess::feedback(*device));
    return queues;
}

std::u16string serialNumberOf(void* frameworkDevice) {
    VelmoDevice* device = velmoOf(frameworkDevice);
    return device ? std::u16string(device->serialNumber()) : std::u16string();
}

std::uint32_t dfuModeOf(void* frameworkDevice) {
    VelmoDevice* device = velmoOf(frameworkDevice);
    return device ? device->dfuMode() : 0;
}

void setErrorCounters(void* frameworkDevice, std::uint32_t inputUsb, std::uint32_t outputUsb,
                      std::uint32_t inputData, std::uint32_t underruns) {
    if (VelmoDevice* device = velmoOf(frameworkDevice))
        DriverTestAccess::setCounters(*device, inputUsb, outputUsb, inputData, underruns);
}

void setEngineState(void* frameworkDevice, std::int32_t streamingState, bool panic,
                    std::int32_t registeredClients) {
    if (VelmoDevice* device = velmoOf(frameworkDevice))
        DriverTestAccess::setState(*device, streamingState, panic, registeredClients);
}

bool streamingOf(void* frameworkDevice) {
    const VelmoDevice* device = velmoOf(frameworkDevice);
    return device && DriverTestAccess::streaming(*device);
}

void holdEngineLock(void* frameworkDevice) {
    if (VelmoDevice* device = velmoOf(frameworkDevice))
        WdfWaitLockAcquire(DriverTestAccess::engineLock(*device), nullptr);
}

void releaseEngineLock(void* frameworkDevice) {
    if (VelmoDevice* device = velmoOf(frameworkDevice))
        WdfWaitLockRelease(DriverTestAccess::engineLock(*device));
}

int engineLockWaiters(void* frameworkDevice) {
    VelmoDevice* device = velmoOf(frameworkDevice);
    if (!device) return 0;
    return hv::wdf::fromHandle<hv::wdf::FxWaitLock>(DriverTestAccess::engineLock(*device),
                                                    hv::wdf::ObjectType::WaitLock, "engineLockWaiters")
        ->waiters();
}

void setPanicTickCount(void* frameworkDevice, std::int32_t ticks) {
    if (VelmoDevice* device = velmoOf(frameworkDevice))
        InterlockedExchange(&DriverTestAccess::panicTicks(*device), ticks);
}

std::int32_t panicTickCount(void* frameworkDevice) {
    VelmoDevice* device = velmoOf(frameworkDevice);
    return device ? InterlockedCompareExchange(&DriverTestAccess::panicTicks(*device), 0, 0) : -1;
}

bool stopPanicTimer(void* frameworkDevice) {
    VelmoDevice* device = velmoOf(frameworkDevice);
    if (!device) return false;
    hv::wdf::IrqlScope passive(PASSIVE_LEVEL);
    return WdfTimerStop(DriverTestAccess::panicTimer(*device), FALSE) != FALSE;
}

std::uint32_t startStreamOnDevice(void* frameworkDevice, std::uint32_t sampleRate) {
    VelmoDevice* device = velmoOf(frameworkDevice);
    if (!device) return static_cast<std::uint32_t>(STATUS_INVALID_DEVICE_STATE);
    hv::wdf::IrqlScope passive(PASSIVE_LEVEL);
    return static_cast<std::uint32_t>(device->startAudioStreamingOnDevice(sampleRate));
}

namespace {
std::unique_ptr<hv::wdf::registry::Key> driverKey(const std::u16string& instanceId) {
    NTSTATUS status;
    return hv::wdf::registry::openMachineKey(hv::wdf::registry::driverKeyPath(instanceId), true, &status);
}
}  // namespace

void setDriverKeyValue(const std::u16string& instanceId, const std::u16string& name, std::uint32_t value) {
    if (auto key = driverKey(instanceId)) key->set(name, REG_DWORD, &value, sizeof value);
}

void removeDriverKeyValue(const std::u16string& instanceId, const std::u16string& name) {
    if (auto key = driverKey(instanceId)) key->remove(name);
}

std::optional<std::uint32_t> driverKeyValue(const std::u16string& instanceId, const std::u16string& name) {
    auto key = driverKey(instanceId);
    hv::wdf::registry::Value value;
    if (!key || !NT_SUCCESS(key->query(name, &value)) || value.type != REG_DWORD || value.data.size() != 4)
        return std::nullopt;
    std::uint32_t result;
    std::memcpy(&result, value.data.data(), sizeof result);
    return result;
}

std::size_t driverPoolBlocks() {
    return hv::wdf::poolUsage(kDriverPoolTag).liveBlocks;
}

void failDriverAllocations(std::size_t count) {
    hv::wdf::failPoolAllocations(kDriverPoolTag, count);
}

std::uint32_t enterLinkedDriverAgain() {
    DRIVER_OBJECT object{};
    UNICODE_STRING path =
        RTL_CONSTANT_STRING(u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\hvvelmousb");
    hv::wdf::IrqlScope passive(PASSIVE_LEVEL);
    return static_cast<std::uint32_t>(DriverEntry(&object, &path));
}

}  // namespace drvtest
