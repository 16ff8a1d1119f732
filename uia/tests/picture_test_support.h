// Shared pieces of the picture tests: pictures filled from pixel lists, files loaded through a
// memory stream, and the decoder fixtures that make_pictures.py writes once per test program.
#pragma once

#include <uia/picture.h>

#include <gp/memory_storage.h>
#include <gp/stream.h>

#include <hvtest/shell_command.h>
#include <hvtest/temp_dir.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace HV::UIA::test {

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// A picture of the given size with every pixel set to `colour`.
inline void makePicture(HV::UIA::Picture& picture, int width, int height, std::uint32_t colour) {
    picture.resize(width, height, true);
    picture.fill(colour);
}

inline std::vector<std::uint32_t> pixelsOf(const HV::UIA::Picture& picture) {
    return std::vector<std::uint32_t>(picture.pixels,
                                      picture.pixels + std::size_t(picture.width) * picture.height);
}

// Decodes bytes held in memory as the resource manager would.
inline bool loadBytes(HV::UIA::Picture& picture, const std::vector<std::uint8_t>& bytes,
                      bool checkTransparency = true) {
    HV::GP::MemoryStorage storage(bytes.data(), bytes.size());
    HV::GP::Stream stream(&storage);
    return picture.load(stream, checkTransparency);
}

// A picture as a reference file stores it: width, height, then the 0xAARRGGBB words.
struct ExpectedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

inline ExpectedPicture readExpected(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readBytes(path);
    ExpectedPicture expected;
    if (bytes.size() < 8) return expected;
    std::memcpy(&expected.width, bytes.data(), 4);
    std::memcpy(&expected.height, bytes.data() + 4, 4);
    expected.pixels.resize((bytes.size() - 8) / 4);
    std::memcpy(expected.pixels.data(), bytes.data() + 8, expected.pixels.size() * 4);
    return expected;
}

// The decoder fixtures: made once, by the Debian interpreter that has PIL, with an RGB profile
// far from sRGB that the caller writes (the tests make it with Little CMS).
class PictureFixtures {
public:
    static const PictureFixtures& instance();

    std::string path(const std::string& name) const { return dir_.file(name); }
    bool ready() const { return ready_; }
    const std::string& log() const { return log_; }

private:
    PictureFixtures();
    hv::test::TempDir dir_{"hvuia-pictures"};
    bool ready_ = false;
    std::string log_;
};

inline const PictureFixtures& PictureFixtures::instance() {
    static const PictureFixtures fixtures;
    return fixtures;
}

inline PictureFixtures::PictureFixtures() {
    // Linear, with primaries far from sRGB's, so that converting through it shows.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries{{0.20, 0.70, 1}, {0.64, 0.33, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    const std::string profilePath = dir_.file("wide.icc");
    const bool saved = profile != nullptr && cmsSaveProfileToFile(profile, profilePath.c_str());
    if (profile != nullptr) cmsCloseProfile(profile);
    cmsFreeToneCurve(linear);
    if (!saved) return;
    // PIL is a Debian package: it is installed for the system's interpreter.
    ready_ = hv::test::runShellCommand("/usr/bin/python3 '" HV_UIA_TEST_DIR "/fixtures/make_pictures.py' '" +
                                           dir_.path() + "' '" + profilePath + "'",
                                       &log_) == 0;
}

}  // namespace HV::UIA::test
