// Damaged fonts in the suite: the font fuzz target's seeds (subsets of the panel's two faces and a
// face with a damaged em), whole and then damaged at random with a fixed seed, each run as the
// fuzz target runs its inputs: loaded, measured, fitted and drawn, within the face's bounds. The
// libFuzzer target itself is built with clang and -DHV_FUZZERS=ON (uia/fuzz).
#include "byte_mutation.h"
#include "font_fuzz_input.h"
#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

TEST(FontMutation, DamagedFacesLoadMeasureAndDrawWithinTheirBounds) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(HV_UIA_FONT_SEEDS))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    ASSERT_GE(paths.size(), 5u) << HV_UIA_FONT_SEEDS;
    std::vector<std::vector<std::uint8_t>> seeds;
    for (const std::string& path : paths) {
        seeds.push_back(HV::UIA::test::readBytes(path));
        HV::UIA::Fuzz::runFontInput(seeds.back().data(), seeds.back().size());
    }
    std::mt19937 random(5142);
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::uint8_t> input = seeds[static_cast<std::size_t>(round) % seeds.size()];
        HV::UIA::test::mutateBytes(input, random);
        HV::UIA::Fuzz::runFontInput(input.data(), input.size());
    }
}

}  // namespace
