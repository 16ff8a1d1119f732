// The layer's own start and stop.
#include <uia/init.h>
#include <uia/key_tables.h>

#include <gp/assertion.h>
#include <gp/init.h>

#include "library_parts.h"

namespace HV::UIA {
namespace {

constexpr const char* kSourceFile = "src\\Init_UIA";
constexpr int kLineVersion = 156;
constexpr int kLineBuildLow = 159;
constexpr int kLineBuildHigh = 162;

bool gWindowClassesRegistered = false;

// All four or none.
bool registerWindowClasses() {
    if (gWindowClassesRegistered) return true;
    for (int kind = 0; kind < kWindowClassKinds; ++kind) {
        if (!registerWindowClass(kind)) {
            while (kind-- > 0) unregisterWindowClass(kind);
            return false;
        }
    }
    gWindowClassesRegistered = true;
    return true;
}

void unregisterWindowClasses() {
    if (!gWindowClassesRegistered) return;
    gWindowClassesRegistered = false;
    for (int kind = 0; kind < kWindowClassKinds; ++kind) unregisterWindowClass(kind);
}

bool runInitSteps(std::uint32_t version, std::uint32_t buildWord) {
    HV::GP::checkVersion(HV::GP::kLibraryVersion, HV::GP::kBuildWord);
    if (version != kLibraryVersion) HV::GP::assertionFailed(kSourceFile, kLineVersion, nullptr);
    if ((buildWord & 0xFFFF) != (kBuildWord & 0xFFFF))
        HV::GP::assertionFailed(kSourceFile, kLineBuildLow, nullptr);
    if ((buildWord >> 16) != (kBuildWord >> 16))
        HV::GP::assertionFailed(kSourceFile, kLineBuildHigh, nullptr);
    return buildKeyTables() && initFonts() && registerWindowClasses() && initCursors() &&
           createAsyncEventWindow();
}

}  // namespace

bool initUIA(std::uint32_t version, std::uint32_t buildWord) {
    bool started = false;
    try {
        started = runInitSteps(version, buildWord);
    } catch (...) {
        started = false;
    }
    if (!started) exitUIA();
    return started;
}

void exitUIA() {
    destroyAsyncEventWindow();
    exitCursors();
    unregisterWindowClasses();
    exitFonts();
}

}  // namespace HV::UIA
