#include <gwd/init.h>

#include <gwd/manager_container.h>

#include <gp/assertion.h>
#include <gp/init.h>
#include <gp/region.h>

#include <atomic>

namespace HV::GWD {
namespace {

constexpr const char* kSourceFile = "src\\Init_GWD";
constexpr int kLineSecondStart = 53;
constexpr int kLineVersion = 104;
constexpr int kLineBuildLow = 107;
constexpr int kLineBuildHigh = 110;
// Not a line of the start-up: stopping under live widgets.
constexpr int kLineLiveObjects = 140;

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
    gResources = new ManagerContainer();
    gInitialized = true;
    return true;
}

void terminate() {
    // Widgets and panes hold region nodes of the pool released below; stopping under them would
    // leave every one of them dangling.
    if (gLiveObjects.load() != 0)
        GP::assertionFailed(kSourceFile, kLineLiveObjects, "widgets or panes are still alive");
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
