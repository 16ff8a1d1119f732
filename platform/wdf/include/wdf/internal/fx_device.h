// The driver, device and file objects of the framework stand-in, and the PnP and power sequence
// the host drives them through.
#pragma once

#include <wdf/internal/bus_device.h>
#include <wdf/internal/fx_io.h>
#include <wdf/internal/requester.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace hv::wdf {

class FxDevice;
class FxFileObject;

class FxDriver final : public FxObject {
public:
    FxDriver(const WDF_DRIVER_CONFIG& config, std::u16string registryPath);

    bool mayBeDeletedByDriver() const override { return false; }
    const WDF_DRIVER_CONFIG& config() const { return config_; }
    ULONG poolTag() const;
    std::u16string& registryPath() { return registryPath_; }

    // The one driver this kernel runs, or null.
    static FxDriver* current();
    static void setCurrent(FxDriver* driver);

private:
    WDF_DRIVER_CONFIG config_;
    std::u16string registryPath_;
};

// The process side of one file object: the host answers requests and questions through it.
class IoChannel : public Requester {
public:
    // The file object of this channel exists (before its create runs).
    virtual void fileObjectCreated(FxFileObject* file) { (void)file; }
    // The create finished; on failure the file object is already gone.
    virtual void createCompleted(NTSTATUS status) = 0;
    // A request of this file object was completed: send the status, information and output.
    virtual void requestCompleted(std::uint64_t requestId, NTSTATUS status, ULONG_PTR information,
                                  const void* output, std::size_t outputLength) = 0;
    // The driver's cleanup of the handle has run (close follows when its requests have ended).
    virtual void cleanupCompleted() {}
    // Cleanup and close have run; the file object is gone.
    virtual void closeCompleted() = 0;
};

// The host follows what devices do on their own: interfaces turned on or off after the start,
// children reported missing.
class PnpObserver {
public:
    virtual ~PnpObserver() = default;
    virtual void interfacesChanged(FxDevice* device) = 0;
    virtual void childRemoved(FxDevice* parent, FxDevice* child) = 0;
    // A file object of the device is gone (closed, or its create failed).
    virtual void fileClosed(FxDevice* device) = 0;
};
void setPnpObserver(PnpObserver* observer);
PnpObserver* pnpObserver();

}  // namespace hv::wdf

// The init record of a device, as EvtDriverDeviceAdd and WdfPdoInitAllocate hand it out.
struct WDFDEVICE_INIT {
    bool pdo = false;
    hv::wdf::FxDevice* parent = nullptr;  // the function device of a child
    hv::wdf::BusDevice* bus = nullptr;
    std::u16string instanceId;
    bool hasPnpCallbacks = false;
    WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
    bool hasRequestAttributes = false;
    WDF_OBJECT_ATTRIBUTES requestAttributes{};
    bool hasFileConfig = false;
    WDF_FILEOBJECT_CONFIG fileConfig{};
    bool hasFileAttributes = false;
    WDF_OBJECT_ATTRIBUTES fileAttributes{};
    WDF_DEVICE_IO_TYPE ioType = WdfDeviceIoBuffered;
    DEVICE_TYPE deviceType = FILE_DEVICE_UNKNOWN;
    bool exclusive = false;
    // Child identity.
    std::u16string deviceId;
    std::vector<std::u16string> hardwareIds;
    std::vector<std::u16string> compatibleIds;
    std::u16string description;
    std::u16string location;
    LCID textLocale = 0;
    LCID defaultLocale = 0;
    // The device made from this record (so the host finds what EvtDriverDeviceAdd created).
    hv::wdf::FxDevice* created = nullptr;
};

namespace hv::wdf {

class FxDevice final : public FxObject {
public:
    enum class PnpState { Added, Started, Removing, Removed };

    FxDevice(FxDriver* driver, WDFDEVICE_INIT& init);
    ~FxDevice() override;

    bool mayBeDeletedByDriver() const override;

    FxDriver* driver() const { return driver_; }
    BusDevice* busDevice() const { return bus_; }
    bool isChild() const { return pdo_; }
    FxDevice* parentDevice() const { return parentDevice_; }
    const std::u16string& instanceId() const { return instanceId_; }
    const WDFDEVICE_INIT& init() const { return init_; }
    WDF_DEVICE_IO_TYPE ioType() const { return init_.ioType; }

    // ---- Objects of the device ----
    void addQueue(FxQueue* queue);
    void removeQueue(FxQueue* queue);
    FxQueue* defaultQueue() const { return defaultQueue_; }
    FxIoTarget* defaultTarget() const { return defaultTarget_; }
    void createDefaultTarget();
    std::vector<FxQueue*> queues();

    struct Interface {
        GUID classGuid;
        std::u16string referenceString;
        bool enabled;
    };
    NTSTATUS addInterface(const GUID& classGuid, std::u16string referenceString);
    void setInterfaceState(const GUID& classGuid, const std::u16string& referenceString, bool enabled);
    std::vector<Interface> interfaces();

    struct QueryInterface {
        GUID type;
        std::vector<unsigned char> record;  // the interface as registered (a copy)
        PFN_WDF_DEVICE_PROCESS_QUERY_INTERFACE_REQUEST callback;
    };
    NTSTATUS addQueryInterface(const WDF_QUERY_INTERFACE_CONFIG& config);
    // IRP_MN_QUERY_INTERFACE from an outside driver: copies the interface into buffer (which
    // holds size bytes and is prefilled with the caller's header) and references it.
    NTSTATUS queryInterface(const GUID& type, void* buffer, USHORT size, USHORT version);

    WDF_DEVICE_PNP_CAPABILITIES pnpCapabilities() const;
    void setPnpCapabilities(const WDF_DEVICE_PNP_CAPABILITIES& capabilities);
    void setBusInformation(const PNP_BUS_INFORMATION& information);
    NTSTATUS addStaticChild(FxDevice* child);
    std::vector<FxDevice*> children();
    bool reportedMissing() const { return reportedMissing_; }
    // WdfDeviceSetDeviceState with Removed: the child leaves; PnP removes it (asynchronously).
    void reportMissing();
    // Whether a child is still present and not removed (for tests).
    bool present() const;

    // ---- PnP and power, driven by the host (passive level, one operation at a time) ----
    PnpState pnpState() const { return pnpState_; }
    bool inD0() const { return inD0_; }
    bool started() const { return pnpState_ == PnpState::Started; }
    // Prepare hardware, D0 entry, queues, self-managed I/O init, interfaces, children. On failure
    // the device is already taken down (release hardware ...) and must be finished.
    NTSTATUS start();
    // Self-managed suspend and D0 exit (queues hold their requests); resume is the way back.
    NTSTATUS suspend();
    NTSTATUS resume();
    // The device leaves: down to release hardware, queues purged, self-managed flush. The device
    // object stays while handles are open. A surprise removal first calls the driver's
    // surprise-removal callback; an orderly one (the host shutting down) does not.
    void surpriseRemove(bool surprise = true);
    // Removal after the last handle closed: self-managed cleanup and deletion of the device.
    void finishRemoval();

    // ---- File objects ----
    // A process opens a handle: makes the file object and runs the create. The result arrives at
    // channel->createCompleted. Returns the file object (null when the device refuses at once).
    FxFileObject* openFile(std::shared_ptr<IoChannel> channel, std::u16string fileName);
    std::size_t openFileCount();
    void fileClosed(FxFileObject* file);
    // A device control request from a process.
    void dispatchDeviceControl(FxRequest* request);
    // Waits (in real time: the files close on other threads) until no file object is left.
    bool waitForFilesClosed(std::chrono::milliseconds timeout);
    // Waits, without a time-out, until every file object left has run its cleanup and waits only
    // for requests still in the driver. Their closes must have been asked for.
    void waitForCleanups();
    // A file object's cleanup has run.
    void fileCleanedUp();

protected:
    void onCleanup() override;

private:
    NTSTATUS callD0Entry(WDF_POWER_DEVICE_STATE previous);
    void leaveD0(WDF_POWER_DEVICE_STATE target);
    void powerDownQueues();
    void powerUpQueues();
    void takeDown(bool removed);
    void removeChildren();

    FxDriver* driver_;
    WDFDEVICE_INIT init_;
    bool pdo_;
    FxDevice* parentDevice_;
    BusDevice* bus_;
    std::u16string instanceId_;

    std::mutex lock_;
    std::condition_variable filesChanged_;
    std::vector<FxQueue*> queues_;
    FxQueue* defaultQueue_ = nullptr;
    FxIoTarget* defaultTarget_ = nullptr;
    std::vector<Interface> interfaces_;
    std::vector<QueryInterface> queryInterfaces_;
    WDF_DEVICE_PNP_CAPABILITIES capabilities_{};
    bool hasBusInformation_ = false;
    PNP_BUS_INFORMATION busInformation_{};
    std::vector<FxDevice*> children_;
    std::atomic<bool> addedAsChild_{false};
    std::atomic<bool> reportedMissing_{false};
    std::vector<FxFileObject*> files_;

    std::atomic<PnpState> pnpState_{PnpState::Added};
    bool hardwarePrepared_ = false;
    std::atomic<bool> inD0_{false};
    bool selfManagedIoStarted_ = false;  // init was called
    bool selfManagedIoRunning_ = false;  // init succeeded and no suspend since
    WDFCMRESLIST resourcesRaw_ = nullptr;
    WDFCMRESLIST resourcesTranslated_ = nullptr;
};

class FxFileObject final : public FxObject {
public:
    FxFileObject(FxDevice* device, std::shared_ptr<IoChannel> channel, std::u16string fileName);

    bool mayBeDeletedByDriver() const override { return false; }
    FxDevice* device() const { return device_; }
    const std::shared_ptr<IoChannel>& channel() const { return channel_; }
    PUNICODE_STRING fileName() { return fileName_.Length ? &fileName_ : nullptr; }
    bool is32Bit() const { return channel_ && channel_->is32Bit(); }

    // A request of this file object starts and ends (the file closes only after its last request).
    // A request of the handle that comes once the cleanup has begun, or that went with its device,
    // does not start: false.
    bool requestStarted(FxRequest* request, std::uint64_t processRequestId);
    void requestEnded(FxRequest* request);
    std::uint64_t processRequestId(FxRequest* request);
    // Cancels the process request with this id, if it is still running.
    void cancelProcessRequest(std::uint64_t id);

    void createFinished(NTSTATUS status);
    // The handle is closed (or the process ended: then every running request is cancelled first).
    // Cleanup runs now; close when the last request has ended.
    void close(bool processEnded);
    // Runs close (or, after a failed create, just removes the object) once nothing is left to wait for.
    void closeIfDone();
    // Cleaned up, with requests still running: its close comes when they end.
    bool awaitsOnlyRequests();

private:
    FxDevice* device_;
    std::shared_ptr<IoChannel> channel_;
    std::u16string nameStorage_;
    UNICODE_STRING fileName_{};

    std::mutex lock_;
    struct Running {
        FxRequest* request;
        std::uint64_t id;
    };
    std::vector<Running> running_;
    bool created_ = false;
    bool createFailed_ = false;
    bool closing_ = false;
    bool cleanedUp_ = false;
    bool closed_ = false;
};

// Lower-case text of a GUID in braces, as device paths carry it.
std::u16string guidText(const GUID& guid);

}  // namespace hv::wdf
