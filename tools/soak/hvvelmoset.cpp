// hvvelmoset: changes the device's settings through the device access layer, as the control panel
// does, while other programs stream (the soak uses it); `show` reads them back.
//
//   hvvelmoset rate <Hz>
//   hvvelmoset buffer <preset -1..10> <frames> <usb ms 1..4>   (frames the device's rate takes as given)
//   hvvelmoset show
//   hvvelmoset reset-counters      (all four error counters, as the panel clears them)
//
// Any command with --help prints the usage. Exit status: 0 done, 1 bad arguments (a size the
// device's rate would change among them), 2 no device, 3 the driver refused the change, 4 the
// driver is busy, 5 the driver failed for want of its own resources.
#include <hwa/audio_interface_device.h>

#include <client_sample_rates_text.h>

#include <gp/init.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

enum ExitCode { kDone = 0, kBadArguments = 1, kNoDevice = 2, kRefused = 3, kBusy = 4, kFailed = 5 };

// Said when the driver's host had no room for a request: the device is there, and a later try gets
// through.
constexpr char kBusyText[] =
    "hvvelmoset: the driver is busy (no room for this program's requests); try again in a "
    "moment\n";
// Said when the driver lacks resources of its own: trying again does not help.
constexpr char kFailedText[] =
    "hvvelmoset: the driver could not get the resources it needs; reconnect the device or restart the "
    "driver host\n";

// The custom sizes each rate a client may ask for takes, e.g. "32 to 4096 at 44100 and 48000 Hz, 64
// to 4096 at 88200 and 96000 Hz": the driver holds a custom size to its rate's view of the presets.
std::string customSizesText() {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> bySmallest;
    for (std::uint32_t rate : kStreamSampleRates) {
        if (!isClientSampleRate(rate)) continue;
        const std::uint32_t smallest = processBufferSizesForRate(rate, nullptr)[0];
        if (bySmallest.empty() || bySmallest.back().first != smallest) bySmallest.push_back({smallest, {}});
        bySmallest.back().second.push_back(rate);
    }
    std::string text;
    for (const auto& [smallest, rates] : bySmallest) {
        text += (text.empty() ? "" : ", ") + std::to_string(smallest) + " to " +
                std::to_string(kMaxCustomBufferSize) + " at ";
        for (std::size_t i = 0; i < rates.size(); ++i)
            text += (i == 0 ? "" : i + 1 == rates.size() ? " and " : ", ") + std::to_string(rates[i]);
        text += " Hz";
    }
    return text;
}

std::string usageText() {
    return "usage: hvvelmoset rate <Hz> | buffer <preset> <frames> <usb ms> | show | reset-counters\n"
           "  rate    sets the sample rate: " +
           clientSampleRatesText() +
           " Hz\n"
           "  buffer  sets the process buffer and the USB buffer, 1 to " +
           std::to_string(kMaxUsbBufferMs) +
           " ms; preset -1 is a custom size of\n"
           "          <frames>, " +
           customSizesText() +
           ";\n"
           "          presets 0 to " +
           std::to_string(kLastBufferPreset) +
           " take the rate's own size, which <frames> must be. Frames the\n"
           "          device's rate would change are refused, and nothing is set\n"
           "  show    prints the device's settings\n"
           "  reset-counters  clears the driver's four error counters, as the control panel does\n"
           "Each command with --help prints this. It works on the first Korvane Velmo of the driver host\n"
           "under HV_ROOT. Exit status: 0 done, 1 bad arguments, 2 no device, 3 the driver refused the\n"
           "change, 4 the driver is busy, 5 the driver failed for want of its own resources.\n";
}

int refuse(const std::string& problem) {
    std::fprintf(stderr, "hvvelmoset: %s\n%s", problem.c_str(), usageText().c_str());
    return kBadArguments;
}

std::optional<long> number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end) return std::nullopt;
    return value;
}

// The request a command line makes; a refusal says what was wrong and what is valid.
struct Request {
    enum class Kind { Rate, Buffer, Show, ResetCounters } kind = Kind::Show;
    std::uint32_t rate = 0;
    BufferConfig config{};
};

std::optional<Request> parse(int argc, char** argv, int* status) {
    *status = kBadArguments;
    const std::string command = argc > 1 ? argv[1] : "";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usageText().c_str(), stdout);
            *status = kDone;
            return std::nullopt;
        }
    }
    Request request;
    if (command == "show" && argc == 2) return request;
    if (command == "reset-counters" && argc == 2) {
        request.kind = Request::Kind::ResetCounters;
        return request;
    }
    if (command == "rate" && argc == 3) {
        const std::optional<long> rate = number(argv[2]);
        if (!rate || *rate <= 0 || *rate > UINT32_MAX ||
            !isClientSampleRate(static_cast<std::uint32_t>(*rate))) {
            *status = refuse(std::string("the device does not run at ") + argv[2] + " Hz; the rates are " +
                             clientSampleRatesText() + " Hz");
            return std::nullopt;
        }
        request.kind = Request::Kind::Rate;
        request.rate = static_cast<std::uint32_t>(*rate);
        return request;
    }
    if (command == "buffer" && argc == 5) {
        const std::optional<long> preset = number(argv[2]), frames = number(argv[3]), usbMs = number(argv[4]);
        if (!preset || *preset < kCustomBufferPreset || *preset > kLastBufferPreset) {
            *status = refuse(std::string("no buffer preset ") + argv[2] + "; presets are -1 (custom) to " +
                             std::to_string(kLastBufferPreset));
            return std::nullopt;
        }
        if (!frames || *frames < processBufferSizes[0] || *frames > kMaxCustomBufferSize) {
            *status =
                refuse(std::string("no buffer of ") + argv[3] + " frames; sizes are " +
                       std::to_string(processBufferSizes[0]) + " to " + std::to_string(kMaxCustomBufferSize));
            return std::nullopt;
        }
        if (!usbMs || *usbMs < 1 || *usbMs > kMaxUsbBufferMs) {
            *status = refuse(std::string("no USB buffer of ") + argv[4] + " ms; it takes 1 to " +
                             std::to_string(kMaxUsbBufferMs) + " ms");
            return std::nullopt;
        }
        request.kind = Request::Kind::Buffer;
        request.config = {static_cast<std::int32_t>(*preset), static_cast<std::uint32_t>(*frames),
                          static_cast<std::uint32_t>(*usbMs)};
        return request;
    }
    if (command == "help") {
        std::fputs(usageText().c_str(), stdout);
        *status = kDone;
        return std::nullopt;
    }
    const bool known =
        command == "rate" || command == "buffer" || command == "show" || command == "reset-counters";
    *status = refuse(command.empty() ? "no command"
                     : known         ? "wrong number of arguments to " + command
                                     : "unknown command " + command);
    return std::nullopt;
}

// Says so when the driver's host had no room for the last request, or the driver lacked resources of
// its own; the exit status that says it, or kDone when it was neither.
int saidBusyOrFailed() {
    if (AudioInterfaceDevice::lastRequestBusy()) {
        std::fputs(kBusyText, stderr);
        return kBusy;
    }
    if (AudioInterfaceDevice::lastRequestFailed()) {
        std::fputs(kFailedText, stderr);
        return kFailed;
    }
    return kDone;
}

// A read that failed: a busy or failed driver, or one that did not answer.
int unanswered() {
    if (const int said = saidBusyOrFailed()) return said;
    std::fprintf(stderr, "hvvelmoset: the driver did not answer\n");
    return kNoDevice;
}

// A change the driver refused: busy, failed, or refused outright.
int refused(const std::string& what) {
    if (const int said = saidBusyOrFailed()) return said;
    std::fprintf(stderr, "hvvelmoset: the driver refused %s\n", what.c_str());
    return kRefused;
}

// The driver holds a custom size to its rate's range and gives a preset the rate's own size: frames
// it would change are refused before anything is set, so the device never takes a size nobody
// asked for (nor the panel shows one its menu does not offer).
int checkBufferSize(AudioInterfaceDevice& device, const BufferConfig& wanted) {
    LatencyInfo latency{};
    if (!device.readLatencyInfo(latency)) return unanswered();
    BufferConfig taken = wanted;
    if (!normalizeBufferConfig(taken, wanted.presetIndex, latency.sampleRate, wanted.usbBufferMs) ||
        taken.bufferSize == wanted.bufferSize)
        return kDone;
    const std::string rate = std::to_string(latency.sampleRate), frames = std::to_string(wanted.bufferSize);
    if (wanted.presetIndex == kCustomBufferPreset) {
        const std::uint32_t smallest = processBufferSizesForRate(latency.sampleRate, nullptr)[0];
        return refuse("at " + rate + " Hz a custom buffer is " + std::to_string(smallest) + " to " +
                      std::to_string(kMaxCustomBufferSize) + " frames, not " + frames +
                      " (the device would set " + std::to_string(taken.bufferSize) + ")");
    }
    return refuse("preset " + std::to_string(wanted.presetIndex) + " is " + std::to_string(taken.bufferSize) +
                  " frames at " + rate + " Hz, not " + frames + "; give " + std::to_string(taken.bufferSize) +
                  ", or preset -1 for a custom size of " + frames);
}

int show(AudioInterfaceDevice& device) {
    LatencyInfo latency{};
    BufferConfig config{};
    if (!device.readLatencyInfo(latency) || !device.readBufferConfig(config)) return unanswered();
    std::printf("rate: %u Hz\n", latency.sampleRate);
    if (config.presetIndex == kCustomBufferPreset)
        std::printf("buffer: custom, %u frames\n", config.bufferSize);
    else
        std::printf("buffer: preset %d, %u frames\n", config.presetIndex, config.bufferSize);
    std::printf("usb buffer: %u ms\n", config.usbBufferMs);
    std::printf("latencies: input %u, output %u frames\n", latency.inputLatency, latency.outputLatency);
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    int status = kDone;
    const std::optional<Request> request = parse(argc, argv, &status);
    if (!request) return status;
    status = kDone;
    if (!HV::GP::init(HV::GP::makeApplicationCode('H', 'v', 'S', 'T'), u"Settings", HV::GP::kLibraryVersion,
                      HV::GP::kBuildWord)) {
        std::fprintf(stderr, "hvvelmoset: the foundation library did not start\n");
        return kNoDevice;
    }
    {
        AudioInterfaceDevice device;
        // This program's thread may wait a moment for a busy driver (it has no window to keep alive).
        if (!device.start([] {})) device.waitWhileBusy();
        if (!device.isConnected() && device.isBusy()) {
            std::fputs(kBusyText, stderr);
            status = kBusy;
        } else if (!device.isConnected() && device.isFailed()) {
            std::fputs(kFailedText, stderr);
            status = kFailed;
        } else if (!device.isConnected()) {
            std::fprintf(stderr,
                         "hvvelmoset: no Korvane Velmo is present; is a driver host running with the same "
                         "HV_ROOT? Start one with: hvhost --bus usb 1\n");
            status = kNoDevice;
        } else if (request->kind == Request::Kind::Show) {
            status = show(device);
        } else if (request->kind == Request::Kind::ResetCounters) {
            if (device.resetCounters(kResetAllCounters) != 0)
                status = refused("to clear the counters (the device went away?)");
        } else if (request->kind == Request::Kind::Rate) {
            if (!device.setSampleRate(request->rate))
                status = refused("the rate " + std::to_string(request->rate) + " Hz (the device went away?)");
        } else if ((status = checkBufferSize(device, request->config)) == kDone &&
                   !device.setBufferConfig(request->config)) {
            status = refused("buffer preset " + std::to_string(request->config.presetIndex) + ", " +
                             std::to_string(request->config.bufferSize) + " frames, " +
                             std::to_string(request->config.usbBufferMs) + " ms USB buffer");
        }
        device.stop();
    }
    HV::GP::shutdown();
    return status;
}
