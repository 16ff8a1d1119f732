#include "mmcss.h"

#include <avrt/avrt.h>

#include <win32/libloaderapi.h>
#include <win32/windows.h>

#include <atomic>

namespace {

// Written by the library start-up before any streaming thread exists and cleared after the last
// one has gone; the atomics only keep readers on other threads well defined.
struct Binding {
    std::atomic<HMODULE> module{nullptr};
    std::atomic<PAV_SET_MM_THREAD_CHARACTERISTICS_W> join{nullptr};
    std::atomic<PAV_SET_MM_THREAD_PRIORITY> setPriority{nullptr};
    std::atomic<PAV_REVERT_MM_THREAD_CHARACTERISTICS> revert{nullptr};
};

Binding binding;

template <class T>
T bind(HMODULE module, const char* name) {
    return reinterpret_cast<T>(GetProcAddress(module, name));
}

}  // namespace

bool Mmcss::load(const char16_t* library) {
    if (isLoaded()) return true;
    HMODULE module = LoadLibraryW(library);
    if (!module) return false;
    auto join = bind<PAV_SET_MM_THREAD_CHARACTERISTICS_W>(module, "AvSetMmThreadCharacteristicsW");
    auto setPriority = bind<PAV_SET_MM_THREAD_PRIORITY>(module, "AvSetMmThreadPriority");
    auto revert = bind<PAV_REVERT_MM_THREAD_CHARACTERISTICS>(module, "AvRevertMmThreadCharacteristics");
    if (!join || !setPriority || !revert) {
        FreeLibrary(module);
        return false;
    }
    binding.join.store(join);
    binding.setPriority.store(setPriority);
    binding.revert.store(revert);
    binding.module.store(module);
    return true;
}

void Mmcss::unload() {
    HMODULE module = binding.module.exchange(nullptr);
    binding.join.store(nullptr);
    binding.setPriority.store(nullptr);
    binding.revert.store(nullptr);
    if (module) FreeLibrary(module);
}

bool Mmcss::isLoaded() {
    return binding.module.load() != nullptr;
}

HANDLE Mmcss::joinProAudio() {
    auto join = binding.join.load();
    auto setPriority = binding.setPriority.load();
    if (!join || !setPriority) return nullptr;
    DWORD taskIndex = 0;
    HANDLE task = join(u"Pro Audio", &taskIndex);
    if (!task) return nullptr;
    // When the priority is refused the thread stays in the task at its default priority; the
    // handle is kept either way so that the membership is ended with revert.
    setPriority(task, AVRT_PRIORITY_CRITICAL);
    return task;
}

void Mmcss::revert(HANDLE task) {
    auto revert = binding.revert.load();
    if (task && revert) revert(task);
}
