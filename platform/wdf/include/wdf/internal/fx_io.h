// Requests, queues, memory objects and I/O targets of the framework stand-in.
//
// A request comes from a process (a create or a device control, answered through the file
// object's channel) or from the driver (WdfRequestCreate, sent to an I/O target). A process's
// request is queued, presented to the driver, possibly cancelled, and completed once; its object
// goes when it is completed. The driver's requests live until the driver deletes them.
#pragma once

#include <wdf/internal/fx_object.h>
#include <wdf/wdf_io.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace hv::wdf {

class FxDevice;
class FxFileObject;
class FxQueue;
class FxIoTarget;
class FxMemory;

// The operation a driver's request was formatted with, for the target it goes to. The target
// reads it when the request is sent and completes the request through FxIoTarget::completeSent.
class TargetOperation {
public:
    virtual ~TargetOperation() = default;
    // Completion parameters after the target completed the request (IoStatus is filled already).
    virtual void fillCompletionParams(WDF_REQUEST_COMPLETION_PARAMS& params) { (void)params; }
};

// Runs on the thread that made a process's request, once the request is a child of its device and
// before its file object starts it (null: none). For tests that let a close or a removal land there.
void setRequestMadeHook(std::function<void()> hook);

class FxRequest final : public FxObject {
public:
    enum class Origin { Process, Driver };
    enum class State { Idle, Queued, DriverOwned, Sent, Completed };

    // A request of a process on a file object (create or device control). The system buffer holds
    // max(input, output) bytes with the input copied in. Null when there is no memory for it.
    // The caller holds a reference on it until the file object started or refused it (its device
    // may be deleted meanwhile, and the request with it), and lets go of it then.
    static FxRequest* forProcess(FxDevice* device, FxFileObject* file, WDF_REQUEST_TYPE type,
                                 ULONG ioControlCode, const void* input, std::size_t inputLength,
                                 std::size_t outputLength);
    // A request the driver creates (WdfRequestCreate); registered by the caller.
    FxRequest(FxObject* parent, FxIoTarget* target);
    ~FxRequest() override;
    // Deleting a request releases what its formatting holds, as the framework does.
    void onCleanup() override;

    bool mayBeDeletedByDriver() const override { return origin_ == Origin::Driver; }

    Origin origin() const { return origin_; }
    WDF_REQUEST_TYPE requestType() const { return type_; }
    ULONG ioControlCode() const { return ioControlCode_; }
    std::size_t inputLength() const { return inputLength_; }
    std::size_t outputLength() const { return outputLength_; }
    FxFileObject* fileObject() const { return file_; }
    FxDevice* device() const { return device_; }
    bool is32Bit() const { return is32Bit_; }
    void* systemBuffer() const { return systemBuffer_; }
    // Where the output goes: the system buffer (buffered) or a separate one (direct methods).
    void* outputBuffer() const { return outputBuffer_ ? outputBuffer_ : systemBuffer_; }

    NTSTATUS status() const { return status_; }
    ULONG_PTR information() const { return information_; }
    void setInformation(ULONG_PTR information) { information_ = information; }
    State state() const;
    FxQueue* queue() const { return queue_; }

    NTSTATUS retrieveInputBuffer(std::size_t minimum, void** buffer, std::size_t* length) {
        return retrieveBuffer(false, minimum, buffer, length);
    }
    NTSTATUS retrieveOutputBuffer(std::size_t minimum, void** buffer, std::size_t* length) {
        return retrieveBuffer(true, minimum, buffer, length);
    }
    NTSTATUS retrieveMemory(bool output, WDFMEMORY* memory);

    // ---- Queue side ----
    // Taken into a queue's list (not presented).
    void enterQueue(FxQueue* queue);
    // Handed to the driver by a queue (presented or retrieved).
    void presentFrom(FxQueue* queue, bool counted);
    // Leaves the queue's list without being presented (cancel, purge): the driver owns it for its
    // canceled-on-queue callback.
    void leaveQueueForCancel(FxQueue* queue);

    // ---- Completion and cancellation ----
    void complete(NTSTATUS status, ULONG_PTR information);
    NTSTATUS markCancelable(PFN_WDF_REQUEST_CANCEL routine, bool reportCancelled);
    NTSTATUS unmarkCancelable();
    bool isCancelled() const;
    // Owned by the driver and marked cancelable (parked): power-down does not wait for it.
    bool parkedCancelable() const;
    // Cancels on the process's behalf (CancelIo, the process ending, a purge): in a queue it leaves
    // through the queue's canceled callback; owned by the driver it runs the cancel routine.
    void cancel();

    // ---- Driver requests and targets ----
    FxIoTarget* creationTarget() const { return creationTarget_; }
    FxIoTarget* formattedTarget() const { return formattedTarget_; }
    TargetOperation* operation() const { return operation_.get(); }
    // Formats the request for a target (p3's format calls use this).
    void setFormat(FxIoTarget* target, std::unique_ptr<TargetOperation> operation);
    void setCompletionRoutine(PFN_WDF_REQUEST_COMPLETION_ROUTINE routine, WDFCONTEXT context);
    NTSTATUS reuse(NTSTATUS status);
    void getCompletionParams(WDF_REQUEST_COMPLETION_PARAMS* params) const;
    // The target finished it (any IRQL up to dispatch): completion routine or synchronous waiter.
    void finishSent(NTSTATUS status, ULONG_PTR information);
    void markSent(bool synchronous);
    void failSend(NTSTATUS status);
    // Waits for a synchronous send to finish; false when the deadline passed first.
    bool waitSent(kclock::Nanos deadline);
    bool timedOut() const { return timedOut_.load(); }
    // Counts the sends of this request, so a time-out of an earlier send can tell it is stale.
    std::uint64_t sendCount() const { return sendCount_.load(); }
    void setTimedOut() { timedOut_ = true; }
    std::atomic<kclock::TimerId>& timeoutTimer() { return timeoutTimer_; }

    std::mutex& lock() { return lock_; }

private:
    FxRequest(FxDevice* device, FxFileObject* file);
    NTSTATUS retrieveBuffer(bool output, std::size_t minimum, void** buffer, std::size_t* length);

    Origin origin_;
    FxDevice* device_ = nullptr;
    FxFileObject* file_ = nullptr;
    WDF_REQUEST_TYPE type_ = WdfRequestTypeNoFormat;
    ULONG ioControlCode_ = 0;
    std::size_t inputLength_ = 0;
    std::size_t outputLength_ = 0;
    void* systemBuffer_ = nullptr;
    void* outputBuffer_ = nullptr;
    bool is32Bit_ = false;
    FxMemory* inputMemory_ = nullptr;
    FxMemory* outputMemory_ = nullptr;

    mutable std::mutex lock_;
    std::condition_variable sentDone_;
    State state_ = State::Idle;
    FxQueue* queue_ = nullptr;     // the queue it is in, or that presented it
    bool countedByQueue_ = false;  // counts against the queue's presented requests
    bool cancelled_ = false;
    PFN_WDF_REQUEST_CANCEL cancelRoutine_ = nullptr;
    bool cancelRoutineRunning_ = false;
    NTSTATUS status_ = STATUS_SUCCESS;
    ULONG_PTR information_ = 0;

    FxIoTarget* creationTarget_ = nullptr;
    FxIoTarget* formattedTarget_ = nullptr;
    std::unique_ptr<TargetOperation> operation_;
    PFN_WDF_REQUEST_COMPLETION_ROUTINE completionRoutine_ = nullptr;
    WDFCONTEXT completionContext_ = nullptr;
    bool synchronousSend_ = false;
    bool sentFinished_ = false;
    std::atomic<bool> timedOut_{false};
    std::atomic<std::uint64_t> sendCount_{0};
    std::atomic<kclock::TimerId> timeoutTimer_{0};
    WDF_REQUEST_COMPLETION_PARAMS completionParams_{};
};

class FxQueue final : public FxObject {
public:
    FxQueue(FxDevice* device, const WDF_IO_QUEUE_CONFIG& config, bool powerManaged);

    bool mayBeDeletedByDriver() const override { return !config_.DefaultQueue; }
    FxDevice* device() const { return device_; }
    const WDF_IO_QUEUE_CONFIG& config() const { return config_; }
    bool powerManaged() const { return powerManaged_; }

    // A request arrives (from the process, or forwarded by the driver). Presents it at once on this
    // thread when the queue dispatches and has room; keeps it otherwise. Not accepting: completed
    // with STATUS_INVALID_DEVICE_STATE.
    void queueRequest(FxRequest* request, bool forwarded);
    NTSTATUS retrieveNext(FxRequest** request);

    // Driver and power control.
    void start();
    // Stops presenting; with wait, returns when the driver owns no request of this queue any more
    // (requests parked as cancelable are not waited for).
    void stop(bool wait);
    // Stops accepting, cancels the requests in the list and the driver's cancelable requests.
    void purge(bool wait);
    // Cancels the listed requests of one file object (its handle is being cleaned up).
    void cancelQueuedFor(FxFileObject* file);
    // A request in the list is cancelled.
    void cancelQueued(FxRequest* request);
    // A request the driver owned left the driver (completed or forwarded): the queue may present
    // the next one.
    void removeOwned(FxRequest* request);
    // An owned request became cancelable or stopped being so.
    void ownedChanged();

protected:
    void onCleanup() override;

private:
    // Takes requests from the list while the queue may present them; the caller presents them
    // (after unlocking) with presentLater.
    std::vector<FxRequest*> takePresentable();
    void presentLater(const std::vector<FxRequest*>& requests);
    void present(FxRequest* request, bool inCallerContext);
    void waitForOwned(std::unique_lock<std::mutex>& guard);
    ULONG presentLimit() const;

    FxDevice* device_;
    WDF_IO_QUEUE_CONFIG config_;
    bool powerManaged_;
    std::mutex lock_;
    std::condition_variable ownedChanged_;
    bool accepting_ = true;
    bool dispatching_ = false;
    std::deque<FxRequest*> list_;
    struct Owned {
        FxRequest* request;
        bool counted;  // against the presented-request limit
    };
    std::vector<Owned> owned_;  // handed to the driver, not completed
    ULONG presented_ = 0;
};

class FxMemory final : public FxObject {
public:
    // Owns a pool block of the tag (freed with the object), or wraps memory it does not own.
    FxMemory(FxObject* parent, void* buffer, std::size_t size, ULONG ownedTag);
    ~FxMemory() override;
    void* buffer() const { return buffer_; }
    std::size_t size() const { return size_; }

private:
    void* buffer_;
    std::size_t size_;
    ULONG ownedTag_;  // 0: not owned
};

// An I/O target: something requests are sent to. The framework keeps the list of sent requests,
// the started/stopped state and the time-outs; a subclass carries out the operations.
class FxIoTarget : public FxObject {
public:
    FxIoTarget(FxDevice* device, FxObject* parent, ObjectType type = ObjectType::IoTarget);
    ~FxIoTarget() override;

    FxDevice* device() const { return device_; }
    NTSTATUS start();
    void stop(WDF_IO_TARGET_SENT_IO_ACTION action);
    WDF_IO_TARGET_STATE state() const;

    // WdfRequestSend: false when the request was not sent (its status tells why).
    bool send(FxRequest* request, const WDF_REQUEST_SEND_OPTIONS* options);
    // Called by the subclass when an operation it was given is done (any IRQL up to dispatch).
    void completeSent(FxRequest* request, NTSTATUS status, ULONG_PTR information);
    // WdfRequestCancelSentRequest.
    bool cancelSent(FxRequest* request);
    // Waits (at passive level) until no sent request remains and no completion routine runs.
    void waitForSentIo();

protected:
    // Starts the operation the request was formatted with. The default target has no lower driver:
    // every request fails with STATUS_INVALID_DEVICE_REQUEST.
    virtual void submit(FxRequest* request);
    // Asks an operation to end early; it still completes through completeSent.
    virtual void cancelOperation(FxRequest* request) { (void)request; }
    virtual NTSTATUS onStart() { return STATUS_SUCCESS; }
    // After a successful start, outside the target's lock (a target may send its own requests).
    virtual void onStarted() {}
    void onCleanup() override;

private:
    FxDevice* device_;
    mutable std::mutex lock_;
    std::condition_variable sentChanged_;
    WDF_IO_TARGET_STATE state_ = WdfIoTargetStarted;
    std::vector<FxRequest*> sent_;
    int completing_ = 0;  // completion routines running now; a stop waits for them too
};

// The I/O target behind a handle: WDFIOTARGET, or a USB device or pipe (which are targets too).
FxIoTarget* ioTargetFromHandle(WDFOBJECT handle, const char* caller);

// Waits on a condition for a kernel-clock deadline (-1: none). On a virtual clock a thread that
// steps the clock runs it forward while it waits, so completions scheduled on the clock arrive.
bool waitOnKernelClock(std::unique_lock<std::mutex>& guard, std::condition_variable& changed,
                       const std::function<bool()>& done, kclock::Nanos deadline);

}  // namespace hv::wdf
