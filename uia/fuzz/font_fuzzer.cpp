// libFuzzer target for the fonts of a skin folder: see font_fuzz_input.h. Seeds: font_seeds/.
#include "font_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HV::UIA::Fuzz::runFontInput(data, size);
    return 0;
}
