#include "dpc_latency_check.h"

#include "debug_print.h"
#include "interlocked_pointer.h"
#include "one_shot_timer.h"
#include "scoped_spin_lock.h"
#include "status_names.h"

#include <hvaudio_protocol.h>

namespace {

constexpr ULONG kWantedResolution = 10000;         // 1 ms, in 100-ns units
constexpr ULONG kLostResolution = 20000;           // coarser than 2 ms: the fine tick is gone
constexpr LONGLONG kFirstExpiry = -10000;          // 1 ms from now
constexpr LONGLONG kRearm = -5000;                 // 500 microseconds from now: the next tick
constexpr LONGLONG kSuspiciousLatenessUs = 10000;  // 10 ms
constexpr ULONG kReportHeaderSize = 32;
constexpr ULONG kMinReportSize = 40;

// (ticks x 10^9) / frequency without overflowing for long gaps.
LONGLONG ticksToNanoseconds(LONGLONG ticks, LONGLONG frequency) {
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

}  // namespace

DPCLatencyCheck::DPCLatencyCheck()
    : enabled_(0),
      timer_(nullptr),
      lock_(nullptr),
      secondStart_(0),
      lastTick_(0),
      currentMax_(0),
      overallMax_(0),
      history_{},
      expectedPeriodNs_(0),
      writeIndex_(0) {}

DPCLatencyCheck::~DPCLatencyCheck() {
    if (timer_) {
        // The timer outlives this object (it goes with the framework device): it must find no
        // object from now on, and no callback may still be using this one.
        setEnabled(false);
        tDPCLatencyCheckPtr* context = WdfObjectGet_tDPCLatencyCheckPtr(timer_);
        writePointerRelease(context->check, static_cast<DPCLatencyCheck*>(nullptr));
        WdfTimerStop(timer_, TRUE);
    }
    ExSetTimerResolution(0, FALSE);
}

NTSTATUS DPCLatencyCheck::init(WDFDEVICE parentDevice) {
    WDF_OBJECT_ATTRIBUTES lockAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&lockAttributes);
    lockAttributes.ParentObject = parentDevice;
    NTSTATUS status = WdfSpinLockCreate(&lockAttributes, &lock_);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("DPCLatencyCheck::init: WdfSpinLockCreate() failed with status %X (%s)!\n", status,
                       getStatusName(status));
        lock_ = nullptr;
        return status;
    }

    WDFTIMER timer;
    status =
        createOneShotTimer(parentDevice, DispatchTimer, 0, WDF_GET_CONTEXT_TYPE_INFO(tDPCLatencyCheckPtr),
                           "DPCLatencyCheck::init", &timer);
    if (!NT_SUCCESS(status)) return status;
    WdfObjectGet_tDPCLatencyCheckPtr(timer)->check = this;
    timer_ = timer;
    return STATUS_SUCCESS;
}

bool DPCLatencyCheck::ioDeviceControl(WDFREQUEST request, size_t, size_t, ULONG code) {
    switch (code) {
        case IOCTL_HVUSB_DPC_LATENCY_START:
            ioctlStart(request);
            return true;
        case IOCTL_HVUSB_DPC_LATENCY_STOP:
            ioctlStop(request);
            return true;
        case IOCTL_HVUSB_DPC_LATENCY_GET_REPORT:
            ioctlGetReport(request);
            return true;
        case IOCTL_HVUSB_DPC_LATENCY_RESET:
            ioctlReset(request);
            return true;
        default:
            return false;
    }
}

void DPCLatencyCheck::stop() {
    setEnabled(false);
    if (timer_) WdfTimerStop(timer_, TRUE);
}

void DPCLatencyCheck::ioctlStart(WDFREQUEST request) {
    // The resolution the system grants is the period the timer will really run at.
    const ULONG granted = ExSetTimerResolution(kWantedResolution, TRUE);
    {
        ScopedSpinLock guard(lock_);
        lastTick_ = 0;
        expectedPeriodNs_ = LONGLONG(granted) * 100;
    }
    setEnabled(true);
    WdfTimerStart(timer_, kFirstExpiry);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void DPCLatencyCheck::ioctlStop(WDFREQUEST request) {
    {
        ScopedSpinLock guard(lock_);
        lastTick_ = 0;
    }
    stop();
    ExSetTimerResolution(0, FALSE);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void DPCLatencyCheck::ioctlReset(WDFREQUEST request) {
    {
        ScopedSpinLock guard(lock_);
        overallMax_ = 0;
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void DPCLatencyCheck::ioctlGetReport(WDFREQUEST request) {
    PVOID buffer;
    size_t length;
    // The dispatch has checked the code's rule; the retrieval's minimum is what is written below.
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, kMinReportSize, &buffer, &length);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }

    auto* out = static_cast<UCHAR*>(buffer);
    std::memset(out, 0, kMinReportSize);
    DpcLatencyReport header{};
    header.version = kDpcLatencyReportVersion;
    ULONG count = 0;
    LONGLONG values[kReportedSeconds] = {};
    {
        ScopedSpinLock guard(lock_);
        const bool enabled = running();
        header.running = enabled ? 1 : 0;
        header.overallMaxMicroseconds = overallMax_;
        if (enabled) {
            const size_t fits = (length - kMinReportSize) / sizeof(LONGLONG) + 1;
            count = fits < kReportedSeconds ? static_cast<ULONG>(fits) : kReportedSeconds;
            // The newest value sits just below writeIndex + 20; read the count before it, oldest first.
            ULONG index = (writeIndex_ + kReportedSeconds - count) % kHistoryLength;
            for (ULONG i = 0; i < count; ++i, index = (index + 1) % kHistoryLength)
                values[i] = history_[index];
        }
    }
    header.count = count;
    std::memcpy(out, &header, kReportHeaderSize);
    std::memcpy(out + kReportHeaderSize, values, count * sizeof(LONGLONG));
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS,
                                      count ? kReportHeaderSize + count * sizeof(LONGLONG) : kMinReportSize);
}

void DPCLatencyCheck::DispatchTimer(WDFTIMER timer) {
    tDPCLatencyCheckPtr* context = WdfObjectGet_tDPCLatencyCheckPtr(timer);
    DPCLatencyCheck* check = context ? readPointerAcquire(context->check) : nullptr;
    if (!check || !check->running()) return;
    check->onTimer();
}

void DPCLatencyCheck::onTimer() {
    LARGE_INTEGER frequency;
    const LONGLONG now = KeQueryPerformanceCounter(&frequency).QuadPart;
    {
        ScopedSpinLock guard(lock_);
        if (secondStart_ == 0) secondStart_ = now;
        if (lastTick_ != 0) {
            const LONGLONG elapsedNs = ticksToNanoseconds(now - lastTick_, frequency.QuadPart);
            LONGLONG lateness = (elapsedNs - expectedPeriodNs_) / 1000;
            if (lateness > kSuspiciousLatenessUs) {
                // So late that the fine resolution may be gone; when it is, the sample says nothing.
                if (ExSetTimerResolution(kWantedResolution, TRUE) > kLostResolution) lateness = 0;
            }
            if (lateness > currentMax_) currentMax_ = lateness;
            if (now > secondStart_ + frequency.QuadPart) {
                if (currentMax_ > overallMax_) overallMax_ = currentMax_;
                history_[(writeIndex_ + kReportedSeconds) % kHistoryLength] = currentMax_;
                secondStart_ = 0;
                currentMax_ = 0;
                writeIndex_ = (writeIndex_ + 1) % kHistoryLength;
            }
        }
        lastTick_ = now;
    }
    WdfTimerStart(timer_, kRearm);
}
