// The text commands `hvhost ctl` passes on for the simulated bus and its Korvane Velmo:
//   plug [dfu]                  plug a device in (the one unplugged before, with its stored state;
//                               the loopback is off, as on any new device)
//   unplug                      unplug it
//   ppm <value>                 clock offset of the device's audio clock
//   signal silence | pattern | tone <channel> <Hz> <level 0..1> | file <path.wav>
//   loopback on <delay frames> | loopback off
//   record <path.wav> | record stop
//                               at the rate the frames are played at; a change of rate once it
//                               has frames ends it
//   midi <cable> <hex bytes>    MIDI from the device's MIDI input to the host
//   midi-received [clear]       the MIDI the device's output took from the host ("0: 90 3c 7f"),
//                               or forget it
//   fault <kind> [endpoint=N] [request=N] [skip=N] [count=N] [length=N] [packet=N] [delay=N]
//                               skip and count count transfers (8 packets a ms of USB buffer)
//   fault clear
//   capture <path.pcap> | capture stop
//   state                       the model's settings and counters
// Each answers one line beginning "ok" or "error: ...". Arguments that are paths are used only
// as file names to create or read; nothing in a command runs a program.
#pragma once

#include <device/velmo_device.h>

#include <usb/bus.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv::device {

class DeviceConsole {
public:
    explicit DeviceConsole(usb::Bus& bus, VelmoLayout layout = {});

    std::string execute(const std::string& line);

    // The run-time device on the bus now, or null.
    std::shared_ptr<VelmoDevice> device() const;
    std::uint8_t address() const;

private:
    using Words = std::vector<std::string>;

    std::string plug(bool dfu);
    std::string unplug();

    // One for each command of execute(), given the command's words.
    std::string plugCommand(const Words& w);
    std::string unplugCommand(const Words& w);
    std::string helpCommand(const Words& w);
    std::string captureCommand(const Words& w);
    std::string faultCommand(const Words& w);
    std::string ppmCommand(VelmoDevice& velmo, const Words& w);
    std::string signalCommand(VelmoDevice& velmo, const Words& w);
    std::string toneCommand(VelmoDevice& velmo, const Words& w);
    std::string loopbackCommand(VelmoDevice& velmo, const Words& w);
    std::string recordCommand(VelmoDevice& velmo, const Words& w);
    std::string midiCommand(VelmoDevice& velmo, const Words& w);
    std::string midiReceivedCommand(VelmoDevice& velmo, const Words& w);
    std::string stateCommand(VelmoDevice& velmo, const Words& w);

    usb::Bus& bus_;
    mutable std::mutex lock_;
    std::shared_ptr<VelmoFlash> flash_;
    std::uint8_t address_ = 0;
    std::array<Tone, kMaxChannels> tones_{};
};

}  // namespace hv::device
