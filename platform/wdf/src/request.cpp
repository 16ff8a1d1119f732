// Requests: their buffers, completion, cancellation, and the driver's own requests sent to targets.
#include <wdf/internal/fx_device.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

namespace hv::wdf {
namespace {

// This tag marks the zeroed buffers that allocateBuffer makes, and the destructor frees
// systemBuffer_ and outputBuffer_ with the same tag.
constexpr ULONG kSystemBufferTag = makePoolTag("FxSb");

// A test's pause between the making of a process's request and its start (setRequestMadeHook).
struct RequestMadeHook {
    // This flag is true only while a non-empty hook is installed, so runRequestMadeHook can skip
    // the mutex for every request when no test has set a hook.
    std::atomic<bool> armed{false};
    std::mutex lock;
    std::function<void()> hook;
};

RequestMadeHook& requestMadeHook() {
    static RequestMadeHook* hook = new RequestMadeHook;  // requests may outlive static destruction
    return *hook;
}

// Copies the hook under the lock and calls it after the lock is released. A hook that blocks, or
// that calls setRequestMadeHook itself, therefore never holds or retakes the mutex.
void runRequestMadeHook() {
    RequestMadeHook& made = requestMadeHook();
    if (!made.armed.load(std::memory_order_relaxed)) return;
    std::function<void()> hook;
    {
        std::lock_guard guard(made.lock);
        hook = made.hook;
    }
    if (hook) hook();
}

// Returns zero-filled non-paged memory, or null for a zero size or a failed allocation. Callers
// tell these two cases apart by the length they asked for.
void* allocateBuffer(std::size_t size) {
    if (size == 0) return nullptr;
    void* block = ExAllocatePoolWithTag(NonPagedPoolNx, size, kSystemBufferTag);
    // Because the buffer is zeroed, output bytes the driver never writes are returned to the
    // process as zeros.
    if (block) std::memset(block, 0, size);
    return block;
}

}  // namespace

// Installs the hook, or removes it when given an empty function; the flag and the function change
// together under the lock.
void setRequestMadeHook(std::function<void()> hook) {
    RequestMadeHook& made = requestMadeHook();
    std::lock_guard guard(made.lock);
    made.armed.store(static_cast<bool>(hook), std::memory_order_relaxed);
    made.hook = std::move(hook);
}

// A request from a process: it carries the device and the file it came through, and the device is
// its parent.
FxRequest::FxRequest(FxDevice* device, FxFileObject* file)
    : FxObject(ObjectType::Request, device), origin_(Origin::Process), device_(device), file_(file) {}

// A request the driver makes for itself. Its device is the creation target's device, or null when
// it is created without a target.
FxRequest::FxRequest(FxObject* parent, FxIoTarget* target)
    : FxObject(ObjectType::Request, parent), origin_(Origin::Driver), creationTarget_(target) {
    device_ = target ? target->device() : nullptr;
    WDF_REQUEST_COMPLETION_PARAMS_INIT(&completionParams_);
}

FxRequest::~FxRequest() {
    if (systemBuffer_) ExFreePoolWithTag(systemBuffer_, kSystemBufferTag);
    if (outputBuffer_) ExFreePoolWithTag(outputBuffer_, kSystemBufferTag);
}

void FxRequest::onCleanup() {
    // A format holds references (the URB memory, which may be the request's own child): dropped
    // here, or the request and that memory would keep each other alive. A request still sent keeps
    // its format until it completes.
    std::unique_ptr<TargetOperation> dropped;  // released outside the lock
    std::lock_guard guard(lock_);
    // dropped is declared before guard, so its destructor runs after the unlock. A Sent request
    // keeps operation_, because finishSent still reads it.
    if (state_ != State::Sent) dropped.swap(operation_);
}

// Builds a request for a process's I/O. It copies the input into a framework-owned buffer sized by
// the transfer method, applies the device's request attributes, and then registers the request
// with one reference held for the caller. Returns null when an allocation or the attributes fail.
FxRequest* FxRequest::forProcess(FxDevice* device, FxFileObject* file, WDF_REQUEST_TYPE type,
                                 ULONG ioControlCode, const void* input, std::size_t inputLength,
                                 std::size_t outputLength) {
    auto* request = new FxRequest(device, file);
    request->type_ = type;
    request->ioControlCode_ = ioControlCode;
    request->inputLength_ = inputLength;
    request->outputLength_ = outputLength;
    request->is32Bit_ = file && file->is32Bit();
    bool ioctl = type == WdfRequestTypeDeviceControl || type == WdfRequestTypeDeviceControlInternal;
    // Reads, writes and all other types are handled like METHOD_BUFFERED; only device controls
    // take the method from their control code.
    ULONG method = ioctl ? METHOD_FROM_CTL_CODE(ioControlCode) : METHOD_BUFFERED;
    bool ok = true;
    if (method == METHOD_BUFFERED) {
        // One system buffer serves input and output.
        request->systemBuffer_ = allocateBuffer(std::max(inputLength, outputLength));
        // A null buffer counts as a failure only when a length was asked for. For example, input 8
        // and output 64 allocate one 64-byte buffer, while input 0 and output 0 allocate nothing
        // and still succeed.
        ok = request->systemBuffer_ || std::max(inputLength, outputLength) == 0;
    } else if (method != METHOD_NEITHER) {
        request->systemBuffer_ = allocateBuffer(inputLength);
        request->outputBuffer_ = allocateBuffer(outputLength);
        ok = (request->systemBuffer_ || inputLength == 0) && (request->outputBuffer_ || outputLength == 0);
    }
    // Only the input length is copied, so the rest of a METHOD_BUFFERED buffer stays zero until
    // the driver writes output.
    if (ok && inputLength && request->systemBuffer_) std::memcpy(request->systemBuffer_, input, inputLength);
    if (ok && device->init().hasRequestAttributes)
        ok = NT_SUCCESS(request->applyAttributes(&device->init().requestAttributes));
    if (!ok) {
        // The failure comes before the reference and before registerObject, so the request is torn
        // down through the unregistered path.
        request->destroyUnregistered();
        return nullptr;
    }
    // The caller's reference: a child of a device being deleted goes at once, or with it later,
    // and the caller still has it to start or refuse.
    request->reference();
    request->registerObject();
    // Runs after registration and before the caller gets the request. This gives a test a point
    // where the request exists but has not yet been started.
    runRequestMadeHook();
    return request;
}

FxRequest::State FxRequest::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

// A write has an input buffer only, a read an output buffer only; device controls have both,
// except with METHOD_NEITHER (the driver gets the caller's addresses instead).
NTSTATUS FxRequest::retrieveBuffer(bool output, std::size_t minimum, void** buffer, std::size_t* length) {
    // A null buffer returns STATUS_INVALID_PARAMETER without writing anything; every later failure
    // leaves *buffer null.
    if (!buffer) return STATUS_INVALID_PARAMETER;
    *buffer = nullptr;
    const WDF_REQUEST_TYPE transfer = output ? WdfRequestTypeRead : WdfRequestTypeWrite;
    // For example, asking a write for its output buffer, or asking a create for any buffer, gives
    // STATUS_INVALID_DEVICE_REQUEST.
    if (type_ != WdfRequestTypeDeviceControl && type_ != WdfRequestTypeDeviceControlInternal &&
        type_ != transfer)
        return STATUS_INVALID_DEVICE_REQUEST;
    // When type_ differs from transfer here, the request is a device control, and no buffers are
    // ever allocated for its METHOD_NEITHER form.
    if (type_ != transfer && METHOD_FROM_CTL_CODE(ioControlCode_) == METHOD_NEITHER)
        return STATUS_INVALID_DEVICE_REQUEST;
    // Buffers are refused once the request is completed, even though they are freed only with the
    // object.
    if (state() == State::Completed) return STATUS_INTERNAL_ERROR;
    const std::size_t available = output ? outputLength_ : inputLength_;
    // A zero length is always too small, even with a minimum of 0. For example, an output length
    // of 16 passes a minimum of 16 but fails a minimum of 32.
    if (available == 0 || available < minimum) return STATUS_BUFFER_TOO_SMALL;
    *buffer = output ? outputBuffer() : systemBuffer_;
    if (length) *length = available;
    return STATUS_SUCCESS;
}

// Wraps the buffer that retrieveBuffer returns in an FxMemory child of this request. It asks for a
// minimum of 0, so an empty buffer fails. The wrapper is made once per direction and returned
// again on later calls.
NTSTATUS FxRequest::retrieveMemory(bool output, WDFMEMORY* memory) {
    if (!memory) return STATUS_INVALID_PARAMETER;
    void* buffer;
    std::size_t length;
    NTSTATUS status =
        output ? retrieveOutputBuffer(0, &buffer, &length) : retrieveInputBuffer(0, &buffer, &length);
    if (!NT_SUCCESS(status)) return status;
    FxMemory*& cached = output ? outputMemory_ : inputMemory_;
    if (!cached) {
        auto* wrapper = new FxMemory(this, buffer, length, 0);
        wrapper->registerObject();
        cached = wrapper;
    }
    *memory = cached->handleAs<WDFMEMORY>();
    return STATUS_SUCCESS;
}

void FxRequest::enterQueue(FxQueue* queue) {
    std::lock_guard guard(lock_);
    state_ = State::Queued;
    queue_ = queue;
    countedByQueue_ = false;
}

// The queue hands the request to the driver, which may now complete it or mark it cancelable;
// counted is kept in countedByQueue_.
void FxRequest::presentFrom(FxQueue* queue, bool counted) {
    std::lock_guard guard(lock_);
    state_ = State::DriverOwned;
    queue_ = queue;
    countedByQueue_ = counted;
}

// Moves a request that is leaving its queue for cancellation to DriverOwned. complete bug-checks a
// Queued request, so this lets complete be called on it.
void FxRequest::leaveQueueForCancel(FxQueue* queue) {
    std::lock_guard guard(lock_);
    state_ = State::DriverOwned;
    queue_ = queue;
    countedByQueue_ = false;
}

// Ends a process's request once. It records the status and information under the lock, detaches
// the request from its queue, reports the result through the file, and then deletes the request.
void FxRequest::complete(NTSTATUS status, ULONG_PTR information) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestComplete");
    if (origin_ == Origin::Driver)
        bugCheck("WdfRequestComplete: a request the driver created is deleted, not completed");
    FxQueue* queue;
    {
        std::lock_guard guard(lock_);
        if (state_ == State::Completed) bugCheck("WdfRequestComplete: request %p completed twice", this);
        if (state_ == State::Queued) bugCheck("WdfRequestComplete: request %p is still in a queue", this);
        state_ = State::Completed;
        cancelRoutine_ = nullptr;
        queue = queue_;
        status_ = status;
        information_ = information;
    }
    if (queue) queue->removeOwned(this);
    // Without a file there is no one to report to, so the request is only deleted.
    if (!file_) {
        deleteObject();
        return;
    }
    if (type_ == WdfRequestTypeCreate) {
        // A create's status goes to the file object instead of the channel.
        file_->createFinished(status);
    } else if (auto& channel = file_->channel()) {
        // An error returns no data; a success or warning at most the output buffer's length.
        std::size_t copied = NT_ERROR(status) ? 0 : std::min<std::size_t>(information, outputLength_);
        ULONG_PTR reported = NT_ERROR(status) ? information : std::min<ULONG_PTR>(information, outputLength_);
        channel->requestCompleted(file_->processRequestId(this), status, reported, outputBuffer(), copied);
    }
    // Ending the request may close the file and so let the device's removal finish, which deletes
    // what is left of its children: the request is deleted first, kept only by the file's
    // reference, and nothing of it is touched once that is dropped.
    FxFileObject* file = file_;
    deleteObject();
    file->requestEnded(this);
}

// Parks routine as the cancel routine of a driver-owned request. If the request was already
// cancelled, it either returns STATUS_CANCELLED (the Ex form) or runs routine at once.
NTSTATUS FxRequest::markCancelable(PFN_WDF_REQUEST_CANCEL routine, bool reportCancelled) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestMarkCancelable");
    if (!routine) bugCheck("WdfRequestMarkCancelable: no cancel routine");
    FxQueue* queue;
    {
        std::unique_lock guard(lock_);
        if (state_ != State::DriverOwned)
            bugCheck("WdfRequestMarkCancelable: request %p is not the driver's", this);
        if (cancelled_ && !cancelRoutineRunning_) {
            if (reportCancelled) return STATUS_CANCELLED;
            // This is set before the call, so unmarkCancelable returns STATUS_CANCELLED and
            // another markCancelable does not start the routine again.
            cancelRoutineRunning_ = true;
            // The lock is released first because the routine may complete the request, and
            // complete takes lock_.
            guard.unlock();
            IrqlScope dispatch(DISPATCH_LEVEL);
            routine(handleAs<WDFREQUEST>());
            return STATUS_SUCCESS;
        }
        cancelRoutine_ = routine;
        queue = queue_;
    }
    if (queue) queue->ownedChanged();
    return STATUS_SUCCESS;
}

// Takes back a parked cancel routine. Returns STATUS_CANCELLED when the routine has already been
// started, and STATUS_INVALID_DEVICE_REQUEST when none is parked.
NTSTATUS FxRequest::unmarkCancelable() {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestUnmarkCancelable");
    FxQueue* queue;
    {
        std::lock_guard guard(lock_);
        if (cancelRoutineRunning_) return STATUS_CANCELLED;
        if (!cancelRoutine_) return STATUS_INVALID_DEVICE_REQUEST;
        cancelRoutine_ = nullptr;
        queue = queue_;
    }
    if (queue) queue->ownedChanged();
    return STATUS_SUCCESS;
}

bool FxRequest::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

bool FxRequest::parkedCancelable() const {
    std::lock_guard guard(lock_);
    return cancelRoutine_ != nullptr;
}

// Acts on the first cancel only. A queued request goes back to its queue, a driver-owned request
// with a parked routine runs that routine, and a sent request is cancelled at its target. In any
// other case only cancelled_ is set, for markCancelable and isCancelled to see later.
void FxRequest::cancel() {
    std::unique_lock guard(lock_);
    if (state_ == State::Completed || cancelled_) return;
    cancelled_ = true;
    if (state_ == State::Queued) {
        FxQueue* queue = queue_;
        guard.unlock();
        queue->cancelQueued(this);
    } else if (state_ == State::DriverOwned && cancelRoutine_) {
        PFN_WDF_REQUEST_CANCEL routine = cancelRoutine_;
        cancelRoutine_ = nullptr;
        cancelRoutineRunning_ = true;
        guard.unlock();
        IrqlScope dispatch(DISPATCH_LEVEL);
        routine(handleAs<WDFREQUEST>());
    } else if (state_ == State::Sent) {
        FxIoTarget* target = formattedTarget_;
        guard.unlock();
        target->cancelSent(this);
    }
}

// ---- The driver's requests ------------------------------------------------------------------------------

void FxRequest::setFormat(FxIoTarget* target, std::unique_ptr<TargetOperation> operation) {
    // finishSent still reads operation_ of a sent request, so changing the format at that point
    // bug-checks.
    std::lock_guard guard(lock_);
    if (state_ == State::Sent) bugCheck("format of request %p while it is sent", this);
    formattedTarget_ = target;
    operation_ = std::move(operation);
}

void FxRequest::setCompletionRoutine(PFN_WDF_REQUEST_COMPLETION_ROUTINE routine, WDFCONTEXT context) {
    std::lock_guard guard(lock_);
    completionRoutine_ = routine;
    completionContext_ = context;
}

// Readies a driver-created request that is not sent for another use. The status becomes the given
// one, information becomes 0, and the format, completion routine and flags are cleared; state_ and
// sendCount_ are left as they are.
NTSTATUS FxRequest::reuse(NTSTATUS status) {
    std::lock_guard guard(lock_);
    if (state_ == State::Sent) bugCheck("WdfRequestReuse: request %p is still sent", this);
    if (origin_ != Origin::Driver)
        bugCheck("WdfRequestReuse: request %p was not created by the driver", this);
    status_ = status;
    information_ = 0;
    formattedTarget_ = nullptr;
    operation_.reset();
    completionRoutine_ = nullptr;
    completionContext_ = nullptr;
    sentFinished_ = false;
    timedOut_ = false;
    cancelled_ = false;
    WDF_REQUEST_COMPLETION_PARAMS_INIT(&completionParams_);
    return STATUS_SUCCESS;
}

void FxRequest::getCompletionParams(WDF_REQUEST_COMPLETION_PARAMS* params) const {
    std::lock_guard guard(lock_);
    *params = completionParams_;
}

// Marks the request Sent; a second markSent before finishSent bug-checks.
void FxRequest::markSent(bool synchronous) {
    std::lock_guard guard(lock_);
    if (state_ == State::Sent) bugCheck("WdfRequestSend: request %p is already sent", this);
    state_ = State::Sent;
    ++sendCount_;
    synchronousSend_ = synchronous;
    sentFinished_ = false;
    // Flags from an earlier send are cleared, so a cancel or timeout of that send does not mark
    // this one.
    cancelled_ = false;
    timedOut_ = false;
}

void FxRequest::failSend(NTSTATUS status) {
    std::lock_guard guard(lock_);
    status_ = status;
    information_ = 0;
}

// Ends a send. It returns the request to Idle and fills completionParams_ from the result and the
// format. It then wakes a synchronous sender, or calls the completion routine for an asynchronous
// send.
void FxRequest::finishSent(NTSTATUS status, ULONG_PTR information) {
    PFN_WDF_REQUEST_COMPLETION_ROUTINE routine;
    WDFCONTEXT context;
    FxIoTarget* target;
    bool synchronous;
    {
        std::lock_guard guard(lock_);
        if (state_ != State::Sent) bugCheck("a target completed request %p, which is not sent", this);
        // A request that was cancelled because its send timed out reports STATUS_IO_TIMEOUT
        // instead of STATUS_CANCELLED.
        if (timedOut_ && status == STATUS_CANCELLED) status = STATUS_IO_TIMEOUT;
        state_ = State::Idle;
        status_ = status;
        information_ = information;
        WDF_REQUEST_COMPLETION_PARAMS_INIT(&completionParams_);
        completionParams_.IoStatus.Status = status;
        completionParams_.IoStatus.Information = information;
        if (operation_) operation_->fillCompletionParams(completionParams_);
        sentFinished_ = true;
        synchronous = synchronousSend_;
        routine = completionRoutine_;
        context = completionContext_;
        target = formattedTarget_;
        // The notify happens under the lock, after sentFinished_ is set, so waitSent cannot miss
        // the change.
        if (synchronous) sentDone_.notify_all();
    }
    // A synchronous sender reads the results itself, so the completion routine runs only for
    // asynchronous sends. It runs outside lock_ and at DISPATCH_LEVEL.
    if (!synchronous && routine) {
        IrqlScope dispatch(DISPATCH_LEVEL);
        routine(handleAs<WDFREQUEST>(), target ? target->handleAs<WDFIOTARGET>() : nullptr,
                &completionParams_, context);
    }
}

// Waits on sentDone_ until finishSent sets sentFinished_ or the kernel-clock deadline arrives, and
// returns waitOnKernelClock's result.
bool FxRequest::waitSent(kclock::Nanos deadline) {
    std::unique_lock guard(lock_);
    return waitOnKernelClock(
        guard, sentDone_, [&] { return sentFinished_; }, deadline);
}

}  // namespace hv::wdf

using namespace hv::wdf;

namespace {
FxRequest* requestOf(WDFREQUEST handle, const char* caller) {
    return fromHandle<FxRequest>(handle, ObjectType::Request, caller);
}
}  // namespace

extern "C" {

void WdfRequestComplete(WDFREQUEST request, NTSTATUS status) {
    FxRequest* r = requestOf(request, "WdfRequestComplete");
    // Completes with whatever information WdfRequestSetInformation stored.
    r->complete(status, r->information());
}

void WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information) {
    requestOf(request, "WdfRequestCompleteWithInformation")->complete(status, information);
}

void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information) {
    requestOf(request, "WdfRequestSetInformation")->setInformation(information);
}

ULONG_PTR WdfRequestGetInformation(WDFREQUEST request) {
    return requestOf(request, "WdfRequestGetInformation")->information();
}

NTSTATUS WdfRequestGetStatus(WDFREQUEST request) {
    return requestOf(request, "WdfRequestGetStatus")->status();
}

void WdfRequestGetParameters(WDFREQUEST request, PWDF_REQUEST_PARAMETERS parameters) {
    FxRequest* r = requestOf(request, "WdfRequestGetParameters");
    WDF_REQUEST_PARAMETERS_INIT(parameters);
    parameters->Type = r->requestType();
    // Only device controls, reads and writes fill in their parameters; every other type gets just
    // its Type on the initialized structure.
    switch (r->requestType()) {
        case WdfRequestTypeDeviceControl:
        case WdfRequestTypeDeviceControlInternal:
            parameters->Parameters.DeviceIoControl.OutputBufferLength = r->outputLength();
            parameters->Parameters.DeviceIoControl.InputBufferLength = r->inputLength();
            parameters->Parameters.DeviceIoControl.IoControlCode = r->ioControlCode();
            break;
        case WdfRequestTypeRead:
            parameters->Parameters.Read.Length = r->outputLength();
            break;
        case WdfRequestTypeWrite:
            parameters->Parameters.Write.Length = r->inputLength();
            break;
        default:
            break;
    }
}

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, size_t minimumRequiredLength, PVOID* buffer,
                                       size_t* length) {
    return requestOf(request, "WdfRequestRetrieveInputBuffer")
        ->retrieveInputBuffer(minimumRequiredLength, buffer, length);
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimumRequiredSize, PVOID* buffer,
                                        size_t* length) {
    return requestOf(request, "WdfRequestRetrieveOutputBuffer")
        ->retrieveOutputBuffer(minimumRequiredSize, buffer, length);
}

NTSTATUS WdfRequestRetrieveInputMemory(WDFREQUEST request, WDFMEMORY* memory) {
    return requestOf(request, "WdfRequestRetrieveInputMemory")->retrieveMemory(false, memory);
}

NTSTATUS WdfRequestRetrieveOutputMemory(WDFREQUEST request, WDFMEMORY* memory) {
    return requestOf(request, "WdfRequestRetrieveOutputMemory")->retrieveMemory(true, memory);
}

WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST request) {
    FxFileObject* file = requestOf(request, "WdfRequestGetFileObject")->fileObject();
    return file ? file->handleAs<WDFFILEOBJECT>() : nullptr;
}

WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST request) {
    FxQueue* queue = requestOf(request, "WdfRequestGetIoQueue")->queue();
    return queue ? queue->handleAs<WDFQUEUE>() : nullptr;
}

BOOLEAN WdfRequestIsFrom32BitProcess(WDFREQUEST request) {
    return requestOf(request, "WdfRequestIsFrom32BitProcess")->is32Bit() ? TRUE : FALSE;
}

KPROCESSOR_MODE WdfRequestGetRequestorMode(WDFREQUEST request) {
    // Process requests report UserMode, and requests the driver created report KernelMode.
    return requestOf(request, "WdfRequestGetRequestorMode")->origin() == FxRequest::Origin::Process
               ? UserMode
               : KernelMode;
}

void WdfRequestMarkCancelable(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL evtRequestCancel) {
    requestOf(request, "WdfRequestMarkCancelable")->markCancelable(evtRequestCancel, false);
}

NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL evtRequestCancel) {
    return requestOf(request, "WdfRequestMarkCancelableEx")->markCancelable(evtRequestCancel, true);
}

NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST request) {
    return requestOf(request, "WdfRequestUnmarkCancelable")->unmarkCancelable();
}

BOOLEAN WdfRequestIsCanceled(WDFREQUEST request) {
    return requestOf(request, "WdfRequestIsCanceled")->isCancelled() ? TRUE : FALSE;
}

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE destinationQueue) {
    FxRequest* r = requestOf(request, "WdfRequestForwardToIoQueue");
    FxQueue* queue = fromHandle<FxQueue>(destinationQueue, ObjectType::Queue, "WdfRequestForwardToIoQueue");
    // Only a process's request that the driver currently owns may be forwarded.
    if (r->origin() != FxRequest::Origin::Process || r->state() != FxRequest::State::DriverOwned)
        return STATUS_INVALID_DEVICE_REQUEST;
    // Forwarding to the queue the request came from, or to a queue of another device, is refused.
    if (queue == r->queue() || queue->device() != r->device()) return STATUS_INVALID_DEVICE_REQUEST;
    if (FxQueue* from = r->queue()) from->removeOwned(r);
    queue->queueRequest(r, true);
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFIOTARGET ioTarget, WDFREQUEST* request) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestCreate");
    if (!request) return STATUS_INVALID_PARAMETER;
    *request = nullptr;
    FxIoTarget* target = ioTarget ? ioTargetFromHandle(ioTarget, "WdfRequestCreate") : nullptr;
    FxObject* parent = nullptr;
    // The parent is the given ParentObject if there is one, else the target's device, else the
    // current driver.
    if (attributes && attributes->ParentObject)
        parent = objectFromHandle(attributes->ParentObject, "WdfRequestCreate");
    else if (target)
        parent = target->device();
    else
        parent = FxDriver::current();
    auto* r = new FxRequest(parent, target);
    NTSTATUS status = r->finishCreate(attributes);
    if (!NT_SUCCESS(status)) return status;
    *request = r->handleAs<WDFREQUEST>();
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestReuse(WDFREQUEST request, PWDF_REQUEST_REUSE_PARAMS reuseParams) {
    if (!reuseParams || reuseParams->Size != sizeof(WDF_REQUEST_REUSE_PARAMS))
        return STATUS_INVALID_PARAMETER;
    return requestOf(request, "WdfRequestReuse")->reuse(reuseParams->Status);
}

void WdfRequestSetCompletionRoutine(WDFREQUEST request, PFN_WDF_REQUEST_COMPLETION_ROUTINE completionRoutine,
                                    WDFCONTEXT completionContext) {
    requestOf(request, "WdfRequestSetCompletionRoutine")
        ->setCompletionRoutine(completionRoutine, completionContext);
}

BOOLEAN WdfRequestSend(WDFREQUEST request, WDFIOTARGET target, PWDF_REQUEST_SEND_OPTIONS options) {
    FxRequest* r = requestOf(request, "WdfRequestSend");
    FxIoTarget* t = ioTargetFromHandle(target, "WdfRequestSend");
    return t->send(r, options) ? TRUE : FALSE;
}

void WdfRequestGetCompletionParams(WDFREQUEST request, PWDF_REQUEST_COMPLETION_PARAMS params) {
    requestOf(request, "WdfRequestGetCompletionParams")->getCompletionParams(params);
}

BOOLEAN WdfRequestCancelSentRequest(WDFREQUEST request) {
    FxRequest* r = requestOf(request, "WdfRequestCancelSentRequest");
    FxIoTarget* target = r->formattedTarget();
    // Returns FALSE for a request that was never formatted for a target, or that is not Sent at
    // this moment.
    if (!target || r->state() != FxRequest::State::Sent) return FALSE;
    return target->cancelSent(r) ? TRUE : FALSE;
}

}  // extern "C"
