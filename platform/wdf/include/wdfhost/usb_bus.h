// The simulated USB bus with Korvane Velmo devices, as the driver host's bus:
//
//   hvhost --bus usb [<count> | none] [dfu]     count devices plugged at start (default 1), in
//                                               firmware-update mode with dfu
//   hvhost ctl plug [<k>] [dfu]                 plug device k (default: the first unplugged) again
//   hvhost ctl unplug <n>                       unplug host device n (it leaves the bus)
//   hvhost ctl [velmo <k>] <command>            a command of device k's console (default 1): ppm,
//                                               signal, loopback, record, midi, fault, capture,
//                                               state (see device/device_console.h)
//   hvhost ctl velmo <k> midi-out <cable> <hex bytes> [/ <hex bytes> ...]
//                                               MIDI to device k as a kernel MIDI driver sends
//                                               it (one call per "/"-separated part); answers
//                                               what the device received ("received 0: 90 3c 7f")
//
// A device that leaves the bus by itself (firmware-update detach, an injected removal) is
// surprise-removed from the host, and one that arrives by itself is plugged, in the order the bus
// reported them.
#pragma once

#include <wdfhost/bus.h>
#include <wdfhost/usb_pnp_queue.h>

#include <device/device_console.h>

#include <memory>

namespace hv::wdfhost {

struct UsbBusOptions {
    int devices = 1;       // plugged at start
    bool dfuMode = false;  // they start in firmware-update mode
};

class UsbHostBus final : public Bus {
public:
    static constexpr int kMaxDevices = 16;

    explicit UsbHostBus(UsbBusOptions options = {});
    ~UsbHostBus() override;

    std::string name() const override { return "usb"; }
    void hostStarted(Host& host) override;
    void hostStopping() override;
    std::vector<std::shared_ptr<wdf::BusDevice>> initialDevices() override;
    std::shared_ptr<wdf::BusDevice> makeDevice(const std::vector<std::string>& arguments,
                                               std::string* error) override;
    bool control(Host& host, const std::vector<std::string>& arguments, std::string* reply) override;

    // While the host runs: the bus, and the console of device k (from 1).
    usb::Bus* bus() const { return bus_.get(); }
    device::DeviceConsole* console(int k) const;

    // Waits until the plugs and unplugs the bus reported have reached the host (for tests).
    void drainEvents();

private:
    bool midiOut(Host& host, int k, const std::vector<std::string>& arguments, std::string* reply);
    void onBusChange(std::uint8_t address, bool attached);

    UsbBusOptions options_;
    std::unique_ptr<usb::Bus> bus_;
    std::vector<std::unique_ptr<device::DeviceConsole>> consoles_;
    int observer_ = 0;
    UsbPnpQueue pnp_;
};

void registerUsbBus();

}  // namespace hv::wdfhost
