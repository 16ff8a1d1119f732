// The sample sheet of the tests and the benchmark: the constructs a skin's default sheet uses,
// with CR LF line ends.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace HV::GWD::test {

inline std::string sampleSheet() {
    const char* root = std::getenv("HV_SOURCE_DIR");
    std::ifstream file(
        std::string(root != nullptr ? root : HV_STYLE_SOURCE_DIR) + "/style/tests/data/sample_sheet.txt",
        std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace HV::GWD::test
