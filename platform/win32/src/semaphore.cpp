// Semaphores: a count between zero and a maximum; signalled while the count is above zero.
#include "sync_support.h"

#include <win32/internal/last_error.h>
#include <win32/winbase.h>

namespace hv::win32 {
namespace {

constexpr const char* kSemaphoreType = "Semaphore";

class SemaphoreObject : public KernelObject {
public:
    SemaphoreObject(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {
        if (count_ > 0) signal_.raise();
    }
    bool valid() const { return signal_.valid(); }

    const char* typeName() const override { return kSemaphoreType; }
    int waitFd() const override { return signal_.fd(); }
    bool isSignalled() const override { return count_ > 0; }
    bool tryAcquire() override {
        if (count_ == 0) return false;
        if (--count_ == 0) signal_.lower();
        return true;
    }

    // Over the maximum nothing changes, as on Windows.
    bool release(LONG amount, LONG* previous) {
        std::lock_guard guard(waitLock());
        if (amount > maximum_ - count_) {
            setLastErrorInternal(ERROR_TOO_MANY_POSTS);
            return false;
        }
        if (previous) *previous = count_;
        count_ += amount;
        signal_.raise();
        return true;
    }

private:
    LONG count_;  // guarded by waitLock()
    const LONG maximum_;
    SignalFd signal_;
};

HANDLE createSemaphore(LONG initial, LONG maximum, std::u16string_view name) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return createObjectHandle(name, kSemaphoreType, [&]() -> std::shared_ptr<KernelObject> {
        std::lock_guard guard(waitLock());
        auto semaphore = std::make_shared<SemaphoreObject>(initial, maximum);
        return semaphore->valid() ? semaphore : nullptr;
    });
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    return createSemaphore(initialCount, maximumCount,
                           name ? std::u16string_view(name) : std::u16string_view());
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
    return createSemaphore(initialCount, maximumCount, narrowNameToWide(name));
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
    return openObjectHandle(name, kSemaphoreType);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
    auto semaphore = lookupHandleAs<SemaphoreObject>(handle);
    if (!semaphore) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (releaseCount <= 0) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return semaphore->release(releaseCount, previousCount);
}

}  // extern "C"
