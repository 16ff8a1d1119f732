// Runs a Python function over test inputs, for checking against Python's standard library.
#pragma once

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hv::win32::testing {

// Calls `expression` (a Python expression over `x`, with `json`, `ntpath`, `subprocess` imported)
// for each input (a JSON value) and returns one JSON text per input; empty when python3 failed.
inline std::vector<std::string> pythonMap(const std::string& expression,
                                          const std::vector<std::string>& jsonInputs) {
    auto dir = std::filesystem::temp_directory_path();
    std::string in = (dir / ("hvpy-in-" + std::to_string(::getpid()))).string();
    std::string script = (dir / ("hvpy-script-" + std::to_string(::getpid()) + ".py")).string();
    {
        std::ofstream file(in);
        for (const auto& input : jsonInputs) file << input << '\n';
        std::ofstream code(script);
        code << "import json, ntpath, subprocess, sys\n"
             << "for line in open(sys.argv[1], encoding='utf-8'):\n"
             << "    x = json.loads(line)\n"
             << "    print(json.dumps(" << expression << "))\n";
    }
    std::vector<std::string> out;
    std::string command = "python3 " + script + " " + in;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[65536];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            out.push_back(text);
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(in);
    std::filesystem::remove(script);
    return out;
}

// The strings of a JSON string or array of strings, as UTF-16 (Python escapes non-ASCII as \uXXXX).
inline std::vector<std::u16string> jsonStrings(const std::string& json) {
    std::vector<std::u16string> out;
    size_t i = 0;
    auto hex = [&](size_t at) { return static_cast<char16_t>(std::stoul(json.substr(at, 4), nullptr, 16)); };
    while ((i = json.find('"', i)) != std::string::npos) {
        std::u16string text;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\') {
                text.push_back(static_cast<unsigned char>(json[i]));
                continue;
            }
            char e = json[++i];
            switch (e) {
                case 'n':
                    text.push_back(u'\n');
                    break;
                case 't':
                    text.push_back(u'\t');
                    break;
                case 'r':
                    text.push_back(u'\r');
                    break;
                case 'b':
                    text.push_back(u'\b');
                    break;
                case 'f':
                    text.push_back(u'\f');
                    break;
                case 'u':
                    text.push_back(hex(i + 1));
                    i += 4;
                    break;
                default:
                    text.push_back(static_cast<char16_t>(e));
                    break;
            }
        }
        ++i;
        out.push_back(std::move(text));
    }
    return out;
}

// JSON string literal of UTF-16 text, every non-ASCII unit escaped.
inline std::string jsonString16(std::u16string_view text) {
    std::string out = "\"";
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace hv::win32::testing
