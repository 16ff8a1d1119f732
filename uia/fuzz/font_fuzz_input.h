// One input of the font fuzz target, run as a skin folder's font is: read from a stream, opened
// at a pixel size, measured, fitted and drawn. The first byte chooses the pixel size (1 + byte
// % 64); the rest is the font file. Aborts when a face holds more glyphs than its cache bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HV::UIA::Fuzz {

void runFontInput(const std::uint8_t* data, std::size_t size);

}  // namespace HV::UIA::Fuzz
