#include <device/device_console.h>

#include <usb/fault.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::device {
namespace {

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A whole number in decimal or 0x hexadecimal within [0, max]; nullopt otherwise.
std::optional<unsigned long> number(const std::string& text, unsigned long max) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno || *end || text[0] == '-' || v > max) return std::nullopt;
    return v;
}

std::optional<double> decimal(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The commands with their arguments, and what each does.
constexpr std::pair<const char*, const char*> kCommands[] = {
    {"plug [dfu]", "plug the device in (again, with its stored state; its loopback starts off)"},
    {"unplug", "unplug it"},
    {"ppm <value -10000..10000>", "clock offset of the device's audio clock"},
    {"signal silence | pattern | tone <channel 0-9> <Hz> <level 0..1> | file <path.wav>",
     "what the inputs hear"},
    {"loopback on <delay frames 0-192000> | loopback off", "the outputs back into the inputs"},
    {"record <path.wav> | record stop",
     "record what the device plays, at its rate (a change of rate once it has frames ends it)"},
    {"midi <cable 0-15> <hex bytes>", "MIDI from the device's MIDI input to the host"},
    {"midi-out <cable 0-15> <hex bytes> [/ <hex bytes> ...]",
     "MIDI from the host through the driver's MIDI interface"},
    {"midi-received [clear]", "the MIDI the device took from the host (\"0: 90 3c 7f\"), or forget it"},
    {"fault <kind> [endpoint=N] [request=N] [address=N] [skip=N] [count=N] [length=N] [packet=N] [delay=N]",
     "inject a bus fault into matching transfers"},
    {"fault clear", "remove the faults"},
    {"capture <path.pcap> | capture stop", "capture the bus's traffic"},
    {"state", "the model's settings and counters"},
    {"help", "this list"},
};

// "stall, no-answer, ...": the kinds a fault can be, as faultKindName spells them.
std::string faultKindNames() {
    std::string text;
    for (auto k = static_cast<int>(usb::FaultKind::Stall);
         k <= static_cast<int>(usb::FaultKind::RemoveDevice); ++k)
        text += (text.empty() ? "" : ", ") + std::string(usb::faultKindName(static_cast<usb::FaultKind>(k)));
    return text;
}

// What endpoint=N can name: the device's endpoints, and 0, the default pipe of its requests.
constexpr std::pair<std::uint8_t, const char*> kFaultEndpoints[] = {
    {kAudioInEndpoint, "audio in"},
    {kAudioOutEndpoint, "audio out"},
    {kFeedbackEndpoint, "audio out's rate feedback"},
    {kMidiInEndpoint, "MIDI in"},
    {kMidiOutEndpoint, "MIDI out"},
    {kInterruptEndpoint, "interrupt (the device's notices)"},
    {0, "control requests (request=N picks one)"},
};

// "0x82 audio in, 0x01 audio out, ...".
std::string faultEndpointNames() {
    std::string text;
    for (const auto& [endpoint, what] : kFaultEndpoints) {
        char number[8];
        std::snprintf(number, sizeof number, endpoint ? "0x%02x" : "%u", unsigned{endpoint});
        text += (text.empty() ? "" : ", ") + std::string(number) + " " + what;
    }
    return text;
}

const std::string kFaultUsage = "fault <kind> [name=N ...] | fault clear; kinds: ";
const std::string kFaultParameters = "endpoint, request, address, skip, count, length, packet, delay";

// What skip= and count= count: a user who thinks in packets asks for eight times too much audio,
// and a failed audio transfer costs the stream more than its own few milliseconds.
const std::string kFaultCounting =
    "fault skip=N and count=N count transfers, not packets: an audio transfer carries 8 packets\n"
    "a millisecond of the USB buffer (24 at 3 ms), so count=300 at 3 ms is 0.9 s of audio;\n"
    "count=0 hits every matching transfer until `fault clear`; packet=N picks a packet of each\n"
    "(packet-error). An input transfer whose packets are lost costs its own frames as silence;\n"
    "32 such in a row, or an output transfer that fails, halt the stream, and the driver restarts\n"
    "it 100 ms later, on which the next hits halt it again: count=0 on the outputs keeps the\n"
    "stream silent until `fault clear`\n";

const std::string kListHint = "; `hvhost ctl help` lists the commands";

// Sets the fault's field that `parameter` ("name=value") names; an error text, empty when it fits.
std::string setFaultParameter(usb::Fault& f, const std::string& parameter) {
    auto eq = parameter.find('=');
    if (eq == std::string::npos)
        return "error: expected name=value: " + parameter + "; names: " + kFaultParameters;
    std::string name = parameter.substr(0, eq);
    auto value = number(parameter.substr(eq + 1), 0xFFFFFFFF);
    if (!value) return "error: bad value in " + parameter;
    if (name == "endpoint" && *value <= 0xFF)
        f.endpoint = static_cast<std::uint8_t>(*value);
    else if (name == "request" && *value <= 0xFF)
        f.request = static_cast<std::uint8_t>(*value);
    else if (name == "address" && *value <= 127)
        f.address = static_cast<std::uint8_t>(*value);
    else if (name == "skip")
        f.skip = static_cast<std::uint32_t>(*value);
    else if (name == "count")
        f.count = static_cast<std::uint32_t>(*value);
    else if (name == "length")
        f.length = static_cast<std::uint32_t>(*value);
    else if (name == "packet")
        f.packet = static_cast<std::uint32_t>(*value);
    else if (name == "delay")
        f.delayMicroframes = static_cast<std::uint32_t>(*value);
    else
        return "error: bad parameter " + parameter + "; names: " + kFaultParameters;
    return {};
}

// The commands with their arguments and the fault kinds, a line each.
std::string helpText() {
    std::string text;
    for (const auto& [usage, what] : kCommands) {
        const std::string line = std::string("  ") + usage;
        constexpr std::size_t kColumn = 40;
        text += line +
                (line.size() < kColumn ? std::string(kColumn - line.size(), ' ')
                                       : "\n" + std::string(kColumn, ' ')) +
                what + "\n";
    }
    return text + "fault kinds: " + faultKindNames() + "\nfault endpoints: " + faultEndpointNames() + "\n" +
           kFaultCounting;
}

}  // namespace

DeviceConsole::DeviceConsole(usb::Bus& bus, VelmoLayout layout)
    : bus_(bus), flash_(std::make_shared<VelmoFlash>(std::move(layout))) {}

std::shared_ptr<VelmoDevice> DeviceConsole::device() const {
    std::lock_guard guard(lock_);
    return address_ ? std::dynamic_pointer_cast<VelmoDevice>(bus_.function(address_)) : nullptr;
}

std::uint8_t DeviceConsole::address() const {
    std::lock_guard guard(lock_);
    return address_;
}

std::string DeviceConsole::plug(bool dfu) {
    {
        std::lock_guard guard(lock_);
        if (address_ && bus_.function(address_)) return "error: already plugged in";
    }
    std::shared_ptr<usb::Function> function;
    if (dfu)
        function = std::make_shared<VelmoDfuDevice>(flash_);
    else
        function = std::make_shared<VelmoDevice>(flash_);
    std::uint8_t address = bus_.attach(function);
    if (!address) return "error: the device did not enumerate";
    std::lock_guard guard(lock_);
    address_ = address;
    return "ok address " + std::to_string(address);
}

std::string DeviceConsole::unplug() {
    std::uint8_t address;
    {
        std::lock_guard guard(lock_);
        address = address_;
        address_ = 0;
    }
    if (!address || !bus_.function(address)) return "error: not plugged in";
    bus_.detach(address);
    return "ok";
}

std::string DeviceConsole::execute(const std::string& line) {
    const Words w = words(line);
    if (w.empty()) return "error: no command" + kListHint;
    const std::string& command = w[0];
    // Commands of the bus, and commands of the device that need it plugged in.
    static constexpr std::pair<std::string_view, std::string (DeviceConsole::*)(const Words&)>
        kBusCommands[] = {
            {"plug", &DeviceConsole::plugCommand},   {"unplug", &DeviceConsole::unplugCommand},
            {"help", &DeviceConsole::helpCommand},   {"capture", &DeviceConsole::captureCommand},
            {"fault", &DeviceConsole::faultCommand},
        };
    static constexpr std::pair<std::string_view, std::string (DeviceConsole::*)(VelmoDevice&, const Words&)>
        kDeviceCommands[] = {
            {"ppm", &DeviceConsole::ppmCommand},
            {"signal", &DeviceConsole::signalCommand},
            {"loopback", &DeviceConsole::loopbackCommand},
            {"record", &DeviceConsole::recordCommand},
            {"midi", &DeviceConsole::midiCommand},
            {"midi-received", &DeviceConsole::midiReceivedCommand},
            {"state", &DeviceConsole::stateCommand},
        };
    for (const auto& [name, run] : kBusCommands)
        if (command == name) return (this->*run)(w);
    auto velmo = device();
    if (!velmo) return "error: no device plugged in";
    for (const auto& [name, run] : kDeviceCommands)
        if (command == name) return (this->*run)(*velmo, w);
    return "error: unknown command " + command + kListHint;
}

std::string DeviceConsole::plugCommand(const Words& w) {
    return plug(w.size() > 1 && w[1] == "dfu");
}

std::string DeviceConsole::unplugCommand(const Words&) {
    return unplug();
}

std::string DeviceConsole::helpCommand(const Words&) {
    return "ok " + helpText();
}

std::string DeviceConsole::captureCommand(const Words& w) {
    if (w.size() != 2) return "error: capture <path> | capture stop";
    if (w[1] == "stop") {
        bus_.stopCapture();
        return "ok";
    }
    return bus_.startCapture(w[1]) ? "ok" : "error: cannot create " + w[1];
}

std::string DeviceConsole::faultCommand(const Words& w) {
    if (w.size() == 2 && w[1] == "clear") {
        bus_.clearFaults();
        return "ok";
    }
    if (w.size() < 2) return "error: " + kFaultUsage + faultKindNames();
    auto kind = usb::faultKindFromName(w[1]);
    if (!kind || *kind == usb::FaultKind::None)
        return "error: unknown fault " + w[1] + "; kinds: " + faultKindNames();
    usb::Fault f;
    f.kind = *kind;
    for (std::size_t i = 2; i < w.size(); ++i) {
        const std::string error = setFaultParameter(f, w[i]);
        if (!error.empty()) return error;
    }
    return "ok fault " + std::to_string(bus_.addFault(f));
}

std::string DeviceConsole::ppmCommand(VelmoDevice& velmo, const Words& w) {
    auto v = w.size() == 2 ? decimal(w[1]) : std::nullopt;
    if (!v || *v < -10000 || *v > 10000) return "error: ppm <value between -10000 and 10000>";
    velmo.setPpm(*v);
    return "ok";
}

std::string DeviceConsole::signalCommand(VelmoDevice& velmo, const Words& w) {
    if (w.size() == 2 && w[1] == "silence")
        velmo.setSource(SignalSource::silence());
    else if (w.size() == 2 && w[1] == "pattern")
        velmo.setSource(SignalSource::testPattern());
    else if (w.size() == 3 && w[1] == "file") {
        auto source = SignalSource::file(w[2]);
        if (!source) return "error: cannot read a PCM WAVE file at " + w[2];
        velmo.setSource(*source);
    } else if (w.size() == 5 && w[1] == "tone") {
        return toneCommand(velmo, w);
    } else {
        return "error: signal silence | pattern | tone <channel> <Hz> <level> | file <path>";
    }
    return "ok";
}

// signal tone <channel> <Hz> <level>: the other channels keep their tones.
std::string DeviceConsole::toneCommand(VelmoDevice& velmo, const Words& w) {
    auto channel = number(w[2], kMaxChannels - 1);
    auto hz = decimal(w[3]);
    auto level = decimal(w[4]);
    if (!channel || !hz || !level || *hz < 0 || *hz > 96000 || *level < 0 || *level > 1)
        return "error: signal tone <channel 0-9> <Hz> <level 0..1>";
    std::array<Tone, kMaxChannels> tones;
    {
        std::lock_guard guard(lock_);
        tones_[*channel] = {*hz, *level};
        tones = tones_;
    }
    velmo.setSource(SignalSource::tones(tones));
    return "ok";
}

std::string DeviceConsole::loopbackCommand(VelmoDevice& velmo, const Words& w) {
    if (w.size() == 2 && w[1] == "off")
        velmo.setLoopback(false, 0);
    else if (w.size() == 3 && w[1] == "on") {
        auto delay = number(w[2], 192000);
        if (!delay) return "error: loopback on <delay frames up to 192000>";
        velmo.setLoopback(true, static_cast<std::uint32_t>(*delay));
    } else {
        return "error: loopback on <delay frames> | loopback off";
    }
    return "ok";
}

std::string DeviceConsole::recordCommand(VelmoDevice& velmo, const Words& w) {
    if (w.size() != 2) return "error: record <path> | record stop";
    if (w[1] == "stop") {
        velmo.stopRecording();
        return "ok";
    }
    return velmo.startRecording(w[1]) ? "ok" : "error: cannot create " + w[1];
}

std::string DeviceConsole::midiCommand(VelmoDevice& velmo, const Words& w) {
    if (w.size() < 3) return "error: midi <cable> <hex bytes>";
    auto cable = number(w[1], 15);
    if (!cable) return "error: cable 0-15";
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 2; i < w.size(); ++i) {
        auto b = midiByteFromHex(w[i]);
        if (!b) return "error: bad byte " + w[i];
        bytes.push_back(*b);
    }
    velmo.sendMidi(static_cast<std::uint8_t>(*cable), bytes);
    return "ok";
}

std::string DeviceConsole::midiReceivedCommand(VelmoDevice& velmo, const Words& w) {
    if (w.size() == 2 && w[1] == "clear") {
        velmo.clearMidiReceived();
        return "ok";
    }
    if (w.size() != 1) return "error: midi-received [clear]";
    return "ok " + midiText(velmo.midiReceived());
}

std::string DeviceConsole::stateCommand(VelmoDevice& velmo, const Words&) {
    auto s = velmo.state();
    std::ostringstream out;
    out << "ok rate=" << s.sampleRate << " ppm=" << s.ppm << " configuration=" << int(s.configuration)
        << " out=" << int(s.audioOutAlternate) << " in=" << int(s.audioInAlternate)
        << " playing=" << s.playing << " fifo=" << s.fifoLevel << " underflows=" << s.audio.fifoUnderflows
        << " underflow_frames=" << s.audio.fifoUnderflowFrames
        << " missed_packets=" << s.audio.outputPacketsMissed
        << " missed_frames=" << s.audio.outputFramesMissed
        << " overflow_frames=" << s.audio.fifoOverflowFrames << " input_frames=" << s.audio.inputFrames
        << " played=" << s.audio.outputFramesPlayed << " gaps=" << s.sinkGaps
        << " midi_in=" << s.midiPacketsReceived << " startup_requests=" << s.startupRequests
        << " feature_level=" << int(s.featureLevel) << " loopback=" << s.loopback;
    for (std::size_t p = 0; p < kInputPairs; ++p)
        out << " pair" << p << "=" << s.current.directThru[p] << "/" << int(s.current.sensitivity[p]) << "/"
            << s.current.multicore[p];
    return out.str();
}

}  // namespace hv::device
