// Runs a shell command (a reference tool such as msgfmt or python3) and returns what it printed.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace HV::GP::test {

// Reads all of the command's standard output, but not its standard error, through popen, and
// returns true only when pclose reports exit status 0. The output is stored even when the command
// fails; it is left untouched when popen itself fails.
inline bool runCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (output != nullptr) {
        *output = std::move(text);
    }
    return status == 0;
}

inline bool toolAvailable(const std::string& tool) {
    // command -v exits nonzero when the tool is not found, and the redirection keeps the probe
    // silent.
    return runCommand("command -v " + tool + " >/dev/null 2>&1");
}

inline std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads raw bytes, whitespace included; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // High nibble first, so byte 0xC3 becomes "c3".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

inline std::string fromHex(const std::string& hex) {
    std::string out;
    // Takes two digits at a time, so an odd final digit is dropped; std::stoi throws on a pair
    // that is not hex.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

}  // namespace HV::GP::test
