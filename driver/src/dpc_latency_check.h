// The DPC-latency test: a one-shot kernel timer re-armed every 500 microseconds, which measures
// how much later than the clock tick the system runs it. It keeps the largest lateness of each
// second (the last 64 seconds) and the largest of all seconds since the last reset, and serves
// the four DPC-latency control codes.
#pragma once

#include <wdf/wdf.h>

class DPCLatencyCheck;

struct tDPCLatencyCheckPtr {
    DPCLatencyCheck* check;
};
WDF_DECLARE_CONTEXT_TYPE(tDPCLatencyCheckPtr)

class DPCLatencyCheck {
public:
    static constexpr ULONG kHistoryLength = 64;
    static constexpr ULONG kReportedSeconds = 20;

    DPCLatencyCheck();
    // Stops the timer and drops the timer-resolution request, whether or not the test ran.
    ~DPCLatencyCheck();
    DPCLatencyCheck(const DPCLatencyCheck&) = delete;
    DPCLatencyCheck& operator=(const DPCLatencyCheck&) = delete;

    // Creates the timer (and the lock of the figures) as children of the device.
    NTSTATUS init(WDFDEVICE parentDevice);

    // True when `code` is one of the four codes and the request has been completed.
    bool ioDeviceControl(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength, ULONG code);

    // Ends the test without releasing the timer resolution (the device is suspending).
    void stop();

    static EVT_WDF_TIMER DispatchTimer;

    WDFTIMER timer() const { return timer_; }
    bool running() const { return ReadUCharAcquire(&enabled_) != 0; }

private:
    void ioctlStart(WDFREQUEST request);
    void ioctlStop(WDFREQUEST request);
    void ioctlReset(WDFREQUEST request);
    void ioctlGetReport(WDFREQUEST request);
    void onTimer();
    void setEnabled(bool enabled) { WriteUCharRelease(&enabled_, enabled ? 1 : 0); }

    UCHAR enabled_;
    WDFTIMER timer_;
    WDFSPINLOCK lock_;                  // the figures below, between the timer callback and the control codes
    LONGLONG secondStart_;              // performance counter at the start of the current second; 0: none
    LONGLONG lastTick_;                 // performance counter of the previous callback; 0: none
    LONGLONG currentMax_;               // microseconds, within the current second
    LONGLONG overallMax_;               // microseconds, of the completed seconds since the last reset
    LONGLONG history_[kHistoryLength];  // per-second maxima, microseconds
    LONGLONG expectedPeriodNs_;
    ULONG writeIndex_;
};
