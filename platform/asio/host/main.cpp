// asiohost: an ASIO host for the simulated machine.
//
//   asiohost list
//   asiohost info   [--driver NAME]
//   asiohost stream [--driver NAME] [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS]
//                   [--signal pattern|sine|silence] [--play FILE.wav] [--record FILE.wav] [--no-time-info]
//                   [--timeline FILE]
//   asiohost panel  [--driver NAME] [--close-after S] [stream options]
//
// list shows the drivers registered under HKLM\SOFTWARE\ASIO; info loads one through COM and shows
// its channels, latencies, buffer sizes, rates and clocks; stream plays the outputs (by default
// the numbered loopback pattern) for a time, records the inputs, and reports the callbacks, their
// lateness, the device's underruns and whether the loopback came back intact; panel streams the
// same way and opens the driver's control panel meanwhile (on the thread that streams, as hosts
// do), then streams on for --seconds once it is closed; --close-after closes it by itself. --buffer and
// --usb-ms set the device's buffer configuration first (the process buffer is a device setting the ASIO
// driver only reports); the device gets its own settings back when the stream ends, or asiohost
// says it could not. The report says how late the driver's streaming thread woke for its periods
// and which glitch a stall of it explains; --timeline writes that thread's every callback (time, CPU,
// lateness) to a file, and where each glitch lies among them (to be matched with other threads' stalls). Exit
// status: 0 done, 1 bad arguments, 2 no such driver, 3 the driver failed, 4 the loopback did not come back
// intact.
#include "asio_names.h"
#include "device_link.h"
#include "device_watch.h"
#include "driver_list.h"
#include "stall_report.h"
#include "stream_session.h"
#include "wav_file.h"

#include <asio/asio.h>

#include <client_sample_rates_text.h>

#include <win32/internal/display_backend.h>
#include <win32/objbase.h>
#include <win32/windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

enum ExitCode { kDone = 0, kBadArguments = 1, kNoDriver = 2, kDriverFailed = 3, kLoopbackDamaged = 4 };

struct Options {
    std::string command;
    std::string driver;
    double seconds = 2.0;
    double rate = 0;
    std::uint32_t buffer = 0;
    std::uint32_t usbMs = 0;
    std::string signal = "pattern";
    std::string play;
    std::string record;
    std::string timeline;
    bool timeInfo = true;
    double closeAfter = 0;  // panel: seconds until the dialog is closed; 0 leaves it to the user
};

constexpr char kUsage[] =
    "usage: asiohost list | info [--driver NAME]\n"
    "       asiohost panel [--driver NAME] [--close-after S] [stream options]\n"
    "       asiohost stream [--driver NAME] [--seconds S] [--rate HZ] [--buffer SAMPLES] [--usb-ms MS]\n"
    "                       [--signal pattern|sine|silence] [--play FILE.wav] [--record FILE.wav]"
    " [--no-time-info]\n"
    "                       [--timeline FILE]\n"
    "Drivers are those registered by hvregsvr32 under HV_ROOT; the device must be plugged into a\n"
    "running driver host (hvhost).\n";

int usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "asiohost: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return kBadArguments;
}

bool isHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h" || arg == "help";
}

// The options of a command line; nullopt and the reason when they do not make sense.
std::optional<Options> parse(int argc, char** argv, std::string& problem) {
    if (argc < 2) return std::nullopt;
    Options options;
    options.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-time-info") {
            options.timeInfo = false;
            continue;
        }
        const bool known = arg == "--driver" || arg == "--seconds" || arg == "--rate" || arg == "--buffer" ||
                           arg == "--usb-ms" || arg == "--signal" || arg == "--play" || arg == "--record" ||
                           arg == "--close-after" || arg == "--timeline";
        if (!known) {
            problem = "unknown option " + arg;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            problem = arg + " needs a value";
            return std::nullopt;
        }
        const char* v = argv[++i];
        char* end = nullptr;
        const auto bad = [&](const std::string& what) {
            problem = arg + " takes " + what + ", not '" + v + "'";
            return std::nullopt;
        };
        if (arg == "--driver") {
            options.driver = v;
        } else if (arg == "--seconds") {
            options.seconds = std::strtod(v, &end);
            if (*end || !(options.seconds > 0)) return bad("a number of seconds above 0");
        } else if (arg == "--rate") {
            options.rate = std::strtod(v, &end);
            // Only the device's own rates: a refusal lists them, where the driver would only fail.
            const bool inRange = !*end && options.rate > 0 && options.rate <= kDeviceOnlySampleRate;
            const auto whole = inRange ? static_cast<std::uint32_t>(options.rate) : 0u;
            if (!inRange || whole != options.rate || !isClientSampleRate(whole))
                return bad("a sample rate of " + clientSampleRatesText() + " Hz");
        } else if (arg == "--buffer") {
            options.buffer = static_cast<std::uint32_t>(std::strtoul(v, &end, 10));
            if (*end || options.buffer == 0) return bad("a number of samples above 0");
        } else if (arg == "--usb-ms") {
            options.usbMs = static_cast<std::uint32_t>(std::strtoul(v, &end, 10));
            if (*end || options.usbMs == 0) return bad("a number of milliseconds above 0");
        } else if (arg == "--signal") {
            options.signal = v;
            if (options.signal != "pattern" && options.signal != "sine" && options.signal != "silence")
                return bad("pattern, sine or silence");
        } else if (arg == "--close-after") {
            options.closeAfter = std::strtod(v, &end);
            if (*end || !(options.closeAfter > 0)) return bad("a number of seconds above 0");
        } else if (arg == "--play") {
            options.play = v;
        } else if (arg == "--timeline") {
            options.timeline = v;
        } else {
            options.record = v;
        }
    }
    return options;
}

int listDrivers() {
    const auto drivers = installedDrivers();
    if (drivers.empty()) std::printf("no ASIO drivers registered\n");
    for (const InstalledDriver& d : drivers) {
        const std::string clsid(d.clsidText.begin(), d.clsidText.end());
        std::printf("%s\t%s\t%s\n", d.name.c_str(), clsid.c_str(), d.description.c_str());
    }
    return kDone;
}

// The driver object of an installed driver, released when it goes.
class LoadedDriver {
public:
    explicit LoadedDriver(const InstalledDriver& installed) {
        void* object = nullptr;
        // Hosts pass the class id as the interface id too.
        result_ = CoCreateInstance(installed.clsid, nullptr, CLSCTX_INPROC_SERVER, installed.clsid, &object);
        driver_ = SUCCEEDED(result_) ? static_cast<IASIO*>(object) : nullptr;
    }
    ~LoadedDriver() {
        if (driver_) driver_->Release();
    }
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;

    IASIO* operator->() const { return driver_; }
    IASIO* get() const { return driver_; }
    HRESULT result() const { return result_; }

    std::string errorMessage() const {
        char text[124] = {};
        driver_->getErrorMessage(text);
        return text;
    }

private:
    IASIO* driver_ = nullptr;
    HRESULT result_ = S_OK;
};

void showInfo(IASIO* driver) {
    char name[32] = {};
    driver->getDriverName(name);
    std::printf("driver: %s (version 0x%X)\n", name, static_cast<unsigned>(driver->getDriverVersion()));
    LONG inputs = 0, outputs = 0;
    if (driver->getChannels(&inputs, &outputs) == ASE_OK)
        std::printf("channels: %d in, %d out\n", inputs, outputs);
    for (ASIOBool input : {ASIOTrue, ASIOFalse}) {
        for (LONG c = 0; c < (input ? inputs : outputs); ++c) {
            ASIOChannelInfo info{c, input, 0, 0, 0, {}};
            if (driver->getChannelInfo(&info) == ASE_OK)
                std::printf("  %s %2d  %-12s group %d %s\n", input ? "in " : "out", c, info.name,
                            info.channelGroup, asioSampleTypeName(info.type).c_str());
        }
    }
    LONG inputLatency = 0, outputLatency = 0;
    if (driver->getLatencies(&inputLatency, &outputLatency) == ASE_OK)
        std::printf("latencies: input %d, output %d samples\n", inputLatency, outputLatency);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (driver->getBufferSize(&minimum, &maximum, &preferred, &granularity) == ASE_OK)
        std::printf("buffer size: min %d, max %d, preferred %d, granularity %d\n", minimum, maximum,
                    preferred, granularity);
    ASIOSampleRate rate = 0;
    if (driver->getSampleRate(&rate) == ASE_OK) std::printf("sample rate: %.0f\n", rate);
    std::printf("rates:");
    // The rates hosts commonly offer; the driver says which of them it can run.
    for (double r : {32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        if (driver->canSampleRate(r) == ASE_OK) std::printf(" %.0f", r);
    std::printf("\n");
    ASIOClockSource clocks[8] = {};
    LONG count = 8;
    if (driver->getClockSources(clocks, &count) == ASE_OK)
        for (LONG i = 0; i < count; ++i)
            std::printf("clock %d: %s%s\n", clocks[i].index, clocks[i].name,
                        clocks[i].isCurrentSource ? " (current)" : "");
    std::printf("time info: %s\n", driver->future(kAsioCanTimeInfo, nullptr) == ASE_SUCCESS ? "yes" : "no");
}

// Closes the dialogs this thread shows (as the Escape key does) once the time is up; nothing
// without a time.
class DialogCloser {
public:
    explicit DialogCloser(double seconds) {
        if (seconds > 0)
            timer_ = SetTimer(nullptr, 0, static_cast<UINT>(seconds * 1000), &DialogCloser::onTimer);
    }
    ~DialogCloser() {
        if (timer_) KillTimer(nullptr, timer_);
    }
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;

private:
    static void onTimer(HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                if (IsWindowVisible(window)) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            },
            0);
    }

    UINT_PTR timer_ = 0;
};

int stream(IASIO* driver, const Options& options) {
    OutputSource source;
    if (!options.play.empty()) {
        WavData data;
        std::string error;
        if (!readWav(options.play, data, error)) {
            std::fprintf(stderr, "asiohost: %s: %s\n", options.play.c_str(), error.c_str());
            return kBadArguments;
        }
        source.setFile(std::move(data));
    } else if (options.signal == "sine") {
        source.setSine(1000.0);
    } else if (options.signal == "silence") {
        source.setSilence();
    }
    // The device's rate comes back when the stream is done, as every setting asiohost changes.
    ASIOSampleRate previousRate = 0;
    if (options.rate > 0 && driver->getSampleRate(&previousRate) != ASE_OK) previousRate = 0;
    struct RateRestorer {
        IASIO* driver;
        double rate;
        ~RateRestorer() {
            if (rate > 0) driver->setSampleRate(rate);
        }
    } restoreRate{driver, options.rate > 0 && previousRate != options.rate ? previousRate : 0};
    if (options.rate > 0) {
        if (ASIOError e = driver->setSampleRate(options.rate); e != ASE_OK) {
            std::fprintf(stderr, "asiohost: setSampleRate(%.0f) failed: %s\n", options.rate,
                         asioErrorName(e).c_str());
            return kDriverFailed;
        }
    }

    DeviceLink device;
    StreamOptions streamOptions;
    streamOptions.seconds = options.seconds;
    streamOptions.timeInfo = options.timeInfo;
    streamOptions.record = !options.record.empty();
    if (const std::optional<BufferConfig> config = device.bufferConfig())
        streamOptions.completionGridNs = std::int64_t(config->usbBufferMs) * 1'000'000;
    ASIOError panelResult = ASE_OK;
    if (options.command == "panel") {
        streamOptions.whileStreaming = [&] {
            DialogCloser closer(options.closeAfter);
            panelResult = driver->controlPanel();
            std::printf("controlPanel: %s\n", asioErrorName(panelResult).c_str());
            std::fflush(stdout);
            const std::string missing = hv::win32::missingDisplay();
            if (panelResult != ASE_OK && !missing.empty())
                std::fprintf(stderr, "asiohost: the driver's control panel cannot open: no display (%s)\n",
                             missing.c_str());
        };
    }
    // The counters are followed while the stream runs: another program may clear them meanwhile,
    // and the device may be unplugged and come back.
    DeviceWatch watch([&] { return device.status(); }, [&] { return device.present(); },
                      [&] { return device.reopen(); });
    streamOptions.poll = [&] { watch.poll(); };
    StreamSession session(driver, source, streamOptions);
    const StreamReport report = session.run();
    watch.poll();

    std::printf("stream: %.0f Hz, buffer %d, %.2f s\n", report.rate, report.bufferSize, options.seconds);
    if (!report.error.empty()) std::printf("error: %s\n", report.error.c_str());
    std::printf("callbacks: %llu (expected about %llu)\n", static_cast<unsigned long long>(report.callbacks),
                static_cast<unsigned long long>(report.expectedCallbacks));
    std::printf("period: %.0f us, interval mean %.0f us, worst %.0f us, worst lateness %.0f us\n",
                report.periodMicroseconds, report.meanIntervalMicroseconds, report.worstIntervalMicroseconds,
                report.worstLatenessMicroseconds);
    const std::string byDriver =
        report.driverRestarts ? " (" + std::to_string(report.driverRestarts) + " by the driver after a halt)"
                              : "";
    std::printf(
        "requests: %d reset, %d buffer-size, %d resync, %d latencies; restarts %d%s; rate changes %zu\n",
        report.resetRequests, report.bufferSizeChanges, report.resyncRequests, report.latencyChanges,
        report.resets + report.driverRestarts, byDriver.c_str(), report.rateChanges.size());
    if (watch.wentAway()) std::printf("%s\n", watch.presenceLine().c_str());
    std::printf("%s\n", watch.underrunsLine().c_str());
    // A late slot is counted as a USB error without a panic, so the errors are no count of panics;
    // the driver keeps none, and the stream's restarts are reported with the host's requests.
    if (const std::optional<std::string> driverLine = watch.driverLine())
        std::printf("%s\n", driverLine->c_str());
    int result = report.started && panelResult == ASE_OK ? kDone : kDriverFailed;
    if (source.kind() == OutputSource::Kind::Pattern) {
        const LoopbackChecker& loopback = session.loopback();
        std::printf("loopback: %s", loopback.describe().c_str());
        if (loopback.delay() >= 0) {
            std::printf(", round trip %lld samples (%.2f ms)", static_cast<long long>(loopback.delay()),
                        1000.0 * loopback.delay() / report.rate);
            if (loopback.latestDelay() != loopback.delay())
                std::printf(", %lld samples (%.2f ms) at the end",
                            static_cast<long long>(loopback.latestDelay()),
                            1000.0 * loopback.latestDelay() / report.rate);
            std::printf(", reported latencies %d samples", report.inputLatency + report.outputLatency);
        }
        std::printf("\n");
        if (result == kDone && !loopback.intact()) result = kLoopbackDamaged;
    }
    std::printf("host thread: %s\n", hostThreadSummary(session.timeline()).c_str());
    std::vector<GlitchExplanation> explanations;
    if (source.kind() == OutputSource::Kind::Pattern) {
        explanations = explainGlitches(session.loopback(), session.timeline(), report.bufferSize, report.rate,
                                       watch.errorsCounted());
        std::size_t unexplained = 0;
        for (const GlitchExplanation& e : explanations) {
            std::printf("%s\n", e.text.c_str());
            if (!e.explained) ++unexplained;
        }
        if (!explanations.empty())
            std::printf("glitches beside a stall of the host's streaming thread: %zu of %zu%s\n",
                        explanations.size() - unexplained, explanations.size(),
                        explanations.size() == LoopbackChecker::kKeptGlitches ? " (the first ones)" : "");
    }
    if (!options.timeline.empty() && (!session.timeline().write(options.timeline) ||
                                      !appendGlitchWindows(options.timeline, explanations))) {
        std::fprintf(stderr, "asiohost: cannot write %s\n", options.timeline.c_str());
        if (result == kDone) result = kDriverFailed;
    }
    if (!options.record.empty()) {
        WavData recorded;
        recorded.channels = kLoopbackChannels;
        recorded.rate = static_cast<std::uint32_t>(report.rate);
        recorded.samples = session.recording();
        if (!writeWav(options.record, recorded)) {
            std::fprintf(stderr, "asiohost: cannot write %s\n", options.record.c_str());
            if (result == kDone) result = kDriverFailed;
        }
    }
    return result;
}

// Sets the device's buffer configuration for the stream, says where the device chose another size,
// and gives the previous configuration back when it goes.
class BufferConfigChange {
public:
    bool apply(const Options& options) {
        const std::optional<BufferConfig> current = device_.bufferConfig();
        if (!current) return false;
        const std::uint32_t size = options.buffer ? options.buffer : current->bufferSize;
        const std::uint32_t usbMs = options.usbMs ? options.usbMs : current->usbBufferMs;
        if (!device_.setBufferConfig(size, usbMs)) return false;
        previous_ = current;
        const std::optional<BufferConfig> taken = device_.bufferConfig();
        if (taken && options.buffer && taken->bufferSize != options.buffer)
            std::printf("asiohost: the device adjusted --buffer %u to %u samples\n", options.buffer,
                        taken->bufferSize);
        if (taken && options.usbMs && taken->usbBufferMs != options.usbMs)
            std::printf("asiohost: the device adjusted --usb-ms %u to %u ms\n", options.usbMs,
                        taken->usbBufferMs);
        std::fflush(stdout);  // said before the stream, whatever becomes of it
        return true;
    }
    // The driver keeps a setting for every later program: one that cannot be given back is said.
    ~BufferConfigChange() {
        if (!previous_) return;
        // A device plugged in again during the stream is reached through a new handle.
        if (device_.setBufferConfig(*previous_) || (device_.reopen() && device_.setBufferConfig(*previous_)))
            return;
        std::fprintf(stderr,
                     "asiohost: the device keeps the stream's buffer configuration: its own (%u samples, USB "
                     "buffer %u ms) could not be given back, %s\n",
                     previous_->bufferSize, previous_->usbBufferMs,
                     device_.present() ? "the device does not answer" : "the device is not plugged in");
    }

private:
    DeviceLink device_;
    std::optional<BufferConfig> previous_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && isHelp(argv[1])) {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    std::string problem;
    const std::optional<Options> parsed = parse(argc, argv, problem);
    if (!parsed) return usage(problem);
    const Options& options = *parsed;
    if (options.command == "list") return listDrivers();
    if (options.command != "info" && options.command != "stream" && options.command != "panel")
        return usage("unknown command " + options.command);

    InstalledDriver installed;
    if (!findDriver(options.driver, installed) || !installed.clsidValid) {
        std::fprintf(stderr, "asiohost: no ASIO driver%s%s registered\n",
                     options.driver.empty() ? "" : " named ", options.driver.c_str());
        return kNoDriver;
    }
    // The process buffer is the device's setting; set it before the driver reads it.
    BufferConfigChange bufferChange;
    const bool streams = options.command == "stream" || options.command == "panel";
    if (streams && (options.buffer || options.usbMs) && !bufferChange.apply(options)) {
        std::fprintf(stderr, "asiohost: the device's buffer configuration cannot be set\n");
        return kDriverFailed;
    }

    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "asiohost: COM could not start\n");
        return kDriverFailed;
    }
    int result = kDone;
    {
        LoadedDriver driver(installed);
        if (!driver.get()) {
            std::fprintf(stderr, "asiohost: %s could not be loaded (0x%08X)\n", installed.name.c_str(),
                         static_cast<unsigned>(driver.result()));
            result = kDriverFailed;
        } else if (driver->init(nullptr) != ASIOTrue) {
            std::fprintf(stderr, "asiohost: %s: init failed: %s\n", installed.name.c_str(),
                         driver.errorMessage().c_str());
            if (!DeviceLink().isOpen())
                std::fprintf(stderr,
                             "asiohost: no device is present; is a driver host running with the same HV_ROOT?"
                             " Start one with: hvhost --bus usb 1\n");
            result = kDriverFailed;
        } else if (options.command == "info") {
            showInfo(driver.get());
        } else {
            result = stream(driver.get(), options);
        }
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
    return result;
}
