// Asks Python's standard library for reference answers: one Python expression over `x` is
// evaluated for each input (a JSON value) and answers one JSON text per input.
#pragma once

#include <hvtest/temp_dir.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace hv::test {

// The modules json, ntpath, struct and subprocess are imported. Empty when python3 failed.
inline std::vector<std::string> pythonMap(const std::string& expression,
                                          const std::vector<std::string>& jsonInputs) {
    TempDir dir("hvpy");
    const std::string inputs = dir.file("inputs.jsonl");
    const std::string script = dir.file("map.py");
    {
        std::ofstream file(inputs);
        for (const auto& input : jsonInputs) file << input << '\n';
        std::ofstream code(script);
        code << "import json, ntpath, struct, subprocess, sys\n"
             << "for line in open(sys.argv[1], encoding='utf-8'):\n"
             << "    x = json.loads(line)\n"
             << "    print(json.dumps(" << expression << "))\n";
    }
    std::vector<std::string> out;
    const std::string command = "python3 " + script + " " + inputs;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string line;
        int c;
        while ((c = std::fgetc(pipe)) != EOF) {
            if (c == '\n') {
                out.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

// JSON string literal of a UTF-16 text with every unit outside printable ASCII escaped, so that
// lone surrogates survive the trip.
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

// The strings of a JSON string or of a flat array of strings, as UTF-16 (json.dumps escapes
// everything outside ASCII as \uXXXX).
inline std::vector<std::u16string> jsonStrings(const std::string& json) {
    std::vector<std::u16string> out;
    std::size_t i = 0;
    while ((i = json.find('"', i)) != std::string::npos) {
        std::u16string text;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\') {
                text.push_back(static_cast<unsigned char>(json[i]));
                continue;
            }
            const char escaped = json[++i];
            switch (escaped) {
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
                    text.push_back(static_cast<char16_t>(std::stoul(json.substr(i + 1, 4), nullptr, 16)));
                    i += 4;
                    break;
                default:
                    text.push_back(static_cast<char16_t>(escaped));
                    break;
            }
        }
        ++i;
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace hv::test
