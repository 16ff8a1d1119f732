#include <wdfhost/host.h>
#include <wdfhost/usb_pnp_queue.h>

#include <wdf/internal/kernel_context.h>

namespace hv::wdfhost {

void UsbPnpQueue::setHost(Host* host) {
    std::lock_guard guard(lock_);
    host_ = host;
}

void UsbPnpQueue::add(const std::shared_ptr<wdf::UsbBusDevice>& device) {
    std::lock_guard guard(lock_);
    devices_[device->address()] = device;
}

void UsbPnpQueue::arrived(const std::shared_ptr<wdf::UsbBusDevice>& device) {
    std::lock_guard guard(lock_);
    devices_[device->address()] = device;
    postLocked({true, device});
}

void UsbPnpQueue::departed(std::uint8_t address) {
    std::lock_guard guard(lock_);
    auto it = devices_.find(address);
    if (it == devices_.end()) return;
    auto device = it->second;
    devices_.erase(it);
    // A device the host already removed (an unplug from the host's side) needs nothing more.
    if (!device->unpluggedByPnp()) postLocked({false, device});
}

std::shared_ptr<wdf::UsbBusDevice> UsbPnpQueue::device(std::uint8_t address) const {
    std::lock_guard guard(lock_);
    auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second;
}

bool UsbPnpQueue::idle() const {
    std::lock_guard guard(lock_);
    return !running_ && events_.empty();
}

void UsbPnpQueue::drain() {
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return !running_ && events_.empty(); });
}

void UsbPnpQueue::clear() {
    std::lock_guard guard(lock_);
    devices_.clear();
}

void UsbPnpQueue::postLocked(Event event) {
    events_.push_back(std::move(event));
    if (running_) return;
    running_ = true;
    wdf::queueIoWork([this] { run(); });
}

void UsbPnpQueue::run() {
    for (;;) {
        Event event;
        Host* host;
        {
            std::lock_guard guard(lock_);
            if (events_.empty()) {
                running_ = false;
                done_.notify_all();
                return;
            }
            event = std::move(events_.front());
            events_.pop_front();
            host = host_;
        }
        if (!host) continue;
        std::string error;
        if (event.plug) {
            if (event.device->connected() && !host->plug(event.device, &error) && onPlugFailure_)
                onPlugFailure_(*event.device, error);
        } else if (int number = host->deviceNumber(event.device.get())) {
            host->unplug(number, &error);
        }
    }
}

}  // namespace hv::wdfhost
