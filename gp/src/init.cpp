#include <gp/init.h>

#include <gp/assertion.h>
#include <gp/critical_section.h>
#include <gp/device_notification.h>
#include <gp/registry_key.h>

#include "library_seams.h"

#include <win32/objbase.h>
#include <win32/ole2.h>
#include <win32/windows.h>

#include <exception>

namespace HV::GP {

namespace {

constexpr const char* kSourceFile = "gp\\src\\Common/Init_GP";
constexpr int kLineAlreadyInitialised = 70;
constexpr int kLineVersion = 225;
constexpr int kLineBuildLow = 228;
constexpr int kLineBuildHigh = 231;

constexpr std::size_t kCaptionUnits = 256;

bool gInitialised = false;
std::uint32_t gApplicationCode = makeApplicationCode('?', '?', '?', '?');
char16_t gCaption[kCaptionUnits] = u"Halverd";

// What init started; shutdown stops exactly these, so it also serves after a partial start.
bool gTlsAllocated = false;
DWORD gTlsIndex = 0;
bool gPoolStarted = false;
bool gFileTypesStarted = false;
bool gVolumeListStarted = false;
bool gHelperListening = false;
DWORD gComThread = 0;
bool gComInitialised = false;

void copyCaption(const char16_t* productName) {
    if (productName == nullptr) {
        const char16_t fallback[] = u"Halverd";
        std::copy(std::begin(fallback), std::end(fallback), gCaption);
        return;
    }
    std::size_t n = 0;
    while (n < kCaptionUnits && productName[n] != 0) {
        gCaption[n] = productName[n];
        ++n;
    }
    if (n == kCaptionUnits) {
        // Too long: keep 255 units, and never half a surrogate pair.
        n = kCaptionUnits - 1;
        if (gCaption[n - 1] >= 0xD800 && gCaption[n - 1] <= 0xDBFF) --n;
    }
    gCaption[n] = 0;
}

// Steps that may fail or throw; false when one did.
bool startComponents() {
    DETAIL::startCriticalSectionPool();
    gPoolStarted = true;
    gFileTypesStarted = DETAIL::startFileTypes();
    if (!gFileTypesStarted) return false;
    if (!DETAIL::startDeviceNotifications()) return false;
    gVolumeListStarted = DETAIL::startVolumeList();
    if (!gVolumeListStarted) return false;
    DeviceNotificationHelper::addListener(&DeviceNotificationHelper::instance());
    gHelperListening = true;
    return true;
}

}  // namespace

void checkVersion(std::uint32_t version, std::uint32_t buildWord) {
    if (version != kLibraryVersion) assertionFailed(kSourceFile, kLineVersion, nullptr);
    if ((buildWord & 0xFFFF) != (kBuildWord & 0xFFFF)) assertionFailed(kSourceFile, kLineBuildLow, nullptr);
    if ((buildWord >> 16) != (kBuildWord >> 16)) assertionFailed(kSourceFile, kLineBuildHigh, nullptr);
}

void initThreadLocalStorage() {
    if (gTlsAllocated) return;
    gTlsAllocated = true;
    const DWORD index = TlsAlloc();
    gTlsIndex = index == TLS_OUT_OF_INDEXES ? 0 : index;
}

bool init(std::uint32_t applicationCode, const char16_t* productName, std::uint32_t version,
          std::uint32_t buildWord) {
    if (gInitialised) assertionFailed(kSourceFile, kLineAlreadyInitialised, nullptr);
    checkVersion(version, buildWord);

    gApplicationCode = applicationCode;
    copyCaption(productName);
    initThreadLocalStorage();

    bool started = false;
    try {
        started = startComponents();
    } catch (...) {
        started = false;
    }
    if (!started) {
        shutdown();
        return false;
    }

    OleInitialize(nullptr);
    const HRESULT com = CoInitialize(nullptr);
    if (com == S_OK || com == S_FALSE) {
        gComInitialised = true;
        gComThread = GetCurrentThreadId();
    }
    DETAIL::createRegistryLock();
    gInitialised = true;
    return true;
}

void shutdown() {
    DETAIL::deleteRegistryLock();
    if (gComInitialised) {
        CoUninitialize();
        gComInitialised = false;
        gComThread = 0;
    }
    if (gFileTypesStarted) {
        DETAIL::stopFileTypes();
        gFileTypesStarted = false;
    }
    if (gHelperListening) {
        DeviceNotificationHelper::removeListener(&DeviceNotificationHelper::instance());
        gHelperListening = false;
    }
    if (gVolumeListStarted) {
        DETAIL::stopVolumeList();
        gVolumeListStarted = false;
    }
    DETAIL::stopDeviceNotifications();
    if (gPoolStarted || DETAIL::criticalSectionPoolRunning()) {
        DETAIL::stopCriticalSectionPool();
        gPoolStarted = false;
    }
    if (gTlsIndex != 0) TlsFree(gTlsIndex);
    gTlsIndex = 0;
    gTlsAllocated = false;
    if (gInitialised) OleUninitialize();
    gInitialised = false;
}

bool isInitialized() {
    return gInitialised;
}

std::uint32_t applicationCode() {
    return gApplicationCode;
}

const char16_t* libraryCaption() {
    return gCaption;
}

}  // namespace HV::GP
