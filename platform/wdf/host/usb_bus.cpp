// The simulated USB bus with Korvane Velmo devices as the driver host's bus.
#include <wdfhost/host.h>
#include <wdfhost/kernel_midi_client.h>
#include <wdfhost/usb_bus.h>

#include <wdf/internal/kernel_context.h>
#include <wdf/ntstatus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace hv::wdfhost {

namespace {

// Set while this bus attaches a device itself: the host plugs that one on its own.
thread_local bool tOwnAttach = false;

struct OwnAttach {
    OwnAttach() { tOwnAttach = true; }
    ~OwnAttach() { tOwnAttach = false; }
};

// Each device of the bus has a serial number of its own: VLM2417A0042, VLM2417A0043, ...
std::u16string serialOf(int k) {
    char text[24];
    std::snprintf(text, sizeof text, "VLM2417A%04d", 41 + k);
    return std::u16string(text, text + std::strlen(text));
}

// A whole number in [low, high], or -1.
int smallNumber(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 3) return -1;
    char* end;
    long value = std::strtol(text.c_str(), &end, 10);
    return *end || value < low || value > high ? -1 : static_cast<int>(value);
}

// The console's "ok ..." / "error: ..." as the host's reply.
bool consoleReply(const std::string& line, std::string* reply) {
    if (line.rfind("ok", 0) == 0) {
        *reply = line.size() > 3 ? line.substr(3) : "";
        return true;
    }
    *reply = line.rfind("error: ", 0) == 0 ? line.substr(7) : line;
    return false;
}

}  // namespace

UsbHostBus::UsbHostBus(UsbBusOptions options)
    : options_(options), pnp_([](const wdf::UsbBusDevice& device, const std::string& error) {
          std::fprintf(stderr, "hvhost: %s: %s\n", device.describe().c_str(), error.c_str());
      }) {}

UsbHostBus::~UsbHostBus() {
    hostStopping();
}

void UsbHostBus::hostStarted(Host& host) {
    if (bus_) return;
    pnp_.setHost(&host);
    bus_ = std::make_unique<usb::Bus>(wdf::kernelClock());
    int count = std::max(options_.devices, 1);  // with none plugged at start, one can be plugged later
    for (int k = 1; k <= count; ++k) {
        device::VelmoLayout layout;
        layout.serialNumber = serialOf(k);
        consoles_.push_back(std::make_unique<device::DeviceConsole>(*bus_, layout));
    }
    observer_ =
        bus_->addObserver([this](std::uint8_t address, bool attached) { onBusChange(address, attached); });
}

void UsbHostBus::hostStopping() {
    if (!bus_) return;
    bus_->removeObserver(observer_);
    pnp_.setHost(nullptr);  // events still queued find no host
    pnp_.drain();
    pnp_.clear();
    consoles_.clear();
    bus_.reset();  // the devices leave the bus
}

device::DeviceConsole* UsbHostBus::console(int k) const {
    return k >= 1 && k <= static_cast<int>(consoles_.size()) ? consoles_[k - 1].get() : nullptr;
}

std::vector<std::shared_ptr<wdf::BusDevice>> UsbHostBus::initialDevices() {
    std::vector<std::shared_ptr<wdf::BusDevice>> devices;
    for (int k = 1; k <= options_.devices; ++k) {
        std::vector<std::string> arguments{std::to_string(k)};
        if (options_.dfuMode) arguments.push_back("dfu");
        std::string error;
        if (auto device = makeDevice(arguments, &error))
            devices.push_back(std::move(device));
        else
            std::fprintf(stderr, "hvhost: usb device %d: %s\n", k, error.c_str());
    }
    return devices;
}

std::shared_ptr<wdf::BusDevice> UsbHostBus::makeDevice(const std::vector<std::string>& arguments,
                                                       std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<wdf::BusDevice> {
        if (error) *error = why;
        return nullptr;
    };
    if (!bus_) return fail("the host is not running");
    int k = 0;
    bool dfu = false;
    for (const std::string& argument : arguments) {
        int n = smallNumber(argument, 1, static_cast<int>(consoles_.size()));
        if (argument == "dfu")
            dfu = true;
        else if (n > 0 && k == 0)
            k = n;
        else
            return fail("usage: plug [<device 1-" + std::to_string(consoles_.size()) + ">] [dfu]");
    }
    if (k == 0) {
        for (int i = 1; i <= static_cast<int>(consoles_.size()) && k == 0; ++i) {
            std::uint8_t address = consoles_[i - 1]->address();
            if (!address || !bus_->function(address)) k = i;
        }
        if (k == 0) return fail("every device is plugged in");
    }
    device::DeviceConsole& console = *consoles_[k - 1];
    std::string line;
    {
        OwnAttach own;
        line = console.execute(dfu ? "plug dfu" : "plug");
    }
    std::string reply;
    if (!consoleReply(line, &reply)) return fail(reply);
    auto device = std::make_shared<wdf::UsbBusDevice>(*bus_, console.address());
    pnp_.add(device);
    return device;
}

bool UsbHostBus::control(Host& host, const std::vector<std::string>& arguments, std::string* reply) {
    if (!bus_) {
        *reply = "the host is not running";
        return false;
    }
    std::string consoleHelp;
    consoleReply(consoles_.front()->execute("help"), &consoleHelp);
    const std::string commands =
        "Velmo commands, to the k-th Velmo as `velmo <k> <command>` (to the first without):\n" + consoleHelp;
    const int devices = static_cast<int>(consoles_.size());
    std::size_t first = 0;
    int k = 1;
    if (!arguments.empty() && arguments[0] == "velmo") {
        k = arguments.size() > 1 ? smallNumber(arguments[1], 1, devices) : -1;
        if (k < 0 && arguments.size() > 1 && smallNumber(arguments[1], 0, 999) >= 0) {
            *reply = "no device " + arguments[1] + " (this host has " + std::to_string(devices) +
                     (devices == 1 ? " Velmo)" : " Velmos)");
            return false;
        }
        if (k < 0) {
            *reply = "usage: velmo <device 1-" + std::to_string(devices) + "> <command>";
            return false;
        }
        first = 2;
    }
    if (first < arguments.size() && arguments[first] == "help") {
        *reply = commands;
        return true;
    }
    if (first >= arguments.size()) {
        *reply = "a command is needed:\n" + commands;
        return false;
    }
    if (arguments[first] == "midi-out")
        return midiOut(host, k, {arguments.begin() + first + 1, arguments.end()}, reply);
    std::string line;
    for (std::size_t i = first; i < arguments.size(); ++i) line += (i > first ? " " : "") + arguments[i];
    // A device plugged or unplugged here comes and goes as a physical one: the bus reports it.
    return consoleReply(consoles_[k - 1]->execute(line), reply);
}

bool UsbHostBus::midiOut(Host& host, int k, const std::vector<std::string>& arguments, std::string* reply) {
    const std::string usage = "usage: midi-out <cable 0-15> <hex bytes> [/ <hex bytes> ...]";
    int cable = arguments.empty() ? -1 : smallNumber(arguments[0], 0, 15);
    std::vector<std::vector<std::uint8_t>> calls(1);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "/") {
            calls.emplace_back();
        } else if (auto byte = device::midiByteFromHex(arguments[i])) {
            calls.back().push_back(*byte);
        } else {
            *reply = "bad byte " + arguments[i] + "; " + usage;
            return false;
        }
    }
    if (cable < 0 || arguments.size() < 2) {
        *reply = usage;
        return false;
    }
    device::DeviceConsole& console = *consoles_[k - 1];
    auto velmo = console.device();
    auto busDevice = velmo ? pnp_.device(console.address()) : nullptr;
    int number = busDevice ? host.deviceNumber(busDevice.get()) : 0;
    if (!number) {
        *reply = "device " + std::to_string(k) + " is not plugged in";
        return false;
    }
    velmo->clearMidiReceived();
    KernelMidiClient client(host, number);
    if (!NT_SUCCESS(client.status())) {
        *reply = std::string("the MIDI interface of device ") + std::to_string(k) +
                 " is not there: " + wdf::ntStatusText(client.status());
        return false;
    }
    for (const auto& bytes : calls) {
        std::uint32_t consumed = 0;
        NTSTATUS status = client.send(static_cast<std::uint32_t>(cable), bytes, &consumed);
        if (!NT_SUCCESS(status) || consumed != bytes.size()) {
            *reply = std::string("sending to device ") + std::to_string(k) + ": " +
                     wdf::ntStatusText(status) + ", " + std::to_string(consumed) + " of " +
                     std::to_string(bytes.size()) + " bytes taken";
            return false;
        }
    }
    // The writes reach the device on the bus's schedule: what it received once that has settled,
    // the first of it within a second (bytes that make no message wait that long) and the rest
    // with no more than a tenth of a second between.
    using namespace std::chrono_literals;
    const auto begin = std::chrono::steady_clock::now();
    auto changed = begin;
    std::string received = device::midiText(velmo->midiReceived());
    for (auto now = begin; received == "nothing" ? now - begin < 1s : now - changed < 100ms;
         now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(5ms);
        std::string text = device::midiText(velmo->midiReceived());
        if (text != received) {
            received = text;
            changed = std::chrono::steady_clock::now();
        }
    }
    *reply = "received " + received;
    return true;
}

void UsbHostBus::onBusChange(std::uint8_t address, bool attached) {
    if (!attached) return pnp_.departed(address);
    if (!tOwnAttach) pnp_.arrived(std::make_shared<wdf::UsbBusDevice>(*bus_, address));
}

void UsbHostBus::drainEvents() {
    pnp_.drain();
}

void registerUsbBus() {
    registerBus("usb",
                [](const std::vector<std::string>& options, std::string* error) -> std::unique_ptr<Bus> {
                    UsbBusOptions parsed;
                    for (const std::string& option : options) {
                        int n = smallNumber(option, 0, UsbHostBus::kMaxDevices);
                        if (option == "dfu") {
                            parsed.dfuMode = true;
                        } else if (option == "none") {
                            parsed.devices = 0;
                        } else if (n >= 0) {
                            parsed.devices = n;
                        } else {
                            if (error)
                                *error = "--bus usb takes the number of devices (0 to 16, or none) and dfu";
                            return nullptr;
                        }
                    }
                    return std::make_unique<UsbHostBus>(parsed);
                });
}

}  // namespace hv::wdfhost
