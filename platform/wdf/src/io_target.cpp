// I/O targets: the started/stopped state, the list of sent requests, time-outs and cancellation.
// What a target does with a request is its subclass's (the USB targets); the default target of a
// device has no lower driver and fails every request.
#include <wdf/internal/fx_device.h>

#include <kclock/virtual_clock.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace hv::wdf {

bool waitOnKernelClock(std::unique_lock<std::mutex>& guard, std::condition_variable& changed,
                       const std::function<bool()>& done, kclock::Nanos deadline) {
    kclock::Clock& clock = kernelClock();
    // A thread that cannot step a virtual clock says that it waits for the one that does.
    std::optional<kclock::VirtualClock::Waiting> waiting;
    if (clock.isVirtual() && !static_cast<kclock::VirtualClock&>(clock).stepsOnThisThread())
        waiting.emplace(static_cast<kclock::VirtualClock&>(clock));
    for (;;) {
        if (done()) return true;
        kclock::Nanos now = clock.now();
        if (deadline >= 0 && now >= deadline) return done();
        if (!clock.isVirtual()) {
            if (deadline < 0)
                changed.wait(guard);
            else
                changed.wait_for(guard, std::chrono::nanoseconds(deadline - now));
            continue;
        }
        // On a virtual clock, time moves only when it is stepped: a thread that steps it runs it to
        // the next event; other threads wait for the stepper (or for a completion from elsewhere).
        auto& virtualClock = static_cast<kclock::VirtualClock&>(clock);
        if (!virtualClock.stepsOnThisThread()) {
            // Another thread steps the clock: wait for the condition's notification, and look at
            // the clock each millisecond, as the deadline passes without one.
            changed.wait_for(guard, std::chrono::milliseconds(1));
            continue;
        }
        kclock::Nanos due = virtualClock.nextDue();
        kclock::Nanos target = due >= 0 && (deadline < 0 || due <= deadline) ? due : deadline;
        if (target < 0) {
            changed.wait_for(guard, std::chrono::milliseconds(1));
            continue;
        }
        guard.unlock();
        clock.sleepUntil(target);
        bool moved = clock.now() != now;
        guard.lock();
        if (!moved && !done()) changed.wait_for(guard, std::chrono::milliseconds(1));
    }
}

FxIoTarget::FxIoTarget(FxDevice* device, FxObject* parent, ObjectType type)
    : FxObject(type, parent), device_(device) {}

FxIoTarget::~FxIoTarget() = default;

NTSTATUS FxIoTarget::start() {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfIoTargetStart");
    NTSTATUS status;
    {
        std::lock_guard guard(lock_);
        if (state_ == WdfIoTargetDeleted) return STATUS_INVALID_DEVICE_STATE;
        status = onStart();
        if (NT_SUCCESS(status)) state_ = WdfIoTargetStarted;
    }
    if (NT_SUCCESS(status)) onStarted();
    return status;
}

void FxIoTarget::stop(WDF_IO_TARGET_SENT_IO_ACTION action) {
    requireIrqlAtMost(action == WdfIoTargetLeaveSentIoPending ? DISPATCH_LEVEL : PASSIVE_LEVEL,
                      "WdfIoTargetStop");
    std::vector<FxRequest*> sent;
    {
        std::lock_guard guard(lock_);
        if (state_ != WdfIoTargetDeleted) state_ = WdfIoTargetStopped;
        if (action == WdfIoTargetCancelSentIo) {
            sent = sent_;
            for (FxRequest* r : sent) r->reference();
        }
    }
    for (FxRequest* r : sent) {
        cancelOperation(r);
        r->dereference();
    }
    if (action == WdfIoTargetCancelSentIo || action == WdfIoTargetWaitForSentIoToComplete) waitForSentIo();
}

WDF_IO_TARGET_STATE FxIoTarget::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

bool FxIoTarget::send(FxRequest* request, const WDF_REQUEST_SEND_OPTIONS* options) {
    ULONG flags = options ? options->Flags : 0;
    bool synchronous = flags & WDF_REQUEST_SEND_OPTION_SYNCHRONOUS;
    requireIrqlAtMost(synchronous ? PASSIVE_LEVEL : DISPATCH_LEVEL, "WdfRequestSend");
    if (request->origin() != FxRequest::Origin::Driver) {
        // Forwarding a process's request to a lower driver is not offered by this kernel.
        request->failSend(STATUS_INVALID_DEVICE_REQUEST);
        return false;
    }
    if (request->formattedTarget() && request->formattedTarget() != this) {
        request->failSend(STATUS_INVALID_DEVICE_REQUEST);
        return false;
    }
    {
        std::lock_guard guard(lock_);
        if (state_ != WdfIoTargetStarted && !(flags & WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE)) {
            request->failSend(state_ == WdfIoTargetDeleted ? STATUS_INVALID_DEVICE_STATE
                                                           : STATUS_INVALID_DEVICE_STATE);
            return false;
        }
        request->markSent(synchronous);
        request->reference();
        sent_.push_back(request);
    }
    kclock::Nanos deadline = -1;
    if ((flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) && options->Timeout != 0)
        deadline = dueTimeToClock(options->Timeout);
    std::uint64_t sendNumber = request->sendCount();
    if (deadline >= 0 && !synchronous) {
        // Armed before the operation starts; a time-out that fires for an earlier send of a reused
        // request finds another send number and does nothing.
        request->reference();
        reference();
        kclock::Clock& clock = kernelClock();
        request->timeoutTimer() = clock.schedule(deadline, [this, request, sendNumber] {
            bool mine;
            {
                std::lock_guard guard(lock_);
                mine = request->sendCount() == sendNumber &&
                       std::find(sent_.begin(), sent_.end(), request) != sent_.end();
                if (mine) request->setTimedOut();
            }
            if (mine) cancelOperation(request);
            request->dereference();
            dereference();
        });
    }
    submit(request);
    if (synchronous && !request->waitSent(deadline)) {
        request->setTimedOut();
        cancelOperation(request);
        request->waitSent(-1);
    }
    return true;
}

void FxIoTarget::completeSent(FxRequest* request, NTSTATUS status, ULONG_PTR information) {
    {
        std::lock_guard guard(lock_);
        auto it = std::find(sent_.begin(), sent_.end(), request);
        if (it == sent_.end()) bugCheck("I/O target completed request %p, which was not sent to it", request);
        sent_.erase(it);
        ++completing_;
    }
    kclock::TimerId timer = request->timeoutTimer().exchange(0);
    if (timer && kernelClock().cancel(timer)) {  // the time-out's own references
        request->dereference();
        dereference();
    }
    request->finishSent(status, information);
    {
        std::lock_guard guard(lock_);
        --completing_;
        sentChanged_.notify_all();
    }
    request->dereference();
}

bool FxIoTarget::cancelSent(FxRequest* request) {
    {
        std::lock_guard guard(lock_);
        if (std::find(sent_.begin(), sent_.end(), request) == sent_.end()) return false;
    }
    cancelOperation(request);
    return true;
}

void FxIoTarget::waitForSentIo() {
    requireIrqlAtMost(PASSIVE_LEVEL, "I/O target wait for sent requests");
    std::unique_lock guard(lock_);
    waitOnKernelClock(
        guard, sentChanged_, [&] { return sent_.empty() && completing_ == 0; }, -1);
}

void FxIoTarget::submit(FxRequest* request) {
    completeSent(request, STATUS_INVALID_DEVICE_REQUEST, 0);
}

void FxIoTarget::onCleanup() {
    std::vector<FxRequest*> sent;
    {
        std::lock_guard guard(lock_);
        state_ = WdfIoTargetDeleted;
        sent = sent_;
        for (FxRequest* r : sent) r->reference();
    }
    for (FxRequest* r : sent) {
        cancelOperation(r);
        r->dereference();
    }
    if (currentIrql() == PASSIVE_LEVEL) waitForSentIo();
}

FxIoTarget* ioTargetFromHandle(WDFOBJECT handle, const char* caller) {
    FxObject* object = objectFromHandle(handle, caller);
    auto* target = dynamic_cast<FxIoTarget*>(object);
    if (!target)
        bugCheck("%s: handle %p is a %s, not an I/O target", caller, handle, objectTypeName(object->type()));
    return target;
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

NTSTATUS WdfIoTargetStart(WDFIOTARGET ioTarget) {
    return ioTargetFromHandle(ioTarget, "WdfIoTargetStart")->start();
}

void WdfIoTargetStop(WDFIOTARGET ioTarget, WDF_IO_TARGET_SENT_IO_ACTION action) {
    ioTargetFromHandle(ioTarget, "WdfIoTargetStop")->stop(action);
}

WDF_IO_TARGET_STATE WdfIoTargetGetState(WDFIOTARGET ioTarget) {
    return ioTargetFromHandle(ioTarget, "WdfIoTargetGetState")->state();
}

WDFDEVICE WdfIoTargetGetDevice(WDFIOTARGET ioTarget) {
    FxDevice* device = ioTargetFromHandle(ioTarget, "WdfIoTargetGetDevice")->device();
    return device ? device->handleAs<WDFDEVICE>() : nullptr;
}

}  // extern "C"
