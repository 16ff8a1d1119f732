#include "mutex_object.h"
#include "thread_object.h"

#include <win32/internal/last_error.h>
#include <win32/winbase.h>

#include <vector>

namespace hv::win32 {
namespace {

constexpr const char* kMutexType = "Mutex";

// The mutexes the calling thread owns (guarded by waitLock()). A plain pointer, so it is still
// usable from other thread-exit code whatever order thread-local destructors run in.
thread_local std::vector<std::weak_ptr<MutexObject>>* ownedMutexes = nullptr;

struct ThreadExitAbandon {
    ~ThreadExitAbandon() { abandonMutexesOfThisThread(); }
};

void noteOwned(const std::shared_ptr<MutexObject>& mutex) {
    thread_local ThreadExitAbandon atExit;
    (void)atExit;
    if (!ownedMutexes) ownedMutexes = new std::vector<std::weak_ptr<MutexObject>>;
    ownedMutexes->push_back(mutex);
}

void noteReleased(const MutexObject* mutex) {
    if (!ownedMutexes) return;
    for (auto it = ownedMutexes->begin(); it != ownedMutexes->end(); ++it) {
        auto held = it->lock();
        if (!held || held.get() == mutex) {
            ownedMutexes->erase(it);
            return;
        }
    }
}

HANDLE createMutex(bool initialOwner, std::u16string_view name) {
    // Opening an existing named mutex with initialOwner does not take it, as on Windows.
    return createObjectHandle(name, kMutexType, [&]() -> std::shared_ptr<KernelObject> {
        auto mutex = std::make_shared<MutexObject>();
        if (!mutex->valid()) return nullptr;
        if (initialOwner) {
            std::lock_guard guard(waitLock());
            mutex->tryAcquire();
        }
        return mutex;
    });
}

}  // namespace

void abandonMutexesOfThisThread() {
    std::vector<std::weak_ptr<MutexObject>>* owned;
    {
        std::lock_guard guard(waitLock());
        owned = ownedMutexes;
        ownedMutexes = nullptr;
    }
    if (!owned) return;
    for (auto& weak : *owned)
        if (auto mutex = weak.lock()) mutex->abandon(currentThreadId());
    delete owned;
}

MutexObject::MutexObject() {
    std::lock_guard guard(waitLock());
    signal_.raise();
}

const char* MutexObject::typeName() const {
    return kMutexType;
}

bool MutexObject::isSignalled() const {
    return owner_ == 0 || owner_ == currentThreadId();
}

bool MutexObject::tryAcquire() {
    DWORD self = currentThreadId();
    if (owner_ == self) {
        ++recursion_;
        lastAcquireAbandoned_ = false;
        return true;
    }
    if (owner_ != 0) return false;
    owner_ = self;
    recursion_ = 1;
    lastAcquireAbandoned_ = abandoned_;
    abandoned_ = false;
    signal_.lower();
    noteOwned(shared_from_this());
    return true;
}

bool MutexObject::release() {
    std::lock_guard guard(waitLock());
    if (owner_ != currentThreadId()) {
        setLastErrorInternal(ERROR_NOT_OWNER);
        return false;
    }
    if (--recursion_ == 0) {
        owner_ = 0;
        signal_.raise();
        noteReleased(this);
    }
    return true;
}

void MutexObject::abandon(DWORD ownerThread) {
    std::lock_guard guard(waitLock());
    if (owner_ != ownerThread) return;
    owner_ = 0;
    recursion_ = 0;
    abandoned_ = true;
    signal_.raise();
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    return createMutex(initialOwner, name ? std::u16string_view(name) : std::u16string_view());
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    return createMutex(initialOwner, narrowNameToWide(name));
}

HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD) {
    return createMutex(flags & CREATE_MUTEX_INITIAL_OWNER,
                       name ? std::u16string_view(name) : std::u16string_view());
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    return openObjectHandle(name, kMutexType);
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = lookupHandleAs<MutexObject>(handle);
    if (!mutex) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return mutex->release();
}

}  // extern "C"
