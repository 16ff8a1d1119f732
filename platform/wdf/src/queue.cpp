// I/O queues: parallel, sequential and manual dispatch, power management (a power-managed queue
// holds its requests while the device is out of D0), cancellation and purge.
#include <wdf/internal/fx_device.h>

#include <algorithm>

namespace hv::wdf {

FxQueue::FxQueue(FxDevice* device, const WDF_IO_QUEUE_CONFIG& config, bool powerManaged)
    : FxObject(ObjectType::Queue, device), device_(device), config_(config), powerManaged_(powerManaged) {}

ULONG FxQueue::presentLimit() const {
    switch (config_.DispatchType) {
        case WdfIoQueueDispatchSequential:
            return 1;
        case WdfIoQueueDispatchParallel:
            return config_.Settings.Parallel.NumberOfPresentedRequests
                       ? config_.Settings.Parallel.NumberOfPresentedRequests
                       : static_cast<ULONG>(-1);
        default:
            return 0;
    }
}

void FxQueue::queueRequest(FxRequest* request, bool forwarded) {
    std::unique_lock guard(lock_);
    if (!accepting_) {
        guard.unlock();
        request->presentFrom(this, false);  // the queue refuses it: completed at once
        request->complete(STATUS_INVALID_DEVICE_STATE, 0);
        return;
    }
    if (config_.DispatchType != WdfIoQueueDispatchManual && dispatching_ && list_.empty() &&
        presented_ < presentLimit()) {
        ++presented_;
        owned_.push_back({request, true});
        guard.unlock();
        request->presentFrom(this, true);
        if (forwarded)
            presentLater({request});
        else
            present(request, true);
        return;
    }
    list_.push_back(request);
    request->enterQueue(this);
    bool cancelledMeanwhile = request->isCancelled();
    guard.unlock();
    // A request cancelled before it reached the list leaves the way a listed one would.
    if (cancelledMeanwhile) cancelQueued(request);
}

std::vector<FxRequest*> FxQueue::takePresentable() {
    std::vector<FxRequest*> taken;
    if (config_.DispatchType == WdfIoQueueDispatchManual) return taken;
    while (dispatching_ && !list_.empty() && presented_ < presentLimit()) {
        FxRequest* request = list_.front();
        list_.pop_front();
        ++presented_;
        owned_.push_back({request, true});
        request->presentFrom(this, true);
        taken.push_back(request);
    }
    return taken;
}

void FxQueue::presentLater(const std::vector<FxRequest*>& requests) {
    // Presented outside the requesting process's context, as a request that waited in a queue is.
    for (FxRequest* request : requests) {
        ObjectRef keep(this);
        queueIoWork([this, request, keep] { present(request, false); });
    }
}

void FxQueue::present(FxRequest* request, bool inCallerContext) {
    Requester* requester = nullptr;
    if (inCallerContext && request->fileObject()) requester = request->fileObject()->channel().get();
    RequesterScope scope(requester);
    WDFQUEUE queue = handleAs<WDFQUEUE>();
    WDFREQUEST handle = request->handleAs<WDFREQUEST>();
    switch (request->requestType()) {
        case WdfRequestTypeDeviceControl:
            if (config_.EvtIoDeviceControl) {
                config_.EvtIoDeviceControl(queue, handle, request->outputLength(), request->inputLength(),
                                           request->ioControlCode());
                return;
            }
            break;
        case WdfRequestTypeDeviceControlInternal:
            if (config_.EvtIoInternalDeviceControl) {
                config_.EvtIoInternalDeviceControl(queue, handle, request->outputLength(),
                                                   request->inputLength(), request->ioControlCode());
                return;
            }
            break;
        case WdfRequestTypeRead:
            if (config_.EvtIoRead) {
                config_.EvtIoRead(queue, handle, request->outputLength());
                return;
            }
            break;
        case WdfRequestTypeWrite:
            if (config_.EvtIoWrite) {
                config_.EvtIoWrite(queue, handle, request->inputLength());
                return;
            }
            break;
        default:
            break;
    }
    if (config_.EvtIoDefault) {
        config_.EvtIoDefault(queue, handle);
        return;
    }
    request->complete(STATUS_INVALID_DEVICE_REQUEST, 0);
}

void FxQueue::removeOwned(FxRequest* request) {
    std::vector<FxRequest*> next;
    {
        std::lock_guard guard(lock_);
        auto it =
            std::find_if(owned_.begin(), owned_.end(), [&](const Owned& o) { return o.request == request; });
        if (it == owned_.end()) return;
        if (it->counted) --presented_;
        owned_.erase(it);
        ownedChanged_.notify_all();
        next = takePresentable();
    }
    presentLater(next);
}

void FxQueue::ownedChanged() {
    std::lock_guard guard(lock_);
    ownedChanged_.notify_all();
}

NTSTATUS FxQueue::retrieveNext(FxRequest** request) {
    if (!request) return STATUS_INVALID_PARAMETER;
    *request = nullptr;
    std::lock_guard guard(lock_);
    if (!dispatching_) return STATUS_INVALID_DEVICE_STATE;
    if (list_.empty()) return STATUS_NO_MORE_ENTRIES;
    FxRequest* next = list_.front();
    list_.pop_front();
    owned_.push_back({next, false});
    next->presentFrom(this, false);
    *request = next;
    return STATUS_SUCCESS;
}

void FxQueue::start() {
    std::vector<FxRequest*> next;
    {
        std::lock_guard guard(lock_);
        accepting_ = true;
        dispatching_ = true;
        next = takePresentable();
    }
    presentLater(next);
}

void FxQueue::waitForOwned(std::unique_lock<std::mutex>& guard) {
    // Requests the driver parked as cancelable are not waited for: they end by cancellation.
    ownedChanged_.wait(guard, [&] {
        return std::all_of(owned_.begin(), owned_.end(),
                           [](const Owned& o) { return o.request->parkedCancelable(); });
    });
}

void FxQueue::stop(bool wait) {
    std::unique_lock guard(lock_);
    dispatching_ = false;
    if (wait) waitForOwned(guard);
}

void FxQueue::purge(bool wait) {
    std::vector<FxRequest*> listed;
    std::vector<FxRequest*> owned;
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        listed.assign(list_.begin(), list_.end());
        for (const Owned& o : owned_) owned.push_back(o.request);
        // Keep every request alive while it is cancelled outside the lock.
        for (FxRequest* r : listed) r->reference();
        for (FxRequest* r : owned) r->reference();
    }
    for (FxRequest* r : listed) {
        r->cancel();
        r->dereference();
    }
    for (FxRequest* r : owned) {
        r->cancel();
        r->dereference();
    }
    if (wait) {
        std::unique_lock guard(lock_);
        ownedChanged_.wait(guard, [&] { return owned_.empty() && list_.empty(); });
    }
}

void FxQueue::cancelQueuedFor(FxFileObject* file) {
    std::vector<FxRequest*> mine;
    {
        std::lock_guard guard(lock_);
        for (FxRequest* r : list_)
            if (r->fileObject() == file) {
                r->reference();
                mine.push_back(r);
            }
    }
    for (FxRequest* r : mine) {
        r->cancel();
        r->dereference();
    }
}

void FxQueue::cancelQueued(FxRequest* request) {
    {
        std::lock_guard guard(lock_);
        auto it = std::find(list_.begin(), list_.end(), request);
        if (it == list_.end()) return;  // presented meanwhile: the driver owns it now
        list_.erase(it);
        owned_.push_back({request, false});
        request->leaveQueueForCancel(this);
    }
    if (config_.EvtIoCanceledOnQueue) {
        config_.EvtIoCanceledOnQueue(handleAs<WDFQUEUE>(), request->handleAs<WDFREQUEST>());
    } else {
        request->complete(STATUS_CANCELLED, 0);
    }
}

void FxQueue::onCleanup() {
    purge(false);
    device_->removeQueue(this);
}

namespace {

// WdfIoQueueStop and WdfIoQueuePurge: the operation starts at once; with a callback, a work item
// waits for it to finish and then calls back (the queue kept alive until then).
void stopOrPurge(FxQueue* q, void (FxQueue::*operation)(bool wait), PFN_WDF_IO_QUEUE_STATE done,
                 WDFCONTEXT context) {
    (q->*operation)(false);
    if (!done) return;
    ObjectRef keep(q);
    queueIoWork([q, keep, operation, done, context] {
        (q->*operation)(true);
        done(q->handleAs<WDFQUEUE>(), context);
    });
}

}  // namespace
}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

NTSTATUS WdfIoQueueCreate(WDFDEVICE device, PWDF_IO_QUEUE_CONFIG config,
                          PWDF_OBJECT_ATTRIBUTES queueAttributes, WDFQUEUE* queue) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfIoQueueCreate");
    auto* fxDevice = fromHandle<FxDevice>(device, ObjectType::Device, "WdfIoQueueCreate");
    if (!config || config->Size != sizeof(WDF_IO_QUEUE_CONFIG) || !queue) return STATUS_INVALID_PARAMETER;
    if (queue) *queue = nullptr;
    if (config->DispatchType <= WdfIoQueueDispatchInvalid || config->DispatchType >= WdfIoQueueDispatchMax)
        return STATUS_INVALID_PARAMETER;
    bool anyCallback = config->EvtIoDefault || config->EvtIoRead || config->EvtIoWrite ||
                       config->EvtIoDeviceControl || config->EvtIoInternalDeviceControl;
    if (config->DispatchType != WdfIoQueueDispatchManual && !anyCallback) return STATUS_INVALID_PARAMETER;
    if (config->DefaultQueue && fxDevice->defaultQueue()) return STATUS_INVALID_DEVICE_REQUEST;
    if (queueAttributes && queueAttributes->ParentObject && queueAttributes->ParentObject != device)
        return STATUS_INVALID_PARAMETER;
    bool powerManaged =
        config->PowerManaged == WdfTrue || (config->PowerManaged == WdfUseDefault && !fxDevice->isChild());
    auto* fxQueue = new FxQueue(fxDevice, *config, powerManaged);
    NTSTATUS status = fxQueue->finishCreate(queueAttributes);
    if (!NT_SUCCESS(status)) return status;
    fxDevice->addQueue(fxQueue);
    *queue = fxQueue->handleAs<WDFQUEUE>();
    return STATUS_SUCCESS;
}

WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue) {
    return fromHandle<FxQueue>(queue, ObjectType::Queue, "WdfIoQueueGetDevice")
        ->device()
        ->handleAs<WDFDEVICE>();
}

void WdfIoQueueStart(WDFQUEUE queue) {
    fromHandle<FxQueue>(queue, ObjectType::Queue, "WdfIoQueueStart")->start();
}

void WdfIoQueueStop(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE stopComplete, WDFCONTEXT context) {
    stopOrPurge(fromHandle<FxQueue>(queue, ObjectType::Queue, "WdfIoQueueStop"), &FxQueue::stop, stopComplete,
                context);
}

void WdfIoQueueStopSynchronously(WDFQUEUE queue) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfIoQueueStopSynchronously");
    fromHandle<FxQueue>(queue, ObjectType::Queue, "WdfIoQueueStopSynchronously")->stop(true);
}

void WdfIoQueuePurge(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE purgeComplete, WDFCONTEXT context) {
    stopOrPurge(fromHandle<FxQueue>(queue, ObjectType::Queue, "WdfIoQueuePurge"), &FxQueue::purge,
                purgeComplete, context);
}

void WdfIoQueuePurgeSynchronously(WDFQUEUE queue) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfIoQueuePurgeSynchronously");
    fromHandle<FxQueue>(queue, ObjectType::Queue, "WdfIoQueuePurgeSynchronously")->purge(true);
}

NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST* outRequest) {
    FxRequest* request = nullptr;
    NTSTATUS status = fromHandle<FxQueue>(queue, ObjectType::Queue, "WdfIoQueueRetrieveNextRequest")
                          ->retrieveNext(&request);
    if (outRequest) *outRequest = request ? request->handleAs<WDFREQUEST>() : nullptr;
    return status;
}

}  // extern "C"
