#include <gwd/init.h>

#include <gwd/manager_container.h>

#include <gp/assertion.h>
#include <gp/init.h>
#include <gp/region.h>

#include <win32/windows.h>

#include <atomic>
#include <string>

namespace HV::GWD {
namespace {

constexpr const char* kSourceFile = "src\\Init_GWD";
constexpr int kLineSecondStart = 53;
constexpr int kLineVersion = 104;
constexpr int kLineBuildLow = 107;
constexpr int kLineBuildHigh = 110;

bool gInitialized = false;
bool gSkinFolderAllowed = false;
ManagerContainer* gResources = nullptr;
std::atomic<int> gLiveObjects{0};

}  // namespace

bool initialize(std::uint32_t version, std::uint32_t build) {
    if (gInitialized) GP::assertionFailed(kSourceFile, kLineSecondStart, nullptr);
    GP::checkVersion(GP::kLibraryVersion, GP::kBuildWord);
    if (version != kLibraryVersion || (build & 0xFFFF) != (kBuildWord & 0xFFFF))
        GP::assertionFailed(kSourceFile, version != kLibraryVersion ? kLineVersion : kLineBuildLow, nullptr);
    if ((build >> 16) != (kBuildWord >> 16)) GP::assertionFailed(kSourceFile, kLineBuildHigh, nullptr);
    GP::Region::acquirePool();
    // A resource manager left by a stop under live widgets stays theirs.
    gResources = new ManagerContainer();
    gInitialized = true;
    return true;
}

void terminate() {
    // Widgets and panes hold region nodes of the pool and the resource manager's fonts and
    // pictures; freeing them under a live one would leave it dangling. Inside an audio host one
    // leaked widget must not end the host's process either: the leak is reported, and the pool
    // and the resources stay for whatever still uses them. A later start makes new ones.
    if (const int live = gLiveObjects.load(); live != 0) {
        const std::string report = "GWD: terminate: " + std::to_string(live) +
                                   " widgets or panes are still alive; their resources are left in place\n";
        OutputDebugStringA(report.c_str());
        gInitialized = false;
        return;
    }
    delete gResources;
    gResources = nullptr;
    if (gInitialized) GP::Region::releasePool();
    gInitialized = false;
}

bool isInitialized() {
    return gInitialized;
}

void setSkinFolderAllowed(bool allowed) {
    gSkinFolderAllowed = allowed;
}
bool isSkinFolderAllowed() {
    return gSkinFolderAllowed;
}

void countLiveObject(int delta) {
    gLiveObjects.fetch_add(delta);
}
int liveObjects() {
    return gLiveObjects.load();
}

ManagerContainer* ManagerContainer::instance() {
    return gResources;
}

}  // namespace HV::GWD
