#include <hwa/audio_interface_device.h>

#include <hwa/driver_refusal.h>
#include <hwa/velmo_interface.h>

#include <buffer_config.h>
#include <process_buffer_sizes.h>
#include <velmo_ids.h>

#include <win32/windows.h>

#include <cstddef>
#include <cstdint>

using HV::HWA2::USBDevice;
using HV::HWA2::USBDeviceFilter;

namespace {

// A ring's channels are named by bits of 32-bit masks.
constexpr std::uint32_t kMaxRingChannels = 32;

}  // namespace

AudioInterfaceDevice::AudioInterfaceDevice() {
    setFilter(USBDeviceFilter(USBDevice::kKindXMOS, HV::HWA2::kVelmoInterfaceGuidText.data(), nullptr,
                              velmo::kVendorId, velmo::kProductId));
}

LatencyInfo AudioInterfaceDevice::latencyInfo() const {
    std::lock_guard guard(cacheLock_);
    return latencyInfo_;
}

BufferConfig AudioInterfaceDevice::bufferConfig() const {
    std::lock_guard guard(cacheLock_);
    return bufferConfig_;
}

std::uint32_t AudioInterfaceDevice::send(std::uint32_t code, const void* input, std::uint32_t inputSize,
                                         void* output, std::uint32_t outputSize,
                                         std::uint32_t* bytesReturned) {
    const std::uint32_t error =
        device()->deviceIoControl(code, input, inputSize, output, outputSize, bytesReturned, 0, nullptr);
    SetLastError(error);
    return error;
}

bool AudioInterfaceDevice::lastRequestBusy() {
    return HV::HWA2::driverRefusalOf(GetLastError()) == HV::HWA2::DriverRefusal::kBusy;
}

bool AudioInterfaceDevice::lastRequestFailed() {
    return HV::HWA2::driverRefusalOf(GetLastError()) == HV::HWA2::DriverRefusal::kFailed;
}

bool AudioInterfaceDevice::receiveWhole(std::uint32_t code, void* record, std::uint32_t size) {
    std::uint32_t returned = 0;
    return send(code, nullptr, 0, record, size, &returned) == 0 && returned == size;
}

// ---- Latency information, buffer configuration, status ---------------------------------------

bool AudioInterfaceDevice::readLatencyInfo(LatencyInfo& info) {
    return receiveWhole(IOCTL_HVAUDIO_GET_LATENCY_INFO, &info, sizeof info);
}

bool AudioInterfaceDevice::refreshLatencyInfo() {
    LatencyInfo info{};
    if (!readLatencyInfo(info)) return false;
    std::lock_guard guard(cacheLock_);
    latencyInfo_ = info;
    return true;
}

bool AudioInterfaceDevice::readBufferConfig(BufferConfig& config) {
    return receiveWhole(IOCTL_HVAUDIO_GET_BUFFER_CONFIG, &config, sizeof config);
}

bool AudioInterfaceDevice::refreshBufferConfig() {
    BufferConfig config{};
    if (!readBufferConfig(config)) return false;
    std::lock_guard guard(cacheLock_);
    bufferConfig_ = config;
    return true;
}

bool AudioInterfaceDevice::setSampleRate(std::uint32_t rate) {
    LatencyInfo reply = latencyInfo();
    std::uint32_t returned = 0;
    if (send(IOCTL_HVAUDIO_SET_SAMPLE_RATE, &rate, sizeof rate, &reply, sizeof reply, &returned) != 0)
        return false;
    if (returned == sizeof reply) {
        std::lock_guard guard(cacheLock_);
        latencyInfo_ = reply;
        return true;
    }
    return refreshLatencyInfo() && latencyInfo().sampleRate == rate;
}

bool AudioInterfaceDevice::setBufferConfig(const BufferConfig& config) {
    // What the driver will make of the request, as far as this side can tell.
    BufferConfig expected = config;
    const bool normalized =
        normalizeBufferConfig(expected, config.presetIndex, latencyInfo().sampleRate, config.usbBufferMs);
    // The caller's record goes unchanged; the driver validates and normalises it itself.
    BufferConfig request = config;
    if (send(IOCTL_HVAUDIO_SET_BUFFER_CONFIG, &request, sizeof request, nullptr, 0, nullptr) != 0)
        return false;
    // Only a configuration the driver took reaches the cache, as the driver holds it: the driver
    // normalises at its own rate, which another program may have changed since this object last
    // read it. Should that read fail, this side's normalisation stands in.
    if (!refreshBufferConfig() && normalized) {
        std::lock_guard guard(cacheLock_);
        bufferConfig_ = expected;
    }
    return true;
}

bool AudioInterfaceDevice::readStatus(DeviceStatus& status) {
    std::uint32_t returned = 0;
    return send(IOCTL_HVAUDIO_GET_STATUS, nullptr, 0, &status, sizeof status, &returned) == 0 &&
           returned >= sizeof status;
}

std::uint32_t AudioInterfaceDevice::resetCounters(std::uint32_t mask) {
    if (mask == 0) return send(IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, nullptr, 0, nullptr, 0, nullptr);
    return send(IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, &mask, sizeof mask, nullptr, 0, nullptr);
}

// ---- DPC-latency test ------------------------------------------------------------------------

std::uint32_t AudioInterfaceDevice::startLatencyTest() {
    return send(IOCTL_HVUSB_DPC_LATENCY_START, nullptr, 0, nullptr, 0, nullptr);
}

std::uint32_t AudioInterfaceDevice::stopLatencyTest() {
    return send(IOCTL_HVUSB_DPC_LATENCY_STOP, nullptr, 0, nullptr, 0, nullptr);
}

std::uint32_t AudioInterfaceDevice::resetLatencyTest() {
    return send(IOCTL_HVUSB_DPC_LATENCY_RESET, nullptr, 0, nullptr, 0, nullptr);
}

bool AudioInterfaceDevice::readLatencyTest(void* buffer, std::uint32_t size) {
    // The report's header and the maximum of at least one second.
    constexpr std::uint32_t kShortestReport = offsetof(DpcLatencyReport, perSecondMaxMicroseconds) +
                                              sizeof(DpcLatencyReport::perSecondMaxMicroseconds[0]);
    std::uint32_t returned = 0;
    return send(IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, nullptr, 0, buffer, size, &returned) == 0 &&
           returned >= kShortestReport;
}

// ---- Channel settings ------------------------------------------------------------------------

bool AudioInterfaceDevice::getDirectThru(std::uint8_t set, std::uint8_t selector, bool& on) {
    std::uint8_t value = 0;
    const bool ok = device()->vendorRequestIn(kRequestDirectThru, channelIndex(set, selector), value);
    on = ok && value != 0;
    return ok;
}

bool AudioInterfaceDevice::setDirectThru(std::uint8_t set, std::uint8_t selector, bool on) {
    return device()->vendorRequestOut(kRequestDirectThru, channelIndex(set, selector), on ? 1 : 0);
}

bool AudioInterfaceDevice::getInputSensitivity(std::uint8_t set, std::uint8_t selector,
                                               std::uint32_t& value) {
    std::uint8_t reply = 0;
    const bool ok = device()->vendorRequestIn(kRequestInputSensitivity, channelIndex(set, selector), reply);
    value = ok ? (reply & 1u) : 0;
    return ok;
}

bool AudioInterfaceDevice::setInputSensitivity(std::uint8_t set, std::uint8_t selector, std::uint8_t value) {
    return device()->vendorRequestOut(kRequestInputSensitivity, channelIndex(set, selector), value);
}

bool AudioInterfaceDevice::getMulticoreCable(std::uint8_t set, std::uint8_t selector, bool& on) {
    on = false;
    if (knownFeatureLevel() < kMulticoreFeatureLevel) return false;
    std::uint8_t value = 0;
    const bool ok = device()->vendorRequestIn(kRequestMulticoreCable, channelIndex(set, selector), value);
    on = ok && value != 0;
    return ok;
}

void AudioInterfaceDevice::setMulticoreCable(std::uint8_t set, std::uint8_t selector, bool on) {
    if (knownFeatureLevel() < kMulticoreFeatureLevel) return;
    device()->vendorRequestOut(kRequestMulticoreCable, channelIndex(set, selector), on ? 1 : 0);
}

bool AudioInterfaceDevice::storeStartupConfig() {
    return device()->vendorRequestOut(kRequestStoreStartupConfig, 0, 0);
}

std::uint8_t AudioInterfaceDevice::readFeatureLevel() {
    std::uint8_t level = 0;
    if (!device()->vendorRequestIn(kRequestFeatureLevel, kFeatureLevelIndex, level)) level = 1;
    featureLevel_.store(level);
    return level;
}

std::uint8_t AudioInterfaceDevice::knownFeatureLevel() {
    const std::uint8_t level = featureLevel_.load();
    return level != kFeatureLevelUnknown ? level : readFeatureLevel();
}

std::uint8_t AudioInterfaceDevice::featureLevel(bool reread) {
    return reread ? readFeatureLevel() : knownFeatureLevel();
}

bool AudioInterfaceDevice::driverVersionString(std::u16string& text) {
    return device()->driverVersionString(text);
}

// ---- Tables and rules ------------------------------------------------------------------------

const std::uint32_t* AudioInterfaceDevice::processBufferSizesForRate(std::uint32_t rate,
                                                                     std::uint32_t& count) {
    return ::processBufferSizesForRate(rate, &count);
}

bool AudioInterfaceDevice::isSupportedSampleRate(std::uint32_t rate) {
    return isClientSampleRate(rate);
}

bool AudioInterfaceDevice::normalizeBufferConfig(BufferConfig& config, std::int32_t presetIndex,
                                                 std::uint32_t rate, std::uint32_t usbBufferMs) {
    return ::normalizeBufferConfig(config, presetIndex, rate, usbBufferMs);
}

std::uint64_t AudioInterfaceDevice::ringSize(std::uint32_t numInputs, std::uint32_t numOutputs,
                                             std::uint32_t bufferSize) {
    if (bufferSize < processBufferSizes[0] || bufferSize > kMaxCustomBufferSize) return 0;
    if (numInputs > kMaxRingChannels || numOutputs > kMaxRingChannels || numInputs + numOutputs == 0)
        return 0;
    const std::uint64_t size = sharedBufferSize(bufferSize, numInputs, numOutputs);
    // MapClientBufferRequest carries the size in 32 bits.
    return size <= UINT32_MAX ? size : 0;
}

// ---- ASIO client -----------------------------------------------------------------------------

bool AudioInterfaceDevice::registerClient(HANDLE notificationEvent, HANDLE periodEvent) {
    RegisterClientRequest request{};
    request.notificationEvent = reinterpret_cast<std::uintptr_t>(notificationEvent);
    request.periodEvent = reinterpret_cast<std::uintptr_t>(periodEvent);
    return send(IOCTL_HVAUDIO_REGISTER_CLIENT, &request, sizeof request, nullptr, 0, nullptr) == 0;
}

bool AudioInterfaceDevice::unregisterClient() {
    return send(IOCTL_HVAUDIO_UNREGISTER_CLIENT, nullptr, 0, nullptr, 0, nullptr) == 0;
}

bool AudioInterfaceDevice::readNotification(std::uint32_t& code) {
    return receiveWhole(IOCTL_HVAUDIO_GET_NOTIFICATION, &code, sizeof code);
}

bool AudioInterfaceDevice::mapClientBuffer(SharedBufferHeader* ring) {
    if (ring == nullptr) return false;
    MapClientBufferRequest request{};
    request.size = ring->totalSize;
    request.address = reinterpret_cast<std::uintptr_t>(ring);
    return send(IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, &request, sizeof request, nullptr, 0, nullptr) == 0;
}

bool AudioInterfaceDevice::unmapClientBuffer() {
    return send(IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER, nullptr, 0, nullptr, 0, nullptr) == 0;
}
