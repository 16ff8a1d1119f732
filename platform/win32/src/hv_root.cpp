#include <win32/internal/hv_root.h>

#include <sys/stat.h>
#include <cstdlib>
#include <mutex>

namespace hv::win32 {
namespace {

std::mutex rootLock;
std::string* cachedRoot = nullptr;

void makeDirs(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            ::mkdir(part.c_str(), 0700);
        }
    }
}

std::string computeRoot() {
    if (const char* root = std::getenv("HV_ROOT"); root && *root) return root;
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.local/state";
    }
    return base + "/hvvelmo";
}

}  // namespace

const std::string& hvRoot() {
    std::lock_guard guard(rootLock);
    if (!cachedRoot) {
        cachedRoot = new std::string(computeRoot());
        makeDirs(*cachedRoot);
    }
    return *cachedRoot;
}

std::string hvSubdir(const std::string& name) {
    std::string dir = hvRoot() + "/" + name;
    makeDirs(dir);
    return dir;
}

void resetHvRootForTests() {
    std::lock_guard guard(rootLock);
    delete cachedRoot;
    cachedRoot = nullptr;
}

}  // namespace hv::win32
