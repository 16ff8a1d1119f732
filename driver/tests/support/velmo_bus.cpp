#include "velmo_bus.h"

#include <wdf/internal/kernel_context.h>

namespace drvtest {

namespace {
// Set while this bus attaches a device itself: the test plugs that one into the host.
thread_local bool tOwnAttach = false;
}  // namespace

VelmoTestBus::~VelmoTestBus() {
    hostStopping();
}

void VelmoTestBus::hostStarted(hv::wdfhost::Host& host) {
    if (bus_) return;
    pnp_.setHost(&host);
    bus_ = std::make_unique<hv::usb::Bus>(hv::wdf::kernelClock());
    observer_ =
        bus_->addObserver([this](std::uint8_t address, bool attached) { onBusChange(address, attached); });
}

void VelmoTestBus::hostStopping() {
    if (!bus_) return;
    bus_->removeObserver(observer_);
    pnp_.setHost(nullptr);
    pnp_.drain();
    pnp_.clear();
    consoles_.clear();
    bus_.reset();
}

std::shared_ptr<hv::wdf::BusDevice> VelmoTestBus::makeDevice(const std::vector<std::string>&,
                                                             std::string* error) {
    if (error) *error = "the tests attach their devices themselves";
    return nullptr;
}

std::shared_ptr<hv::wdf::UsbBusDevice> VelmoTestBus::attach(const hv::device::VelmoLayout& layout,
                                                            bool dfuMode, std::size_t* index,
                                                            std::string* error) {
    if (!bus_) {
        if (error) *error = "the host is not running";
        return nullptr;
    }
    auto console = std::make_unique<hv::device::DeviceConsole>(*bus_, layout);
    std::string line;
    tOwnAttach = true;
    line = console->execute(dfuMode ? "plug dfu" : "plug");
    tOwnAttach = false;
    if (line.rfind("ok", 0) != 0) {
        if (error) *error = line;
        return nullptr;
    }
    auto device = std::make_shared<hv::wdf::UsbBusDevice>(*bus_, console->address());
    pnp_.add(device);
    if (index) *index = consoles_.size();
    consoles_.push_back(std::move(console));
    return device;
}

hv::device::DeviceConsole* VelmoTestBus::console(std::size_t index) const {
    return index < consoles_.size() ? consoles_[index].get() : nullptr;
}

std::shared_ptr<hv::device::VelmoDevice> VelmoTestBus::velmo(std::size_t index) const {
    auto* c = console(index);
    return c ? c->device() : nullptr;
}

std::shared_ptr<hv::device::VelmoDfuDevice> VelmoTestBus::dfuVelmo() const {
    if (!bus_) return nullptr;
    for (std::uint8_t address : bus_->addresses())
        if (auto dfu = std::dynamic_pointer_cast<hv::device::VelmoDfuDevice>(bus_->function(address)))
            return dfu;
    return nullptr;
}

void VelmoTestBus::onBusChange(std::uint8_t address, bool attached) {
    if (!attached) return pnp_.departed(address);
    if (!tOwnAttach) pnp_.arrived(std::make_shared<hv::wdf::UsbBusDevice>(*bus_, address));
}

}  // namespace drvtest
