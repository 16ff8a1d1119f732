// A process that floods the driver host with fuzzed requests, for the host's memory test and for
// measuring the host by hand (tools/flood-memory.sh):
//
//   wdf_request_flood [--threads N] [--requests N | --seconds S] [--max-length BYTES] [--seed S]
//
// Each thread opens the first published interface on a handle of its own and sends requests of
// random codes, random input bytes and random input and output lengths up to --max-length, one
// after the other, until it has sent its --requests or --seconds have passed. Refusals are
// expected; it prints what came of the requests and exits 0, or 1 when no interface opened.
#include <win32/internal/device_io.h>
#include <win32/windows.h>

#include <hvtest/help_option.h>

#include <atomic>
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
    "Floods the first device interface published under $HV_ROOT with fuzzed requests (random codes,\n"
    "input bytes and lengths up to BYTES), each thread on a handle of its own, and prints the outcome.\n";

constexpr DWORD kDefaultMaxLength = 16u << 20;
constexpr std::uint64_t kDefaultRequests = 100;

struct Options {
    int threads = 1;
    std::uint64_t requests = kDefaultRequests;  // per thread, when no time is given
    double seconds = 0;
    DWORD maxLength = kDefaultMaxLength;
    std::uint64_t seed = 1;
};

struct Outcome {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> succeeded{0};
    std::atomic<std::uint64_t> refusedTooLarge{0};  // ERROR_NO_SYSTEM_RESOURCES
    std::atomic<std::uint64_t> failed{0};           // any other error
    std::atomic<int> unopened{0};
};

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
            options->maxLength = static_cast<DWORD>(std::strtoul(value, &end, 10));
        } else if (word == "--seed") {
            options->seed = std::strtoull(value, &end, 10);
        } else {
            return false;
        }
        if (!end || *end) return false;
    }
    return true;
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
        if (DeviceIoControl(device, code, inputLength ? input.data() : nullptr, inputLength,
                            outputLength ? output.data() : nullptr, outputLength, &returned, nullptr))
            ++outcome.succeeded;
        else if (GetLastError() == ERROR_NO_SYSTEM_RESOURCES)
            ++outcome.refusedTooLarge;
        else
            ++outcome.failed;
    }
    CloseHandle(device);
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
    for (int i = 0; i < options.threads; ++i)
        threads.emplace_back(floodOneHandle, std::cref(options), std::cref(interfaces[0].path),
                             options.seed * 1000 + static_cast<std::uint64_t>(i), std::ref(outcome));
    for (auto& thread : threads) thread.join();
    std::printf("flood: %llu requests, %llu succeeded, %llu refused as too large, %llu failed otherwise\n",
                static_cast<unsigned long long>(outcome.sent.load()),
                static_cast<unsigned long long>(outcome.succeeded.load()),
                static_cast<unsigned long long>(outcome.refusedTooLarge.load()),
                static_cast<unsigned long long>(outcome.failed.load()));
    if (outcome.unopened.load() == options.threads) {
        std::fprintf(stderr, "wdf_request_flood: the interface did not open\n");
        return 1;
    }
    return 0;
}
