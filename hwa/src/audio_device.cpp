#include <hwa/audio_device.h>

#include <hvaudio_protocol.h>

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
    if (device_ != nullptr && device_->isOpen()) device_->close();
}

void AudioDevice::onArrival(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (device_ == nullptr || device_->isOpen()) return;
    if (!device_->open(handle.path)) return;
    // Only this system's driver answers the channel counts; a device in firmware-update mode or
    // another driver on the same class does not.
    ChannelCounts counts{};
    if (device_->deviceIoControl(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, nullptr, 0, &counts, sizeof counts,
                                 nullptr, 0, nullptr) != 0) {
        device_->close();
        return;
    }
    if (changed_) changed_();
}

void AudioDevice::onRemoval(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (device_ == nullptr || !device_->isOpen() || device_->path() != handle.path) return;
    device_->close();
    if (changed_) changed_();
}

}  // namespace HV::HWA2
