// The devices of a simulated USB bus as a host bus knows them, and the PnP that their arrivals
// and departures cause: an arrival is plugged into the host and a departure unplugged from it, in
// the order the bus reported them. PnP runs on a work item off the bus's thread, since a removal
// waits for transfers that thread completes.
#pragma once

#include <wdf/internal/usb_bus_device.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace hv::wdfhost {

class Host;

class UsbPnpQueue {
public:
    // Told when the host refuses a device that arrived; may be empty.
    using PlugFailure = std::function<void(const wdf::UsbBusDevice& device, const std::string& error)>;

    explicit UsbPnpQueue(PlugFailure onPlugFailure = {}) : onPlugFailure_(std::move(onPlugFailure)) {}

    // The host the events go to; with none, events still queued are dropped.
    void setHost(Host* host);

    // A device the bus's owner put on the bus and plugs into the host itself.
    void add(const std::shared_ptr<wdf::UsbBusDevice>& device);
    // The bus reported a device arriving by itself, or a device leaving.
    void arrived(const std::shared_ptr<wdf::UsbBusDevice>& device);
    void departed(std::uint8_t address);

    // The device at an address of the bus, or null.
    std::shared_ptr<wdf::UsbBusDevice> device(std::uint8_t address) const;

    // Whether every reported arrival and departure has reached the host; drain() waits for it.
    bool idle() const;
    void drain();
    // Forgets every device (the bus goes away).
    void clear();

private:
    struct Event {
        bool plug;
        std::shared_ptr<wdf::UsbBusDevice> device;
    };
    void postLocked(Event event);
    void run();

    const PlugFailure onPlugFailure_;
    mutable std::mutex lock_;
    std::condition_variable done_;
    Host* host_ = nullptr;
    std::map<std::uint8_t, std::shared_ptr<wdf::UsbBusDevice>> devices_;  // on the bus, by address
    std::deque<Event> events_;
    bool running_ = false;  // a work item runs the events
};

}  // namespace hv::wdfhost
