#include "library_init.h"

#include "main_module.h"

#include <uia/startup.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<HINSTANCE> instanceHandle{nullptr};

// The count and the start-up it guards: a second host thread waits for a start-up under way.
std::mutex initLock;
int initCount = 0;

}  // namespace

void setModuleInstance(HINSTANCE instance) {
    instanceHandle.store(instance);
}

HINSTANCE moduleInstance() {
    return instanceHandle.load();
}

bool acquireLibraryInit() {
    std::lock_guard guard(initLock);
    if (initCount > 0) {
        ++initCount;
        return true;
    }
    const HINSTANCE instance = moduleInstance();
    if (!instance) return false;
    mainModule();  // the process's first UI-layer module, hence the global one
    // The UI layer's module takes the module file's path from the instance.
    HV::UIA::setStartupInfo(instance, nullptr, u"", 0);
    if (!HV::UIA::initModule()) {
        HV::UIA::exitModule();
        HV::UIA::setStartupInfo(nullptr, nullptr, u"", 0);
        return false;
    }
    initCount = 1;
    return true;
}

void releaseLibraryInit() {
    std::lock_guard guard(initLock);
    if (initCount <= 0) return;  // a release without a start-up changes nothing
    if (initCount > 1) {
        --initCount;
        return;
    }
    HV::UIA::setStartupInfo(nullptr, nullptr, u"", 0);
    HV::UIA::exitModule();
    initCount = 0;
}

int libraryInitCount() {
    std::lock_guard guard(initLock);
    return initCount;
}
