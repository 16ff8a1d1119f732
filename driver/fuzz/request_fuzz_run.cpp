// The request fuzz target without libFuzzer, for the normal test suite and for builds without
// clang: the seed inputs, then a fixed number of inputs made from them by seeded random mutation
// (byte changes, inserted and dropped runs, seeds spliced together). The same seed gives the same
// inputs. A fault prints the seed, the run and the input, and the program exits non-zero.
//
//   driver_request_fuzz_run [--runs N] [--seed S] [--write-corpus DIR] [input files...]
//
// With input files it runs only those (a crash file of the libFuzzer target, say); --write-corpus
// writes the seed inputs for the libFuzzer target and exits.
#include "request_fuzz_host.h"
#include "request_seeds.h"

#include <hvtest/help_option.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Input = std::vector<std::uint8_t>;

Input mutate(const std::vector<Input>& pool, std::mt19937_64& random) {
    Input input = pool[random() % pool.size()];
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
        switch (random() % 6) {
            case 0:
            case 1:
                if (!input.empty()) input[random() % input.size()] = static_cast<std::uint8_t>(random());
                break;
            case 2:
                if (!input.empty())
                    input[random() % input.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 3: {  // insert a run of random bytes
                const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
                Input run(1 + random() % 16);
                for (auto& b : run) b = static_cast<std::uint8_t>(random());
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
                break;
            }
            case 4:  // drop a run
                if (!input.empty()) {
                    const std::size_t at = random() % input.size();
                    const std::size_t count = std::min<std::size_t>(1 + random() % 16, input.size() - at);
                    input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                                input.begin() + static_cast<std::ptrdiff_t>(at + count));
                }
                break;
            case 5: {  // another seed appended: two sequences one after the other
                const Input& other = pool[random() % pool.size()];
                input.insert(input.end(), other.begin(), other.end());
                break;
            }
        }
    }
    return input;
}

Input readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void printInput(const Input& input) {
    for (std::uint8_t b : input) std::fprintf(stderr, "%02x", b);
    std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (hv::test::answeredHelp(
            argc, argv,
            "usage: driver_request_fuzz_run [--runs N] [--seed S] [--write-corpus DIR] [input files...]\n"
            "Runs the driver's request fuzz target over its seeds and seeded mutations of them\n"
            "(or over the files named); --write-corpus writes the seeds for libFuzzer.\n"))
        return 0;
    unsigned long long runs = 2000;
    unsigned long long seed = 1;
    const char* corpusDir = nullptr;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--write-corpus") && i + 1 < argc)
            corpusDir = argv[++i];
        else
            files.push_back(argv[i]);
    }
    const std::vector<Input> seeds = drvfuzz::seedInputs();
    if (corpusDir) {
        std::filesystem::create_directories(corpusDir);
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            std::ofstream out(std::filesystem::path(corpusDir) / ("seed-" + std::to_string(i)),
                              std::ios::binary);
            out.write(reinterpret_cast<const char*>(seeds[i].data()),
                      static_cast<std::streamsize>(seeds[i].size()));
        }
        std::printf("%zu seed inputs written to %s\n", seeds.size(), corpusDir);
        return 0;
    }

    drvfuzz::RequestFuzzHost host;
    std::string error;
    if (!host.start(&error)) {
        std::fprintf(stderr, "the host did not start: %s\n", error.c_str());
        return 1;
    }
    auto runOne = [&](const Input& input, const std::string& what) {
        const std::string fault = host.run(input.data(), input.size());
        if (fault.empty()) return true;
        std::fprintf(stderr, "FAULT in %s (seed %llu): %s\ninput: ", what.c_str(), seed, fault.c_str());
        printInput(input);
        return false;
    };
    if (!files.empty()) {
        for (const char* file : files)
            if (!runOne(readFile(file), file)) return 1;
        std::printf("%zu inputs ran clean\n", files.size());
        return 0;
    }
    for (std::size_t i = 0; i < seeds.size(); ++i)
        if (!runOne(seeds[i], "seed input " + std::to_string(i))) return 1;
    std::mt19937_64 random(seed);
    for (unsigned long long run = 0; run < runs; ++run)
        if (!runOne(mutate(seeds, random), "run " + std::to_string(run))) return 1;
    std::printf("%zu seed inputs and %llu mutated inputs (seed %llu) ran clean: %llu requests\n",
                seeds.size(), runs, seed, static_cast<unsigned long long>(host.requestsSent()));
    return 0;
}
