// A process that floods the driver host with fuzzed requests, for the host's memory test and for
// measuring the host by hand (tools/flood-memory.sh):
//
//   wdf_request_flood [--threads N] [--requests N | --seconds S] [--max-length BYTES] [--seed S]
//   wdf_request_flood --burst N --code CODE [--header HEX] [--max-length BYTES] [--seconds S]
//
// Each thread opens the first published interface on a handle of its own and sends requests of
// random codes, random input bytes and random input and output lengths up to --max-length (at most
// and by default the longest buffer a request carries, 1 MiB), one after the other, until it has
// sent its --requests or --seconds have passed. Refusals are expected; it prints what came of the
// requests and exits 0, or 1 when no interface opened.
// --burst: each of --threads threads (1) sends N overlapped requests at once on a handle of its own,
// each of code CODE with --max-length bytes of input that begin with the HEX bytes, waits up to
// --seconds for them and cancels what is left. A request refused before it left the process is
// counted apart from the host's refusals.
#include <win32/internal/device_io.h>
#include <win32/internal/device_wire.h>
#include <win32/windows.h>

#include <hvtest/help_option.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: wdf_request_flood [--threads N] [--requests N | --seconds S] [--max-length BYTES] [--seed S]\n"
    "       wdf_request_flood --burst N --code CODE [--header HEX] [--max-length BYTES] [--seconds S]\n"
    "                         [--threads N]\n"
    "Floods the first device interface published under $HV_ROOT with fuzzed requests (random codes,\n"
    "input bytes and lengths up to BYTES, at most and by default 1048576, the longest buffer a request\n"
    "carries), each thread on a handle of its own, and prints the outcome.\n"
    "--burst: N overlapped requests at once on each thread's handle, each of code CODE with BYTES of\n"
    "input that begin with the HEX bytes; it waits up to S seconds (10) for them and cancels the rest.\n";

// The longest buffer a request carries: a longer one would be refused before it left the process,
// which tells nothing of the host. Two of them stay within what the host holds for one handle.
constexpr DWORD kLongestBuffer = hv::win32::wire::kMaxBufferLength;
constexpr std::uint64_t kDefaultRequests = 100;
constexpr double kDefaultBurstSeconds = 10;

struct Options {
    int threads = 1;
    std::uint64_t requests = kDefaultRequests;  // per thread, when no time is given
    double seconds = 0;
    DWORD maxLength = kLongestBuffer;
    std::uint64_t seed = 1;
    std::uint64_t burst = 0;  // overlapped requests sent at once; 0: the flood
    DWORD code = 0;
    std::vector<std::uint8_t> header;
};

struct Outcome {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> succeeded{0};
    std::atomic<std::uint64_t> refusedTooLarge{0};  // ERROR_BUSY from the host: no room for it
    std::atomic<std::uint64_t> refusedHere{0};      // a burst's request that never left the process
    std::atomic<std::uint64_t> failed{0};           // any other error
    std::atomic<std::uint64_t> cancelled{0};        // ERROR_OPERATION_ABORTED: a burst's at its end
    std::atomic<int> unopened{0};
};

// Bytes written as pairs of hex digits, "0002ff".
bool parseHex(std::string_view hex, std::vector<std::uint8_t>* bytes) {
    if (hex.size() % 2) return false;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        std::uint8_t byte = 0;
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, byte, 16);
        if (error != std::errc() || end != hex.data() + at + 2) return false;
        bytes->push_back(byte);
    }
    return true;
}

bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        char* end = nullptr;
        if (word == "--threads") {
            options->threads = static_cast<int>(std::strtol(value, &end, 10));
            if (options->threads < 1) return false;
        } else if (word == "--requests") {
            options->requests = std::strtoull(value, &end, 10);
        } else if (word == "--seconds") {
            options->seconds = std::strtod(value, &end);
            if (options->seconds <= 0) return false;
        } else if (word == "--max-length") {
            const unsigned long long length = std::strtoull(value, &end, 10);
            if (length > kLongestBuffer || value[0] == '-') {
                std::fprintf(stderr, "wdf_request_flood: --max-length takes at most %u bytes, not %s\n",
                             static_cast<unsigned>(kLongestBuffer), value);
                return false;
            }
            options->maxLength = static_cast<DWORD>(length);
        } else if (word == "--seed") {
            options->seed = std::strtoull(value, &end, 10);
        } else if (word == "--burst") {
            options->burst = std::strtoull(value, &end, 10);
            if (options->burst == 0) return false;
        } else if (word == "--code") {
            options->code = static_cast<DWORD>(std::strtoul(value, &end, 0));
        } else if (word == "--header") {
            if (!parseHex(value, &options->header)) return false;
            continue;
        } else {
            return false;
        }
        if (!end || *end) return false;
    }
    return options->burst == 0 || (options->code != 0 && options->header.size() <= options->maxLength);
}

void count(BOOL ok, Outcome& outcome) {
    if (ok)
        ++outcome.succeeded;
    else if (GetLastError() == ERROR_BUSY)
        ++outcome.refusedTooLarge;
    else if (GetLastError() == ERROR_OPERATION_ABORTED)
        ++outcome.cancelled;
    else
        ++outcome.failed;
}

void floodOneHandle(const Options& options, const std::u16string& path, std::uint64_t seed,
                    Outcome& outcome) {
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        ++outcome.unopened;
        return;
    }
    std::mt19937_64 random(seed);
    std::vector<std::uint8_t> input(options.maxLength);
    for (auto& byte : input) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> output(options.maxLength);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    for (std::uint64_t n = 0;; ++n) {
        if (options.seconds > 0 ? std::chrono::steady_clock::now() >= deadline : n >= options.requests) break;
        const auto code = static_cast<DWORD>(random());
        const auto inputLength = static_cast<DWORD>(random() % (std::uint64_t(options.maxLength) + 1));
        const auto outputLength = static_cast<DWORD>(random() % (std::uint64_t(options.maxLength) + 1));
        DWORD returned = 0;
        ++outcome.sent;
        count(DeviceIoControl(device, code, inputLength ? input.data() : nullptr, inputLength,
                              outputLength ? output.data() : nullptr, outputLength, &returned, nullptr),
              outcome);
    }
    CloseHandle(device);
}

void burstOnOneHandle(const Options& options, const std::u16string& path, Outcome& outcome) {
    HANDLE device =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        ++outcome.unopened;
        return;
    }
    std::vector<std::uint8_t> input(options.maxLength);
    std::copy(options.header.begin(), options.header.end(), input.begin());
    std::vector<OVERLAPPED> records(options.burst);
    std::vector<bool> issued(options.burst);
    for (std::size_t i = 0; i < records.size(); ++i) {
        ++outcome.sent;
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(device, options.code, input.empty() ? nullptr : input.data(),
                                  options.maxLength, nullptr, 0, &returned, &records[i]);
        issued[i] = ok || GetLastError() == ERROR_IO_PENDING;
        if (!issued[i]) ++outcome.refusedHere;
    }
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration<double>(options.seconds > 0 ? options.seconds : kDefaultBurstSeconds);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!issued[i]) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        DWORD transferred = 0;
        BOOL ok = GetOverlappedResultEx(device, &records[i], &transferred,
                                        static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0)), FALSE);
        if (!ok && (GetLastError() == WAIT_TIMEOUT || GetLastError() == ERROR_IO_INCOMPLETE)) {
            CancelIo(device);
            ok = GetOverlappedResultEx(device, &records[i], &transferred, INFINITE, FALSE);
        }
        count(ok, outcome);
    }
    CloseHandle(device);
}

void print(const char* what, const Outcome& outcome) {
    std::printf(
        "%s: %llu requests, %llu succeeded, %llu refused as too large by the host, %llu refused before "
        "they left this process, %llu failed otherwise, %llu cancelled\n",
        what, static_cast<unsigned long long>(outcome.sent.load()),
        static_cast<unsigned long long>(outcome.succeeded.load()),
        static_cast<unsigned long long>(outcome.refusedTooLarge.load()),
        static_cast<unsigned long long>(outcome.refusedHere.load()),
        static_cast<unsigned long long>(outcome.failed.load()),
        static_cast<unsigned long long>(outcome.cancelled.load()));
}

}  // namespace

int main(int argc, char** argv) {
    if (hv::test::answeredHelp(argc, argv, kUsage)) return 0;
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const auto interfaces = hv::win32::publishedInterfaces();
    if (interfaces.empty()) {
        std::fprintf(stderr, "wdf_request_flood: no device interface is published under $HV_ROOT\n");
        return 1;
    }
    Outcome outcome;
    std::vector<std::thread> threads;
    for (int i = 0; i < options.threads; ++i) {
        if (options.burst)
            threads.emplace_back(burstOnOneHandle, std::cref(options), std::cref(interfaces[0].path),
                                 std::ref(outcome));
        else
            threads.emplace_back(floodOneHandle, std::cref(options), std::cref(interfaces[0].path),
                                 options.seed * 1000 + static_cast<std::uint64_t>(i), std::ref(outcome));
    }
    for (auto& thread : threads) thread.join();
    print(options.burst ? "burst" : "flood", outcome);
    if (options.burst) return outcome.unopened.load() ? 1 : 0;
    if (outcome.unopened.load() == options.threads) {
        std::fprintf(stderr, "wdf_request_flood: the interface did not open\n");
        return 1;
    }
    return 0;
}
