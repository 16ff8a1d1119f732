#include "xml_platform.h"

#include <gp/assertion.h>
#include <gp/init.h>

#include <win32/windows.h>

#include <thread>

namespace HV::XML {
namespace {

constexpr const char* kSourceFile = "src\\Init_XML";
constexpr const char16_t* kModuleName = u"HvVelmoXml.dll";
constexpr const char* kLocale = "en_US";

using StartEntry = void (*)(const char* locale);
using StopEntry = void (*)();

struct Entries {
    StartEntry start = nullptr;
    StopEntry stop = nullptr;
};

// Loaded once for the process, as a DLL the program imported would be; empty when the module or
// one of its entries is missing.
const Entries& moduleEntries() {
    static const Entries entries = [] {
        Entries found;
        HMODULE module = LoadLibraryW(kModuleName);
        if (!module) return found;
        found.start = reinterpret_cast<StartEntry>(GetProcAddress(module, "XmlPlatformStart"));
        found.stop = reinterpret_cast<StopEntry>(GetProcAddress(module, "XmlPlatformStop"));
        if (!found.start || !found.stop) found = Entries{};
        return found;
    }();
    return entries;
}

// The platform's start runs beside the program's. A process that ends without stopping the
// platform waits for the start here rather than end in the middle of loading the module.
struct Starter {
    std::thread thread;
    ~Starter() {
        if (thread.joinable()) thread.join();
    }
};

bool gStarted = false;
Starter gStarter;
// Written by the start, read after the join.
bool gRunning = false;

}  // namespace

bool init(std::uint32_t version, std::uint32_t buildWord) {
    if (gStarted) HV::GP::assertionFailed(kSourceFile, 55, nullptr);
    HV::GP::checkVersion(HV::GP::kLibraryVersion, HV::GP::kBuildWord);
    if (version != kLibraryVersion) HV::GP::assertionFailed(kSourceFile, 113, nullptr);
    if ((buildWord & 0xFFFFu) != (kBuildWord & 0xFFFFu)) HV::GP::assertionFailed(kSourceFile, 116, nullptr);
    if ((buildWord >> 16) != (kBuildWord >> 16)) HV::GP::assertionFailed(kSourceFile, 119, nullptr);
    gRunning = false;
    gStarter.thread = std::thread([] {
        const Entries& entries = moduleEntries();
        if (!entries.start) return;
        entries.start(kLocale);
        gRunning = true;
    });
    gStarted = true;
    return true;
}

bool waitForPlatform() {
    if (gStarter.thread.joinable()) gStarter.thread.join();
    return gRunning;
}

void shutdown() {
    if (!gStarted) return;
    gStarted = false;
    if (waitForPlatform()) moduleEntries().stop();
    gRunning = false;
}

bool isStarted() {
    return gStarted;
}

}  // namespace HV::XML
