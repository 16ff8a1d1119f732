// The driver host: loading and unloading the driver, and the PnP operations on devices.
#include "host_internal.h"

#include <wdf/internal/kernel_context.h>

#include <kclock/real_clock.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>

namespace hv::wdfhost {

// Returns a listening descriptor bound to the path, or a negative value with `error` set; start
// treats any negative value as failure.
int listenOnPath(const std::string& path, std::string* error);  // publisher.cpp

namespace {

// Passes the framework's PnP notices to the host. A change of interfaces resyncs that device's
// publication under stateLock, and a closed file starts a sweep for removed devices.
class HostObserver final : public wdf::PnpObserver {
public:
    explicit HostObserver(Host::Impl& host) : host_(host) {}

    void interfacesChanged(wdf::FxDevice* device) override {
        std::lock_guard guard(host_.stateLock);
        // A removed device is skipped: unplug has already unpublished it, and it must not be
        // published again.
        for (auto& [number, record] : host_.devices)
            if (record.device == device && !record.removed) host_.syncPublicationLocked(record);
    }
    void childRemoved(wdf::FxDevice*, wdf::FxDevice* child) override {
        host_.log("child device %p removed", static_cast<void*>(child));
    }
    void fileClosed(wdf::FxDevice*) override { host_.finishRemovedDevices(); }

private:
    Host::Impl& host_;
};

// Unlinks the interface entries (names starting "if-") and the control socket files in the run
// directory. start calls it only after it holds the exclusive lock, so these are not the files of
// a host that holds the lock.
void removeStaleEntries(const std::string& run) {
    DIR* dir = ::opendir(run.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind("if-", 0) == 0 || name == "hvhost.ctl" || name == "hvhost.ctl.new")
            ::unlink((run + "/" + name).c_str());
    }
    ::closedir(dir);
}

}  // namespace

// Does nothing unless options.log is set; vsnprintf cuts off anything past 1023 characters.
void Host::Impl::log(const char* format, ...) {
    if (!options.log) return;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "hvhost: %s\n", line);
}

void Host::Impl::finishRemovedDevices() {
    // One sweep waits at a time: each waits for the PnP lock, which a stop holds while the
    // cleanups of its handles run on the same threads.
    if (removalSweepQueued.exchange(true)) return;
    // The sweep runs as I/O work, so the caller never blocks on pnpLock.
    wdf::queueIoWork([this] {
        std::lock_guard pnp(pnpLock);
        removalSweepQueued = false;  // a file closed from now on needs a sweep after this one
        // Records are moved out under stateLock and finished after it is released, so stateLock is
        // not held while finishRemoval and dereference run.
        std::vector<DeviceRecord> done;
        {
            std::lock_guard guard(stateLock);
            for (auto it = devices.begin(); it != devices.end();) {
                if (it->second.removed && it->second.device->openFileCount() == 0) {
                    done.push_back(std::move(it->second));
                    it = devices.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (DeviceRecord& record : done) {
            record.device->finishRemoval();
            record.device->dereference();
            log("device %d: gone", record.number);
        }
        // Notifies only when a device actually went; waitForRemovals checks its condition under
        // the same stateLock.
        if (!done.empty()) {
            std::lock_guard guard(stateLock);
            removalsChanged.notify_all();
        }
    });
}

// Only stores the options; nothing is loaded until start.
Host::Host(HostOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->options = std::move(options);
}

Host::~Host() {
    stop();
}

bool Host::running() const {
    return impl_->started;
}

void Host::setBus(std::unique_ptr<Bus> bus) {
    impl_->bus = std::move(bus);
}
Bus* Host::bus() const {
    return impl_->bus.get();
}

bool Host::start(std::string* error) {
    Impl& h = *impl_;
    if (h.started) return true;
    std::string run = runDirectory();
    // The exclusive lock on hvhost.lock allows one host per run directory. LOCK_NB makes a second
    // host fail at once instead of waiting.
    h.lockFd = ::open((run + "/hvhost.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (h.lockFd < 0 || ::flock(h.lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = "another driver host runs on " + run.substr(0, run.size() - 4);
        if (h.lockFd >= 0) ::close(h.lockFd);
        h.lockFd = -1;
        return false;
    }
    removeStaleEntries(run);

    // Without a clock in the options the host owns a real clock. stop clears the kernel clock
    // before it frees this one.
    if (!h.options.clock) h.ownedClock = std::make_unique<kclock::RealClock>();
    wdf::setKernelClock(h.options.clock ? h.options.clock : h.ownedClock.get());
    wdf::setFrameworkLogEnabled(h.options.log);

    // The limit is raised even when options.descriptorLimit replaces the figure given to the
    // server; a zero there means the raised limit is used. For example, 0 in the options with a
    // raised limit of 4096 sizes the shares for 4096.
    const std::size_t descriptors = raiseDescriptorLimit();
    h.server =
        std::make_unique<Server>(h, h.options.descriptorLimit ? h.options.descriptorLimit : descriptors);
    // Each failure path calls stop, which checks what exists and undoes only that, down to the
    // lock file.
    if (!h.server->start(error)) {
        stop();
        return false;
    }
    // Installed before DriverEntry runs, so notices raised from then on reach the host.
    h.observer = std::make_unique<HostObserver>(h);
    wdf::setPnpObserver(h.observer.get());

    using Entry = NTSTATUS (*)(PDRIVER_OBJECT, PUNICODE_STRING);
    // A driverEntry given in the options is used as is. Otherwise the module is loaded with
    // RTLD_NOW, so unresolved symbols fail here rather than at a later call.
    auto entry = reinterpret_cast<Entry>(h.options.driverEntry);
    if (!entry) {
        h.module = ::dlopen(h.options.driverPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h.module) {
            if (error) *error = std::string("cannot load the driver: ") + ::dlerror();
            stop();
            return false;
        }
        entry = reinterpret_cast<Entry>(::dlsym(h.module, "DriverEntry"));
        if (!entry) {
            if (error) *error = "the driver module exports no DriverEntry";
            stop();
            return false;
        }
    }
    // stop frees the DRIVER_OBJECT. registryPath lives in Impl because the UNICODE_STRING points
    // into its buffer. Both length fields are in bytes, two per UTF-16 unit with no terminator, so
    // a 70-unit path gives 140.
    auto* driverObject = new DRIVER_OBJECT{};
    h.driverObject = driverObject;
    h.registryPath = u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + h.options.serviceName;
    UNICODE_STRING path{static_cast<USHORT>(h.registryPath.size() * 2),
                        static_cast<USHORT>(h.registryPath.size() * 2), h.registryPath.data()};
    NTSTATUS status;
    {
        wdf::IrqlScope passive(PASSIVE_LEVEL);
        status = entry(driverObject, &path);
    }
    h.log("DriverEntry -> %s", wdf::ntStatusText(status));
    // A success status is not enough: plug and stop both rely on FxDriver::current, which
    // DriverEntry must have set.
    if (!NT_SUCCESS(status) || !wdf::FxDriver::current()) {
        if (error) {
            *error = NT_SUCCESS(status) ? "DriverEntry made no framework driver"
                                        : std::string("DriverEntry failed: ") + wdf::ntStatusText(status);
        }
        stop();
        return false;
    }
    // started is set before hostStarted, so a plug called from the bus at that point is accepted.
    h.started = true;
    if (h.bus) h.bus->hostStarted(*this);
    // Commands come in only once the bus is up: a control thread reads what hostStarted set.
    if (h.options.controlSocket) {
        int control = listenOnPath(run + "/hvhost.ctl", error);
        if (control < 0) {
            stop();
            return false;
        }
        // The control socket blocks per connection on an I/O thread; accepting stays non-blocking.
        h.server->addControl(control);
    }
    return true;
}

// Also runs after a failed or partial start, and again from the destructor. Each step checks
// whether its part exists before undoing it.
void Host::stop() {
    Impl& h = *impl_;
    // Cleared first so plug refuses new devices while the teardown runs.
    h.started = false;
    if (h.server) {
        // Holding pnpLock keeps unplug, suspend, resume and removal sweeps out while the devices
        // are taken down.
        std::unique_lock pnp(h.pnpLock);
        std::vector<int> numbers;
        {
            std::lock_guard guard(h.stateLock);
            for (auto& [number, record] : h.devices) numbers.push_back(number);
        }
        // Devices go last plugged first, each in the framework's removal order.
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
            DeviceRecord record;
            {
                std::lock_guard guard(h.stateLock);
                auto found = h.devices.find(*it);
                // A number no longer in the map is skipped.
                if (found == h.devices.end()) continue;
                h.unpublishLocked(found->second);
                record = std::move(found->second);
                h.devices.erase(found);
            }
            // A device already removed by unplug was surprise-removed there; only the others are
            // removed here.
            if (!record.removed) record.device->surpriseRemove(false);
            // The handles still open are taken away as if their processes ended.
            for (auto& connection : h.server->connectionsOf(record.number)) connection->forceClose();
            // Waits up to closeTimeout for the forced handles to close before the device is
            // finished.
            if (!record.device->waitForFilesClosed(h.options.closeTimeout)) {
                h.log("device %d: %zu handles did not close in time", record.number,
                      record.device->openFileCount());
                // A cleanup still to run uses what the deletion takes away (the device's locks).
                record.device->waitForCleanups();
            }
            record.device->finishRemoval();
            record.device->dereference();
            h.log("device %d: removed", record.number);
        }
        // The connections hold references on their devices and go on the server's threads: they
        // must all be gone before the driver (the devices' parent) is deleted. Their last work may
        // need the PnP lock.
        pnp.unlock();
        // The room keeper stops before the server, in the order the declarations in Impl call for.
        // drainIoWork then lets the connections' last work run before pnpLock is taken again.
        h.roomKeeper.stop();
        h.server->stop();
        wdf::drainIoWork();
        pnp.lock();
        // EvtDriverUnload runs at PASSIVE_LEVEL before the driver object is deleted. current is
        // then cleared, so plug and a later start see no driver.
        if (wdf::FxDriver* driver = wdf::FxDriver::current()) {
            {
                wdf::IrqlScope passive(PASSIVE_LEVEL);
                if (driver->config().EvtDriverUnload)
                    driver->config().EvtDriverUnload(driver->handleAs<WDFDRIVER>());
            }
            driver->deleteObject();
            wdf::FxDriver::setCurrent(nullptr);
            h.log("driver unloaded");
        }
    }
    // I/O work is drained again after the driver is gone. System work is drained only when the
    // kernel clock is not virtual.
    wdf::drainIoWork();
    if (!wdf::kernelClock().isVirtual()) wdf::drainSystemWork();
    // The observer is cleared, and the I/O work drained, before the observer is freed below, so no
    // queued notice reaches a freed object.
    wdf::setPnpObserver(nullptr);
    wdf::drainIoWork();
    if (h.bus)
        h.bus->hostStopping();  // also when the start failed: a bus ignores a stop it did not see start
    // The server goes only after hostStopping has run.
    h.server.reset();
    h.observer.reset();
    delete static_cast<DRIVER_OBJECT*>(h.driverObject);
    h.driverObject = nullptr;
    if (h.module) {
        ::dlclose(h.module);
        h.module = nullptr;
    }
    // The kernel clock and timer resolution are reset only when a clock was set or could have been
    // set.
    if (h.started || h.ownedClock || h.options.clock) {
        wdf::setKernelClock(nullptr);
        wdf::resetTimerResolution();
    }
    h.ownedClock.reset();
    // lockFd is valid only after start took the lock. The control socket entry is unlinked while
    // the lock is still held; closing the descriptor releases the flock.
    if (h.lockFd >= 0) {
        std::string run = runDirectory();
        ::unlink((run + "/hvhost.ctl").c_str());
        ::close(h.lockFd);
        h.lockFd = -1;
    }
    h.started = false;
}

// Returns the new device number, or 0 on failure; numbers start at 1, so 0 never names a device.
int Host::plug(std::shared_ptr<wdf::BusDevice> device, std::string* error) {
    Impl& h = *impl_;
    if (!h.started || !device) {
        if (error) *error = "the host is not running";
        return 0;
    }
    std::lock_guard pnp(h.pnpLock);
    wdf::FxDriver* driver = wdf::FxDriver::current();
    if (!driver || !driver->config().EvtDriverDeviceAdd) {
        if (error) *error = "the driver takes no devices";
        return 0;
    }
    // EvtDriverDeviceAdd fills init->created with the device it made. The host reads the device
    // back and then frees init itself.
    auto* init = new WDFDEVICE_INIT;
    init->bus = device.get();
    init->instanceId = device->instanceId();
    NTSTATUS status;
    {
        wdf::IrqlScope passive(PASSIVE_LEVEL);
        status = driver->config().EvtDriverDeviceAdd(driver->handleAs<WDFDRIVER>(), init);
    }
    wdf::FxDevice* fx = init->created;
    delete init;
    h.log("add device %s -> %s", device->describe().c_str(), wdf::ntStatusText(status));
    if (!NT_SUCCESS(status) || !fx) {
        // A device made before the failure goes with it.
        if (fx) fx->deleteObject();
        if (error)
            *error = NT_SUCCESS(status) ? "the driver made no device"
                                        : std::string("device add failed: ") + wdf::ntStatusText(status);
        return 0;
    }
    // The host's reference is taken before start, so a failed start lets go of it with
    // finishRemoval and then dereference, as stop does.
    fx->reference();
    status = fx->start();
    if (!NT_SUCCESS(status)) {
        h.log("start of %s -> %s", device->describe().c_str(), wdf::ntStatusText(status));
        fx->finishRemoval();
        fx->dereference();
        if (error) *error = std::string("device start failed: ") + wdf::ntStatusText(status);
        return 0;
    }
    // Numbers are never reused, because nextDevice only grows. For example, plugging after device
    // 3 was unplugged gives 4.
    std::lock_guard guard(h.stateLock);
    int number = h.nextDevice++;
    DeviceRecord& record = h.devices[number];
    record.number = number;
    record.bus = std::move(device);
    record.device = fx;
    h.log("device %d: started (%s)", number, record.bus->describe().c_str());
    h.publishLocked(record);
    return number;
}

// The device is marked removed and unpublished under stateLock, then surprise-removed outside it.
// Its record stays in the map until a sweep finds no file open on it.
bool Host::unplug(int device, std::string* error) {
    Impl& h = *impl_;
    std::lock_guard pnp(h.pnpLock);
    DeviceRecord* record;
    {
        std::lock_guard guard(h.stateLock);
        auto it = h.devices.find(device);
        if (it == h.devices.end() || it->second.removed) {
            if (error) *error = "no device " + std::to_string(device);
            return false;
        }
        record = &it->second;
        h.unpublishLocked(*record);
        record->removed = true;
    }
    // Records are erased only under the PnP lock, which we hold.
    record->bus->onUnplugged();
    record->device->surpriseRemove(true);
    h.log("device %d: surprise-removed (%zu handles open)", device, record->device->openFileCount());
    // If no handle is open, the queued sweep finishes the device without further notice.
    h.finishRemovedDevices();
    return true;
}

namespace {
// Returns only a device that is present and not removed. Its callers hold pnpLock, under which
// alone records are erased, so the pointer stays valid for the call.
wdf::FxDevice* workingDevice(Host::Impl& h, int device, std::string* error) {
    std::lock_guard guard(h.stateLock);
    auto it = h.devices.find(device);
    if (it == h.devices.end() || it->second.removed) {
        if (error) *error = "no device " + std::to_string(device);
        return nullptr;
    }
    return it->second.device;
}
}  // namespace

bool Host::suspend(int device, std::string* error) {
    std::lock_guard pnp(impl_->pnpLock);
    wdf::FxDevice* fx = workingDevice(*impl_, device, error);
    if (!fx) return false;
    NTSTATUS status = fx->suspend();
    impl_->log("device %d: suspend -> %s", device, wdf::ntStatusText(status));
    if (!NT_SUCCESS(status) && error) *error = std::string("suspend failed: ") + wdf::ntStatusText(status);
    return NT_SUCCESS(status);
}

bool Host::resume(int device, std::string* error) {
    std::lock_guard pnp(impl_->pnpLock);
    wdf::FxDevice* fx = workingDevice(*impl_, device, error);
    if (!fx) return false;
    NTSTATUS status = fx->resume();
    impl_->log("device %d: resume -> %s", device, wdf::ntStatusText(status));
    if (!NT_SUCCESS(status) && error) *error = std::string("resume failed: ") + wdf::ntStatusText(status);
    return NT_SUCCESS(status);
}

// The snapshot is taken under stateLock. A removed device reports its open handles; for example,
// two still open read "removed (2 handles open)".
std::vector<Host::DeviceInfo> Host::devices() {
    std::vector<DeviceInfo> out;
    std::lock_guard guard(impl_->stateLock);
    for (auto& [number, record] : impl_->devices) {
        DeviceInfo info;
        info.number = number;
        info.description = record.bus->describe();
        info.openHandles = record.device->openFileCount();
        info.children = record.device->children().size();
        if (record.removed)
            info.state = "removed (" + std::to_string(info.openHandles) + " handles open)";
        else
            info.state = record.device->inD0() ? "working" : "suspended";
        for (const Published& p : record.published) info.interfacePaths.push_back(p.path);
        out.push_back(std::move(info));
    }
    return out;
}

// Returns 0 when the device is unknown or removed, the same value plug gives for failure.
int Host::deviceNumber(const wdf::BusDevice* device) {
    std::lock_guard guard(impl_->stateLock);
    for (auto& [number, record] : impl_->devices)
        if (record.bus.get() == device && !record.removed) return number;
    return 0;
}

// Unlike workingDevice, this also finds removed devices until their record is erased.
void* Host::frameworkDevice(int device) {
    std::lock_guard guard(impl_->stateLock);
    auto it = impl_->devices.find(device);
    return it == impl_->devices.end() ? nullptr : it->second.device->handle();
}

std::size_t Host::clientBytesHeld() const {
    return impl_->budget.held();
}

std::size_t Host::clientBytesBeyondReserves() const {
    return impl_->budget.heldBeyondReserves();
}

bool Host::acceptPaused() const {
    return impl_->server && impl_->server->acceptPaused();
}

std::size_t Host::childCount(int device) {
    std::lock_guard guard(impl_->stateLock);
    auto it = impl_->devices.find(device);
    return it == impl_->devices.end() ? 0 : it->second.device->children().size();
}

// The child is referenced under stateLock so it outlives the lock during queryInterface. An
// unknown device or an index past the end gives STATUS_NO_SUCH_DEVICE.
std::int32_t Host::queryChildInterface(int device, std::size_t childIndex, const GUID& type, void* buffer,
                                       std::uint16_t size, std::uint16_t version) {
    wdf::FxDevice* child = nullptr;
    {
        std::lock_guard guard(impl_->stateLock);
        auto it = impl_->devices.find(device);
        if (it == impl_->devices.end()) return STATUS_NO_SUCH_DEVICE;
        auto children = it->second.device->children();
        if (childIndex >= children.size()) return STATUS_NO_SUCH_DEVICE;
        child = children[childIndex];
        child->reference();
    }
    wdf::IrqlScope passive(PASSIVE_LEVEL);
    NTSTATUS status = child->queryInterface(type, buffer, size, version);
    child->dereference();
    return status;
}

// True once no record is left marked removed, that is, once the sweeps have finished every
// unplugged device; false on timeout. A sweep that finishes a device wakes the wait.
bool Host::waitForRemovals(std::chrono::milliseconds timeout) {
    std::unique_lock guard(impl_->stateLock);
    return impl_->removalsChanged.wait_for(guard, timeout, [&] {
        for (auto& [number, record] : impl_->devices)
            if (record.removed) return false;
        return true;
    });
}

}  // namespace hv::wdfhost
