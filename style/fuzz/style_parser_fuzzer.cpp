// libFuzzer target for the style-sheet parser. The input is a sheet read as a stream (so its
// byte-order mark counts); it may import "self.txt" (the input again) and "half.txt" (its first
// half) from a fake skin. Every parse must end without a fault; the reports go to one handler.
#include "style_test_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    HV::GWD::test::FakeSkin skin;
    skin.sheets["self.txt"] = text;
    skin.sheets["half.txt"] = text.substr(0, size / 2);
    HV::GWD::test::ErrorLog log;
    HV::GWD::StyleParser2 parser(&skin);
    HV::GWD::test::OwnedMemoryStream stream(text);
    parser.processStream(stream, "fuzz.txt");
    return 0;
}
