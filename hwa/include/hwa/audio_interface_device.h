// The one object through which the control panel and the ASIO driver control the audio
// interface: every control request of the driver's protocol and the USB vendor requests for the
// channel settings and the startup configuration. It keeps the last known latency information,
// buffer configuration and firmware feature level.
//
// Requests may come from several threads at once (the ASIO driver's host threads and its
// streaming thread). The cached records are read and written whole under a small lock, so a
// reader never sees half of one refresh and half of another.
#pragma once

#include <hwa/audio_device.h>

#include <hvaudio_protocol.h>
#include <velmo_requests.h>

#include <win32/wintypes.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class AudioInterfaceDevice : public HV::HWA2::AudioDevice {
public:
    // Vendor requests of the device (all to the device, vendor type, one byte).
    enum eVendorRequest : std::uint8_t {
        kRequestDirectThru = velmo::kDirectThruRequest,
        kRequestInputSensitivity = velmo::kInputSensitivityRequest,
        kRequestMulticoreCable = velmo::kMulticoreCableRequest,  // only at feature level 2 or above
        kRequestStoreStartupConfig = velmo::kStoreStartupConfigRequest,
        kRequestFeatureLevel = velmo::kFeatureLevelRequest,
    };
    // Which settings a channel request names: the current ones or the stored startup configuration.
    enum eSettingsSet : std::uint8_t {
        kCurrentSettings = velmo::kCurrentSettings,
        kStartupConfig = velmo::kStartupSettings
    };

    static constexpr std::uint16_t kFeatureLevelIndex = velmo::kFeatureLevelIndex;
    static constexpr std::uint8_t kFeatureLevelUnknown = 255;
    static constexpr std::uint8_t kMulticoreFeatureLevel = velmo::kMulticoreFeatureLevel;

    // The selector of an input pair (0 to 3) as the control panel sends it: 3, 5, 7, 9.
    static constexpr std::uint8_t inputPairSelector(int pair) { return velmo::inputPairSelector(pair); }
    static constexpr std::uint16_t channelIndex(std::uint8_t set, std::uint8_t selector) {
        return velmo::channelSettingsIndex(set, selector);
    }

    // Builds the filter of this system's interface and the device object; discovery starts with
    // start().
    AudioInterfaceDevice();

    // Whether this thread's last request to the driver was refused for want of room in its host:
    // a busy driver, to be asked again, not a device that went away. Each of the driver's requests
    // (the vendor requests aside) leaves its Win32 code in the thread's last error.
    static bool lastRequestBusy();
    // Whether the driver failed this thread's last request for want of its own resources (a ring it
    // cannot map, a queue it cannot grow): not busy, since a retry does not mend it.
    static bool lastRequestFailed();

    // Copies of the cached records.
    LatencyInfo latencyInfo() const;
    BufferConfig bufferConfig() const;

    bool readLatencyInfo(LatencyInfo& info);
    bool refreshLatencyInfo();
    bool readBufferConfig(BufferConfig& config);
    bool refreshBufferConfig();
    bool setSampleRate(std::uint32_t rate);
    bool setBufferConfig(const BufferConfig& config);
    bool readStatus(DeviceStatus& status);
    // Mask 0 clears every counter (sent without input). Returns the Win32 code.
    std::uint32_t resetCounters(std::uint32_t mask);

    std::uint32_t startLatencyTest();
    std::uint32_t stopLatencyTest();
    std::uint32_t resetLatencyTest();
    // A DpcLatencyReport into the caller's buffer; true when its header and one second's maximum came back.
    bool readLatencyTest(void* buffer, std::uint32_t size);

    bool getDirectThru(std::uint8_t set, std::uint8_t selector, bool& on);
    bool setDirectThru(std::uint8_t set, std::uint8_t selector, bool on);
    bool getInputSensitivity(std::uint8_t set, std::uint8_t selector, std::uint32_t& value);
    bool setInputSensitivity(std::uint8_t set, std::uint8_t selector, std::uint8_t value);
    bool getMulticoreCable(std::uint8_t set, std::uint8_t selector, bool& on);
    void setMulticoreCable(std::uint8_t set, std::uint8_t selector, bool on);
    bool storeStartupConfig();
    // The cached level unless `reread`; a level that cannot be read counts as 1.
    std::uint8_t featureLevel(bool reread);

    bool driverVersionString(std::u16string& text);

    // The process-buffer sizes offered at a rate (a view of the driver's preset table).
    static const std::uint32_t* processBufferSizesForRate(std::uint32_t rate, std::uint32_t& count);
    // 44100, 48000, 88200 and 96000 Hz.
    static bool isSupportedSampleRate(std::uint32_t rate);
    // The driver's rule: what a configuration becomes at a rate.
    static bool normalizeBufferConfig(BufferConfig& config, std::int32_t presetIndex, std::uint32_t rate,
                                      std::uint32_t usbBufferMs);

    // The ASIO driver's client requests.
    bool registerClient(HANDLE notificationEvent, HANDLE periodEvent);
    bool unregisterClient();
    bool readNotification(std::uint32_t& code);
    // The ring's first word is its total size.
    bool mapClientBuffer(SharedBufferHeader* ring);
    bool unmapClientBuffer();

    // Bytes of a streaming ring of this shape; 0 for a shape the driver would refuse (a buffer size
    // outside its range, no channels or more than a channel mask holds, a size a request cannot
    // carry).
    static std::uint64_t ringSize(std::uint32_t numInputs, std::uint32_t numOutputs,
                                  std::uint32_t bufferSize);

private:
    std::uint32_t send(std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                       std::uint32_t outputSize, std::uint32_t* bytesReturned);
    // A request without input whose reply must fill the record exactly.
    bool receiveWhole(std::uint32_t code, void* record, std::uint32_t size);
    // The feature level, read once when not known yet.
    std::uint8_t knownFeatureLevel();
    std::uint8_t readFeatureLevel();

    mutable std::mutex cacheLock_;
    LatencyInfo latencyInfo_{48000, 192, 0, 0};
    BufferConfig bufferConfig_{5, 192, 1};
    std::atomic<std::uint8_t> featureLevel_{kFeatureLevelUnknown};
};
