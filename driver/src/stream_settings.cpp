#include "stream_settings.h"

#include "buffer_config.h"
#include "debug_print.h"
#include "lock_creation.h"
#include "status_names.h"
#include "stream_latency.h"

namespace {

// Registry values of the settings, in the device's driver key.
DECLARE_CONST_UNICODE_STRING(kVersionValue, u"Version");
DECLARE_CONST_UNICODE_STRING(kSampleRateValue, u"SampleRate");
DECLARE_CONST_UNICODE_STRING(kBufferSizeValue, u"BufferSize");
DECLARE_CONST_UNICODE_STRING(kUsbBufferValue, u"USBBufferMS");
DECLARE_CONST_UNICODE_STRING(kPresetValue, u"BufferSizePreset");
constexpr ULONG kSettingsVersion = 2;

}  // namespace

StreamSettings::StreamSettings() : format_{44100, kNoDeviceFormat, 0, 0}, bufferConfig_{}, lock_(nullptr) {}

NTSTATUS StreamSettings::createLock(WDFDEVICE parent) {
    return createWaitLock(parent, &lock_, "USBAudioDevice::init");
}

LatencyInfo StreamSettings::latencyInfo() const {
    return computeLatencyInfo(format_.sampleRate, bufferConfig_.bufferSize, bufferConfig_.usbBufferMs);
}

void StreamSettings::changeSampleRateLocked(ULONG sampleRate) {
    format_.sampleRate = sampleRate;
    if (bufferConfig_.presetIndex != kCustomBufferPreset)
        normalizeBufferConfig(bufferConfig_, bufferConfig_.presetIndex, sampleRate,
                              bufferConfig_.usbBufferMs);
}

void StreamSettings::loadDefaultsAndStoredLocked(WDFDEVICE device) {
    normalizeBufferConfig(bufferConfig_, kDefaultPreset, format_.sampleRate, kDefaultUsbBufferMs);
    loadLocked(device);
}

NTSTATUS StreamSettings::loadLocked(WDFDEVICE device) {
    WDFKEY key;
    NTSTATUS status = WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_READ,
                                               WDF_NO_OBJECT_ATTRIBUTES, &key);
    if (!NT_SUCCESS(status)) return status;

    ULONG version;
    status = WdfRegistryQueryULong(key, &kVersionValue, &version);
    if (!NT_SUCCESS(status)) {
        WdfRegistryClose(key);
        return status;
    }
    ULONG value;
    if (NT_SUCCESS(WdfRegistryQueryULong(key, &kSampleRateValue, &value)) && isStreamSampleRate(value))
        format_.sampleRate = value;
    // Only sizes a request could set: nothing stored can grow a ring past the largest preset.
    if (NT_SUCCESS(WdfRegistryQueryULong(key, &kBufferSizeValue, &value)) && value >= processBufferSizes[0] &&
        value <= kMaxCustomBufferSize)
        bufferConfig_.bufferSize = value;
    if (version > 1 && NT_SUCCESS(WdfRegistryQueryULong(key, &kUsbBufferValue, &value)) && value >= 1 &&
        value <= kMaxUsbBufferMs)
        bufferConfig_.usbBufferMs = value;
    if (NT_SUCCESS(WdfRegistryQueryULong(key, &kPresetValue, &value))) {
        const auto preset = static_cast<LONG>(value);
        // A stored custom size stays custom.
        if (preset == kCustomBufferPreset) bufferConfig_.presetIndex = kCustomBufferPreset;
        normalizeBufferConfig(bufferConfig_, preset, format_.sampleRate, bufferConfig_.usbBufferMs);
    }
    WdfRegistryClose(key);
    return STATUS_SUCCESS;
}

NTSTATUS StreamSettings::saveLocked(WDFDEVICE device) const {
    WDFKEY key;
    NTSTATUS status = WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL,
                                               WDF_NO_OBJECT_ATTRIBUTES, &key);
    if (!NT_SUCCESS(status)) return status;
    WdfRegistryAssignULong(key, &kVersionValue, kSettingsVersion);
    WdfRegistryAssignULong(key, &kSampleRateValue, format_.sampleRate);
    WdfRegistryAssignULong(key, &kBufferSizeValue, bufferConfig_.bufferSize);
    WdfRegistryAssignULong(key, &kPresetValue, static_cast<ULONG>(bufferConfig_.presetIndex));
    WdfRegistryAssignULong(key, &kUsbBufferValue, bufferConfig_.usbBufferMs);
    WdfRegistryClose(key);
    return STATUS_SUCCESS;
}
