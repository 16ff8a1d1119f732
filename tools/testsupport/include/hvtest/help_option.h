// The --help of a program only the tests run: it says what it is for and how the tests call it.
#pragma once

#include <cstdio>
#include <cstring>

namespace hv::test {

// True, with `usage` printed on standard output, when the first argument asks for help.
inline bool answeredHelp(int argc, char** argv, const char* usage) {
    if (argc < 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return false;
    std::fputs(usage, stdout);
    return true;
}

}  // namespace hv::test
