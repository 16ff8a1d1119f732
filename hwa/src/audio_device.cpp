#include <hwa/audio_device.h>
#include <hwa/driver_refusal.h>

#include <hvaudio_protocol.h>

#include <win32/windows.h>

#include <vector>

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
    unopened_.clear();
    busy_.store(false, std::memory_order_release);
    failed_.store(false, std::memory_order_release);
    if (device_ != nullptr && device_->isOpen()) device_->close();
}

AudioDevice::Check AudioDevice::refusal(std::uint32_t error, bool open) {
    switch (driverRefusalOf(error, open)) {
        case DriverRefusal::kBusy:
            return Check::kBusy;
        case DriverRefusal::kFailed:
            return Check::kFailed;
        default:
            return Check::kRefused;
    }
}

AudioDevice::Check AudioDevice::check(const std::u16string& path) {
    if (!device_->open(path)) return refusal(GetLastError(), true);
    // Only this system's driver answers the channel counts; a device in firmware-update mode or
    // another driver on the same class does not.
    ChannelCounts counts{};
    const std::uint32_t error = device_->deviceIoControl(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, nullptr, 0,
                                                         &counts, sizeof counts, nullptr, 0, nullptr);
    if (error == ERROR_SUCCESS) return Check::kAccepted;
    device_->close();
    return refusal(error, false);
}

void AudioDevice::note(const std::u16string& path, Check state) {
    if (state == Check::kBusy || state == Check::kFailed)
        unopened_[path] = state;
    else
        unopened_.erase(path);
    bool busy = false;
    bool failed = false;
    for (const auto& [unused, kept] : unopened_) {
        busy |= kept == Check::kBusy;
        failed |= kept == Check::kFailed;
    }
    busy_.store(busy, std::memory_order_release);
    // A busy interface may yet open: the device is said to have failed only when none is.
    failed_.store(failed && !busy, std::memory_order_release);
}

bool AudioDevice::checkAndNote(const std::u16string& path) {
    const Check result = check(path);
    note(path, result);
    if (result != Check::kAccepted) return false;
    if (changed_) changed_();
    return true;
}

void AudioDevice::onArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (device_ == nullptr || device_->isOpen()) return;
    checkAndNote(handle.path);
}

bool AudioDevice::retryBusy() {
    if (device_ == nullptr || device_->isOpen()) return isConnected();
    std::vector<std::u16string> busy;
    for (const auto& [path, state] : unopened_)
        if (state == Check::kBusy) busy.push_back(path);
    for (const std::u16string& path : busy)
        if (checkAndNote(path)) return true;
    return false;
}

bool AudioDevice::waitWhileBusy() {
    std::uint32_t pause = kBusyBackOffMs;
    for (int checks = 1; isBusy() && checks < kBusyChecks; ++checks, pause *= 2) {
        Sleep(pause);
        if (retryBusy()) return true;
    }
    return isConnected();
}

void AudioDevice::onRemoval(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (unopened_.count(handle.path)) note(handle.path, Check::kRefused);
    if (device_ == nullptr || !device_->isOpen() || device_->path() != handle.path) return;
    device_->close();
    if (changed_) changed_();
}

}  // namespace HV::HWA2
