// A picture of one window of a private X server, as a test checks it: the window's pixels as
// 0xRRGGBB, read from a PPM that ImageMagick makes of the server's dump, with a PNG of it kept
// among the screenshots (build/artifacts/screenshots/<name>.png).
#pragma once

#include <hvtest/shell_command.h>
#include <hvtest/xvfb_server.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hv::test {

struct WindowPhoto {
    bool taken = false;  // the tools made a picture (it may still be unreadable)
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // rows top down; empty when no picture could be taken

    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// Empty pixels, with the tools' output in `out`, when it cannot be taken.
inline WindowPhoto photographWindow(const XvfbServer& server, unsigned long window, const std::string& name,
                                    std::string& out) {
    // Scratch files of this process only: a test program may run beside another copy of itself.
    const auto scratch = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    const std::string dump = scratch.string() + ".xwd", ppm = scratch.string() + ".ppm";
    WindowPhoto photo;
    const bool taken = photo.taken =
        server.run("xwd -silent -id " + std::to_string(window) + " > " + dump, &out) == 0 &&
        runShellCommand("convert xwd:" + dump + " -strip -depth 8 ppm:" + ppm, &out) == 0;
    if (taken)
        runShellCommand("convert xwd:" + dump +
                        " png:" + (XvfbServer::screenshotFolder() / (name + ".png")).string());
    std::filesystem::remove(dump);
    if (!taken) return photo;
    std::ifstream file(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maximum = 0;
    file >> magic >> w >> h >> maximum;
    file.get();  // the one blank after the header
    std::vector<unsigned char> rgb{std::istreambuf_iterator<char>(file), {}};
    std::filesystem::remove(ppm);
    if (magic != "P6" || w <= 0 || h <= 0 || rgb.size() != std::size_t(w) * h * 3) return photo;
    photo.width = w;
    photo.height = h;
    photo.pixels.resize(std::size_t(w) * h);
    for (std::size_t i = 0; i < photo.pixels.size(); ++i)
        photo.pixels[i] =
            std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return photo;
}

}  // namespace hv::test
