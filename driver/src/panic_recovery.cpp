#include "panic_recovery.h"

#include "debug_print.h"
#include "interlocked_pointer.h"
#include "one_shot_timer.h"
#include "status_names.h"

namespace {

// How late the recovery timer may fire, in milliseconds.
constexpr ULONG kTimerTolerableDelayMs = 10;

}  // namespace

PanicRecovery::PanicRecovery()
    : flag_(0), ticks_(0), itemsPending_(1), timer_(nullptr), device_(nullptr), stream_(nullptr) {
    KeInitializeEvent(&itemsDone_, NotificationEvent, FALSE);
}

NTSTATUS PanicRecovery::init(WDFDEVICE device, Stream* stream) {
    device_ = device;
    stream_ = stream;
    WDFTIMER timer;
    const NTSTATUS status =
        createOneShotTimer(device, DispatchUSBAudioPanicRecoveryTimer, kTimerTolerableDelayMs,
                           WDF_GET_CONTEXT_TYPE_INFO(tPanicRecoveryPtr), "USBAudioDevice::init", &timer);
    if (!NT_SUCCESS(status)) return status;
    writePointerRelease(WdfObjectGet_tPanicRecoveryPtr(timer)->recovery, this);
    timer_ = timer;
    return STATUS_SUCCESS;
}

void PanicRecovery::detach() {
    if (!timer_) return;
    writePointerRelease(WdfObjectGet_tPanicRecoveryPtr(timer_)->recovery,
                        static_cast<PanicRecovery*>(nullptr));
    WdfTimerStop(timer_, TRUE);
}

void PanicRecovery::end() {
    stopTimer();
    clearFlag();
    resetTicks();
}

void PanicRecovery::rearm() {
    if (!panicking()) return;
    resetTicks();
    arm();
}

void PanicRecovery::retryLater() {
    if (panicking()) arm();
}

void PanicRecovery::drain() {
    if (timer_) stopTimer();
    clearFlag();
    if (InterlockedDecrement(&itemsPending_) != 0)
        KeWaitForSingleObject(&itemsDone_, Executive, KernelMode, FALSE, nullptr);
    // The bias again, for the next prepare: the timer is stopped, nothing else counts now.
    KeClearEvent(&itemsDone_);
    InterlockedIncrement(&itemsPending_);
}

void PanicRecovery::DispatchUSBAudioPanicRecoveryTimer(WDFTIMER timer) {
    PanicRecovery* recovery = readPointerAcquire(WdfObjectGet_tPanicRecoveryPtr(timer)->recovery);
    if (recovery && recovery->panicking()) recovery->onTick(timer);
}

void PanicRecovery::onTick(WDFTIMER timer) {
    if (stream_->streamingRequestsIdle()) return queueRestart();
    if (InterlockedIncrement(&ticks_) >= kTicksBeforeGivingUp) {
        // The requests never came back: give up, but keep reporting panic until the next start.
        stream_->abandonStream();
        resetTicks();
        return;
    }
    stream_->resynchronizeStreamingRequests();
    WdfTimerStart(timer, kRetryDelay);
}

void PanicRecovery::queueRestart() {
    WDF_WORKITEM_CONFIG config;
    WDF_WORKITEM_CONFIG_INIT(&config, DispatchUSBAudioPanicRecoveryWorkItem);
    config.AutomaticSerialization = TRUE;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tPanicRecoveryPtr);
    attributes.ParentObject = device_;
    WDFWORKITEM workItem;
    const NTSTATUS status = WdfWorkItemCreate(&config, &attributes, &workItem);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioDevice::DispatchUSBAudioPanicRecoveryTimer: WdfWorkItemCreate() failed with status %X "
            "(%s)!\n",
            status, getStatusName(status));
        return;
    }
    WdfObjectGet_tPanicRecoveryPtr(workItem)->recovery = this;
    InterlockedIncrement(&itemsPending_);  // from at least the bias: the event stays clear
    WdfWorkItemEnqueue(workItem);
}

void PanicRecovery::DispatchUSBAudioPanicRecoveryWorkItem(WDFWORKITEM workItem) {
    PanicRecovery* recovery = WdfObjectGet_tPanicRecoveryPtr(workItem)->recovery;
    WdfObjectDelete(workItem);
    if (!recovery) return;
    recovery->stream_->restartAfterPanic();
    // The release of the hardware waits for this before the device goes.
    if (InterlockedDecrement(&recovery->itemsPending_) == 0)
        KeSetEvent(&recovery->itemsDone_, IO_NO_INCREMENT, FALSE);
}
