// The text commands `hvhost ctl` passes on for the simulated bus and its Korvane Velmo (help()
// lists them with their arguments: plug, unplug, ppm, signal, loopback, record, midi,
// midi-received, fault, capture, state).
// Each answers one line beginning "ok" or "error: ...". Arguments that are paths are used only
// as file names to create or read; nothing in a command runs a program.
#pragma once

#include <device/velmo_device.h>

#include <usb/bus.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace hv::device {

class DeviceConsole {
public:
    explicit DeviceConsole(usb::Bus& bus, VelmoLayout layout = {});

    std::string execute(const std::string& line);

    // The commands with their arguments and the fault kinds, a line each.
    static std::string help();

    // The run-time device on the bus now, or null.
    std::shared_ptr<VelmoDevice> device() const;
    std::uint8_t address() const;

private:
    std::string plug(bool dfu);
    std::string unplug();

    usb::Bus& bus_;
    mutable std::mutex lock_;
    std::shared_ptr<VelmoFlash> flash_;
    std::uint8_t address_ = 0;
    std::array<Tone, kMaxChannels> tones_{};
};

}  // namespace hv::device
