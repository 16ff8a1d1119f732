// The stream's settings: its format (rate, device sample format, channel counts) and its buffer
// configuration (process buffer and USB buffer), the lock that guards them and their values in the
// device's driver key.
#pragma once

#include <wdf/wdf.h>

#include <hvaudio_protocol.h>

// The stream the device runs: rate, device sample-format code (kNoDeviceFormat none) and channel
// counts.
struct StreamFormat {
    ULONG sampleRate;
    ULONG deviceFormat;
    ULONG numInputs;
    ULONG numOutputs;
};
static_assert(sizeof(StreamFormat) == 16);

// Guarantees: once the lock exists the settings are written only with it held, and the owner
// writes them only while no stream runs (it stops the stream first, and a start holds the lock
// too, so none begins between that stop and the write). A running stream's settings therefore stay
// as they are: the engine reads them at dispatch level without the lock, and passive-level readers
// take the lock for a consistent copy. A settings request holds the lock from start to end, so rate
// and buffer configuration always come from whole requests. Lock order: this lock first, then the
// engine lock, then the client lock.
class StreamSettings {
public:
    static constexpr ULONG kNoDeviceFormat = 0xFF;
    // The defaults a prepared device starts from, before the stored settings.
    static constexpr LONG kDefaultPreset = 6;
    static constexpr ULONG kDefaultUsbBufferMs = 3;

    StreamSettings();

    // The lock, a child of the device so that it goes with it.
    NTSTATUS createLock(WDFDEVICE parent);
    WDFWAITLOCK lock() const { return lock_; }

    const StreamFormat& format() const { return format_; }
    ULONG sampleRate() const { return format_.sampleRate; }
    const BufferConfig& bufferConfig() const { return bufferConfig_; }
    // The latency figures of the current settings.
    LatencyInfo latencyInfo() const;

    // The writers, under the lock with no stream running (the format also at creation, before the
    // lock exists).
    void setFormatLocked(const StreamFormat& format) { format_ = format; }
    void setBufferConfigLocked(const BufferConfig& config) { bufferConfig_ = config; }
    // The rate changes, and a preset buffer configuration follows it (a custom one stays as it is).
    void changeSampleRateLocked(ULONG sampleRate);
    // The defaults, then what the device's driver key holds.
    void loadDefaultsAndStoredLocked(WDFDEVICE device);
    // The settings in the device's driver key. Loading needs "Version"; a missing or out-of-range
    // value keeps what is set. Saving writes all of them, "Version" 2 first.
    NTSTATUS loadLocked(WDFDEVICE device);
    NTSTATUS saveLocked(WDFDEVICE device) const;

private:
    StreamFormat format_;
    BufferConfig bufferConfig_;
    WDFWAITLOCK lock_;
};
