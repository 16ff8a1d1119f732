// The driver tests' bus: the simulated USB bus on the host's kernel clock with Korvane Velmo models
// of any layout, run-time or in firmware-update mode. A test attaches a device and plugs it into
// the host; a device that leaves the bus or comes back by itself (a firmware-update detach) is
// taken away from the host or plugged again, as PnP does.
#pragma once

#include <wdfhost/bus.h>
#include <wdfhost/host.h>
#include <wdfhost/usb_pnp_queue.h>

#include <wdf/internal/usb_bus_device.h>

#include <device/device_console.h>
#include <device/velmo_device.h>

#include <usb/bus.h>

#include <memory>
#include <vector>

namespace drvtest {

class VelmoTestBus final : public hv::wdfhost::Bus {
public:
    VelmoTestBus() = default;
    ~VelmoTestBus() override;

    std::string name() const override { return "velmo-test"; }
    void hostStarted(hv::wdfhost::Host& host) override;
    void hostStopping() override;
    std::shared_ptr<hv::wdf::BusDevice> makeDevice(const std::vector<std::string>& arguments,
                                                   std::string* error) override;

    // Puts a new device on the bus (enumerated, not yet plugged into the host). Returns its index
    // among the devices of this bus (from 0) and its bus device, or null with the reason.
    std::shared_ptr<hv::wdf::UsbBusDevice> attach(const hv::device::VelmoLayout& layout, bool dfuMode,
                                                  std::size_t* index, std::string* error);

    hv::usb::Bus* usbBus() const { return bus_.get(); }
    // The run-time model of device `index` while it is on the bus (null while it is off the bus
    // or in firmware-update mode).
    std::shared_ptr<hv::device::VelmoDevice> velmo(std::size_t index) const;
    // The first device on the bus in firmware-update mode, or null.
    std::shared_ptr<hv::device::VelmoDfuDevice> dfuVelmo() const;
    hv::device::DeviceConsole* console(std::size_t index) const;

    // Whether the arrivals and departures the bus reported have all reached the host. (On the
    // virtual clock the host's PnP needs the clock stepped: wait for this while stepping it.)
    bool idle() const { return pnp_.idle(); }
    void drainEvents() { pnp_.drain(); }

private:
    void onBusChange(std::uint8_t address, bool attached);

    std::unique_ptr<hv::usb::Bus> bus_;
    int observer_ = 0;
    std::vector<std::unique_ptr<hv::device::DeviceConsole>> consoles_;
    hv::wdfhost::UsbPnpQueue pnp_;
};

}  // namespace drvtest
