#include <hwa/audio_device.h>

#include <hvaudio_protocol.h>

#include <win32/windows.h>

namespace HV::HWA2 {

AudioDevice::AudioDevice() {
    factory_.setCallbacks([this](const USBDeviceOSHandle& h, const USBDeviceFilter& f) { onArrival(h, f); },
                          [this](const USBDeviceOSHandle& h, const USBDeviceFilter& f) { onRemoval(h, f); });
}

AudioDevice::~AudioDevice() {
    factory_.stop();
    if (device_ != nullptr && device_->isOpen()) device_->close();
    device_.reset();
}

bool AudioDevice::setFilter(const USBDeviceFilter& filter) {
    filter_ = filter;
    device_ = filter_.createDevice();
    return device_ != nullptr;
}

bool AudioDevice::start(ChangeCallback changed) {
    if (device_ == nullptr) return false;
    changed_ = std::move(changed);
    factory_.start(filter_, true);
    return device_->isOpen();
}

void AudioDevice::stop() {
    factory_.stop();
    setBusy({});
    if (device_ != nullptr && device_->isOpen()) device_->close();
}

AudioDevice::Check AudioDevice::check(const std::u16string& path) {
    // The host refuses a request it has no room for as the system refuses an allocation: the
    // interface is there, its driver cannot be asked yet.
    if (!device_->open(path))
        return GetLastError() == ERROR_NO_SYSTEM_RESOURCES ? Check::kBusy : Check::kRefused;
    // Only this system's driver answers the channel counts; a device in firmware-update mode or
    // another driver on the same class does not.
    ChannelCounts counts{};
    const std::uint32_t error = device_->deviceIoControl(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, nullptr, 0,
                                                         &counts, sizeof counts, nullptr, 0, nullptr);
    if (error == ERROR_SUCCESS) return Check::kAccepted;
    device_->close();
    return error == ERROR_NO_SYSTEM_RESOURCES ? Check::kBusy : Check::kRefused;
}

void AudioDevice::setBusy(const std::u16string& path) {
    busyPath_ = path;
    busy_.store(!path.empty(), std::memory_order_release);
}

void AudioDevice::onArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (device_ == nullptr || device_->isOpen()) return;
    Check result = check(handle.path);
    // A host short of room has it back once other requests end: soon, as a rule.
    std::uint32_t pause = kBusyBackOffMs;
    for (int checks = 1; result == Check::kBusy && checks < kBusyChecks; ++checks, pause *= 2) {
        Sleep(pause);
        result = check(handle.path);
    }
    setBusy(result == Check::kBusy ? handle.path : std::u16string());
    if (result == Check::kAccepted && changed_) changed_();
}

bool AudioDevice::retryBusy() {
    if (!isBusy() || device_ == nullptr || device_->isOpen()) return isConnected();
    const Check result = check(busyPath_);
    if (result != Check::kBusy) setBusy({});
    return result == Check::kAccepted;
}

void AudioDevice::onRemoval(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (isBusy() && busyPath_ == handle.path) setBusy({});
    if (device_ == nullptr || !device_->isOpen() || device_->path() != handle.path) return;
    device_->close();
    if (changed_) changed_();
}

}  // namespace HV::HWA2
