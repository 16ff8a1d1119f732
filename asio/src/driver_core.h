// The ASIO driver's logic, without COM: one instance per driver object. It opens the interface
// through an AudioInterfaceDevice, registers with the kernel driver as a streaming client,
// allocates the shared ring and the host's double buffers, runs the streaming thread that moves
// each period between them and calls the host, and passes setting changes on to the host.
//
// Threads: the host calls the operations on its own threads; the streaming thread runs the
// host's buffer-switch callbacks and handleDeviceNotification; onDeviceChanged runs on the thread
// that started the DLL's libraries while it dispatches window messages.
#pragma once

#include "host_buffers.h"

#include <asio/asio.h>
#include <hwa/audio_interface_device.h>

#include <win32/wintypes.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ASIOConfigDialog;

class DriverCore {
public:
    // Host support bits, from the host's answers to asioMessage.
    enum eHostSupport : ULONG {
        kSupportsTimeInfo = 1,
        kSupportsResetRequest = 2,
        kSupportsResyncRequest = 4,
        kSupportsBufferSizeChange = 8,
        kSupportsLatenciesChanged = 16,
    };

    static constexpr LONG kDriverVersion = 0x40200;
    static constexpr std::size_t kMaxErrorText = 123;
    static const char* const kChannelNames[kDriverChannels];
    // controlPanel's answer while the settings dialog is already open, and when it cannot open.
    static constexpr ASIOError kDialogAlreadyOpen = ASE_NotPresent;
    static constexpr ASIOError kDialogCannotOpen = ASE_NotPresent;

    DriverCore();
    // Shuts down (see shutdown) and stops discovery.
    ~DriverCore();
    DriverCore(const DriverCore&) = delete;
    DriverCore& operator=(const DriverCore&) = delete;

    // The IASIO operations (see asio/asio.h for their arguments).
    ASIOBool init();
    void getDriverName(char* name) const;
    LONG getDriverVersion() const { return kDriverVersion; }
    void getErrorMessage(char* text) const;
    ASIOError start();
    ASIOError stop();
    ASIOError getChannels(LONG* numInputs, LONG* numOutputs) const;
    ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) const;
    ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) const;
    ASIOError canSampleRate(ASIOSampleRate rate) const;
    ASIOError getSampleRate(ASIOSampleRate* rate) const;
    ASIOError setSampleRate(ASIOSampleRate rate);
    ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) const;
    ASIOError setClockSource(LONG reference) const;
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* timeStamp);
    ASIOError getChannelInfo(ASIOChannelInfo* info) const;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                            ASIOCallbacks* callbacks);
    ASIOError disposeBuffers();
    // Runs the settings dialog modally on the calling thread; the owner keeps the driver alive
    // meanwhile.
    ASIOError controlPanel();
    ASIOError future(LONG selector, void* option) const;
    ASIOError outputReady() const { return ASE_NotPresent; }

    // Reads and clears the kernel driver's notification code and tells the host what changed.
    // Runs on the streaming thread, and after the settings dialog closes. False when the code or
    // the settings it announces could not be read: what was read is kept for the next call, and
    // the kernel driver keeps a code it did not hand over.
    bool handleDeviceNotification();
    // The device was opened or closed by an arrival or a removal.
    void onDeviceChanged();

    // Whether the settings dialog is open, which decides how a buffer change is announced.
    void setDialogOpen(bool open) { dialogOpen_.store(open); }
    bool isDialogOpen() const { return dialogOpen_.load(); }
    // The settings dialog while it runs, else null.
    ASIOConfigDialog* openDialog();

    // Stops the stream (joining the streaming thread, unless called on it), unregisters, closes
    // the events and disposes the buffers. The owner calls it before the logic goes, so that a
    // host callback still running calls into a whole driver; calling it again does nothing.
    void shutdown();

    // For diagnostics and tests.
    AudioInterfaceDevice& device() { return device_; }
    SharedBufferHeader* ring() const { return ring_; }
    HANDLE periodEvent() const { return periodEvent_; }
    HANDLE notificationEvent() const { return notificationEvent_; }
    HANDLE stopEvent() const { return stopEvent_; }
    ULONG hostSupport() const { return hostSupport_; }
    LONG engineVersion() const { return engineVersion_; }
    bool isStarted() const { return started_.load(); }

private:
    // One run of the streaming thread, from start to stop. A run that is stopped from its own
    // thread (a host calling stop inside a callback) cannot be joined there; it is kept and
    // joined by the next call from another thread.
    struct StreamingRun {
        DriverCore* driver = nullptr;
        HANDLE thread = nullptr;
        DWORD threadId = 0;
        std::atomic<bool> stopRequested{false};
        // Stopped by the host inside a callback of this run's thread (written and read by that
        // thread only): the driver may be gone once the callback returns.
        bool stoppedOnItsThread = false;
        // A notification could not be passed on yet and is asked for again (streaming thread
        // only, and a stop on it).
        bool notificationOwed = false;
    };

    static DWORD WINAPI streamingThreadEntry(LPVOID run);
    void streamingThread(StreamingRun& run);
    // One period: false when the host stopped the stream inside its callback, after which
    // neither the ring nor the host buffers may be touched.
    bool processPeriod(const StreamingRun& run, ULONG period);
    // Every period the kernel driver has completed and this thread not yet taken, oldest first.
    void takeWaitingPeriods(const StreamingRun& run);
    // Keeps a code read but not passed on, merged with any kept before as the kernel driver
    // merges them.
    void keepNotification(std::uint32_t code);

    bool assignInputChannel(ASIOBufferInfo& info);
    bool assignOutputChannel(ASIOBufferInfo& info);
    bool allocateSharedBuffer(ULONG bufferSize);
    void freeSharedBuffer();
    void askHostSupport();
    // Registers the events as a streaming client on the handle now open.
    bool registerClient();
    // Ends the current run: the caller's own run is only retired, any other is joined.
    void endStreamingRun();
    // Joins the retired runs that are not the calling thread.
    void joinRetiredRuns();
    void setError(const char* text);
    // Sets the busy text when this thread's last request found the driver's host without room, or
    // the failed text when the driver lacked resources of its own; false when it was neither.
    bool noteRefusal();
    LONG hostMessage(LONG selector, LONG value);

    AudioInterfaceDevice device_;

    SharedBufferHeader* ring_ = nullptr;
    ULONG ringBytes_ = 0;
    ULONG bufferSize_ = 0;  // the shape the ring was made with
    ULONG inputMask_ = 0;
    ULONG outputMask_ = 0;
    HostBuffers hostBuffers_;
    ASIOCallbacks callbacks_{};
    std::atomic<bool> haveCallbacks_{false};

    HANDLE periodEvent_ = nullptr;
    HANDLE notificationEvent_ = nullptr;
    HANDLE threadReadyEvent_ = nullptr;
    // Wakes the streaming thread for a stop (manual reset, cleared by start). Its own event, not
    // the notification event: a stop and a notification that meet stay two signals, so the
    // thread can tell that a notification is still to be passed on.
    HANDLE stopEvent_ = nullptr;
    // A notification code read from the kernel driver whose settings could not be read yet.
    std::atomic<std::uint32_t> keptNotification_{0};

    std::unique_ptr<StreamingRun> run_;
    std::mutex retiredLock_;
    std::vector<std::unique_ptr<StreamingRun>> retired_;
    bool timerPeriodRaised_ = false;

    std::atomic<bool> initialized_{false};
    std::atomic<bool> buffersCreated_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> dialogOpen_{false};
    std::mutex dialogLock_;
    ASIOConfigDialog* dialog_ = nullptr;  // guarded by dialogLock_
    // Registered with the kernel driver on the handle now open; a removal closes the handle and
    // with it the registration.
    std::atomic<bool> clientRegistered_{false};
    std::mutex clientLock_;

    ULONG hostSupport_ = 0;
    LONG engineVersion_ = -1;

    std::mutex timeLock_;
    ASIOTime timeInfo_{};
    ULONGLONG samplesPlayed_ = 0;  // streaming thread only
    // The period last taken (streaming thread only); the counters start at 1 when the ring is mapped.
    ULONG lastPeriod_ = 1;
    // The host has had a buffer switch in this run (streaming thread only).
    bool hostSwitched_ = false;

    mutable std::mutex errorLock_;
    std::string lastError_;
};
