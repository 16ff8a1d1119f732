// hvringstream: a streaming client of the Velmo's audio interface beside the ASIO driver, for a
// device the ASIO driver does not open (it takes the first interface). It does what the ASIO
// driver does with the kernel driver: registers its two events, maps a ring of the device's
// settings (all ten channels each way), and on each period reads the inputs and writes the
// outputs; it plays the numbered loopback pattern and checks that every input brings its output
// back intact, with the device in loopback.
//
//   hvringstream [--interface N] [--seconds S] [--stall-ms MS]
//
// It streams for S seconds (default 2), or until SIGTERM or SIGINT, and then says how the loopback
// came back. Exit status: 0 intact; 1 bad arguments; 2 no such interface, the driver refused the
// client or its ring, or the device went away; 3 the stream stalled (no period for MS ms, default
// 2000); 4 the loopback came back damaged; 5 the device's settings changed (the ring no longer
// fits: start again).
#include "support/ring_client.h"

#include "loopback_checker.h"

#include <hvaudio_guid.h>

#include <hvtest/device_interfaces.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum ExitCode {
    kIntact = 0,
    kBadArguments = 1,
    kNoStream = 2,
    kStalled = 3,
    kDamaged = 4,
    kSettingsChanged = 5
};

constexpr char kUsage[] = "usage: hvringstream [--interface N] [--seconds S] [--stall-ms MS]\n";

std::atomic<bool> stopRequested{false};

void onStopSignal(int) {
    stopRequested.store(true);
}

struct Options {
    unsigned interface = 1;
    double seconds = 2;
    unsigned stallMs = 2000;
};

// False with the problem named in `problem`.
bool parse(int argc, char** argv, Options* options, std::string* problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(kIntact);
        }
        if (option != "--interface" && option != "--seconds" && option != "--stall-ms") {
            *problem = "unknown option " + option;
            return false;
        }
        if (i + 1 >= argc) {
            *problem = option + " needs a value";
            return false;
        }
        char* end = nullptr;
        const double value = std::strtod(argv[++i], &end);
        const bool whole = value == static_cast<unsigned>(value);
        if (*end || !(value > 0) || value > 1e6 || (option != "--seconds" && !whole)) {
            *problem = option + " takes a number above 0" + (option == "--seconds" ? "" : ", whole");
            return false;
        }
        if (option == "--interface")
            options->interface = static_cast<unsigned>(value);
        else if (option == "--seconds")
            options->seconds = value;
        else
            options->stallMs = static_cast<unsigned>(value);
    }
    return true;
}

int fail(int code, const std::string& why) {
    std::fprintf(stderr, "hvringstream: %s\n", why.c_str());
    return code;
}

// The streaming loop: one step per period the driver completed.
class PatternStream {
public:
    PatternStream(drvtest::RingClient& client, const drvtest::RingClient::Shape& shape)
        : client_(client), shape_(shape), base_(static_cast<char*>(client.ring())) {}

    // Takes every period waiting, passing over those lost to the ring (the client was late).
    void takePeriods() {
        SharedBufferHeader& header = client_.header();
        const std::uint32_t slots = sharedBufferPeriodSlots(shape_.bufferSize);
        for (;;) {
            const std::uint32_t delivered =
                std::atomic_ref(header.outputPeriods).load(std::memory_order_acquire);
            const std::uint32_t completed =
                std::atomic_ref(header.inputPeriods).load(std::memory_order_acquire);
            const auto waiting = static_cast<std::int32_t>(completed - delivered);
            if (waiting <= 0) return;
            if (static_cast<std::uint32_t>(waiting) > slots) {
                // The slots of the oldest periods were reused: those are gone, and the check sees the gap.
                lostPeriods_ += static_cast<std::uint32_t>(waiting) - slots;
                std::atomic_ref(header.outputPeriods).store(completed - slots, std::memory_order_release);
                continue;
            }
            exchange(delivered + 1);
            std::atomic_ref(header.outputPeriods).fetch_add(1u, std::memory_order_acq_rel);
            ++periods_;
        }
    }

    const LoopbackChecker& loopback() const { return loopback_; }
    std::uint64_t periods() const { return periods_; }
    std::uint64_t lostPeriods() const { return lostPeriods_; }

private:
    // Ring samples are 24-bit values in the low bits; the pattern is made and checked as host
    // samples (the value in the upper 24 bits).
    void exchange(std::uint32_t period) {
        const std::uint32_t frames = shape_.bufferSize;
        samples_.resize(frames);
        for (std::uint32_t c = 0; c < shape_.numInputs; ++c) {
            const auto* in = reinterpret_cast<const std::int32_t*>(base_ + offset(period, c));
            for (std::uint32_t f = 0; f < frames; ++f)
                samples_[f] = static_cast<std::int32_t>(static_cast<std::uint32_t>(in[f]) << 8);
            loopback_.check(static_cast<int>(c), samples_.data(), frames);
        }
        for (std::uint32_t c = 0; c < shape_.numOutputs; ++c) {
            auto* out = reinterpret_cast<std::int32_t*>(base_ + offset(period, shape_.numInputs + c));
            for (std::uint32_t f = 0; f < frames; ++f)
                out[f] = loopbackSample(static_cast<int>(c), played_ + f) >> 8;
        }
        played_ += frames;
    }

    std::uint64_t offset(std::uint32_t period, std::uint32_t channel) const {
        return sharedBufferSampleOffset(period, channel, 0, shape_.bufferSize, shape_.numInputs,
                                        shape_.numOutputs);
    }

    drvtest::RingClient& client_;
    const drvtest::RingClient::Shape shape_;
    char* const base_;
    LoopbackChecker loopback_;
    std::vector<std::int32_t> samples_;
    std::uint64_t played_ = 0;
    std::uint64_t periods_ = 0;
    std::uint64_t lostPeriods_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (std::string problem; !parse(argc, argv, &options, &problem)) {
        std::fprintf(stderr, "hvringstream: %s\n", problem.c_str());
        std::fputs(kUsage, stderr);
        return kBadArguments;
    }
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);

    const auto paths = hv::test::deviceInterfacePaths(GUID_DEVINTERFACE_HVAUDIO);
    if (options.interface > paths.size())
        return fail(kNoStream, "no audio interface " + std::to_string(options.interface) + " (" +
                                   std::to_string(paths.size()) + " present)");
    const std::u16string& path = paths[options.interface - 1];
    HANDLE device =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return fail(kNoStream, "cannot open the audio interface");
    int result = kIntact;
    std::string outcome;
    {
        drvtest::RingClient client(device);
        if (std::uint32_t status = client.registerClient())
            return fail(kNoStream, "the driver refused the client: status " + std::to_string(status));
        const drvtest::RingClient::Shape shape = client.currentShape();
        if (shape.bufferSize == 0 || shape.numInputs > kLoopbackChannels ||
            shape.numOutputs > kLoopbackChannels)
            return fail(kNoStream, "the device's settings give no ring");
        if (!client.allocateRing(shape)) return fail(kNoStream, "no memory for the ring");
        if (std::uint32_t status = client.map())
            return fail(kNoStream, "the driver refused the ring: status " + std::to_string(status));

        PatternStream stream(client, shape);
        // As the ASIO driver's streaming thread: the periods come every few milliseconds.
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        const HANDLE events[] = {client.periodEvent(), client.notificationEvent()};
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
        auto lastPeriod = std::chrono::steady_clock::now();
        while (!stopRequested.load() && std::chrono::steady_clock::now() < end) {
            const DWORD woke = WaitForMultipleObjects(2, events, FALSE, 100);
            const auto now = std::chrono::steady_clock::now();
            if (woke == WAIT_OBJECT_0) {
                stream.takePeriods();
                lastPeriod = now;
            } else if (woke == WAIT_OBJECT_0 + 1) {
                const std::uint32_t code = client.takeNotification();
                if (code != AUDIO_NOTIFY_NONE && code != ~0u) {
                    result = kSettingsChanged;
                    outcome = "the device's settings changed (notification " + std::to_string(code) + ")";
                    break;
                }
            } else if (now - lastPeriod > std::chrono::milliseconds(options.stallMs)) {
                // Periods stop for good when the device goes: that is no stall of the stream.
                bool present = false;
                for (const auto& p : hv::test::deviceInterfacePaths(GUID_DEVINTERFACE_HVAUDIO))
                    present |= p == path;
                result = present ? kStalled : kNoStream;
                outcome = present ? "no period for " + std::to_string(options.stallMs) + " ms"
                                  : "the device went away";
                break;
            }
        }
        client.unmap();
        client.unregisterClient();
        if (result == kIntact && !stream.loopback().intact()) result = kDamaged;
        char summary[128];
        std::snprintf(summary, sizeof summary, "%llu periods of %u frames, %llu lost; loopback ",
                      static_cast<unsigned long long>(stream.periods()), shape.bufferSize,
                      static_cast<unsigned long long>(stream.lostPeriods()));
        outcome = (outcome.empty() ? "" : outcome + "; ") + summary + stream.loopback().describe();
    }
    CloseHandle(device);
    std::printf("hvringstream: interface %u: %s\n", options.interface, outcome.c_str());
    return result;
}
