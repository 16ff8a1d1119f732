// The next definition of a symbol after the test's own, for a test seam that stands in front of a
// kernel or framework routine and passes the calls it does not change on to the real one.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace drvtest {

// The routine `name` as the kernel or framework defines it; ends the test when it is not found.
template <class Function>
Function nextSymbol(const char* name, const char* seam) {
    auto found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (!found) {
        std::fprintf(stderr, "%s: the next %s is not found\n", seam, name);
        std::abort();
    }
    return found;
}

}  // namespace drvtest
