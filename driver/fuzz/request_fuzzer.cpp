// libFuzzer target for the driver's request dispatch (see request_fuzz_host.h for the input).
#include "request_fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static drvfuzz::RequestFuzzHost* host = [] {
        auto* started = new drvfuzz::RequestFuzzHost();
        std::string error;
        if (!started->start(&error)) {
            std::fprintf(stderr, "request fuzzer: the host did not start: %s\n", error.c_str());
            std::abort();
        }
        // libFuzzer ends with exit(): the host stops then and takes its temporary root with it.
        std::atexit([] { delete host; });
        return started;
    }();
    const std::string fault = host->run(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "request fuzzer: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
