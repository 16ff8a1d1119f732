#include "event_reference_hold.h"

#include "next_symbol.h"

#include <wdf/wdf.h>

#include <condition_variable>
#include <mutex>

namespace {

enum class HoldState { kOff, kArmed, kHeld };

std::mutex g_lock;
std::condition_variable g_changed;
HoldState g_state = HoldState::kOff;
std::uint64_t g_handle = 0;

using ReferenceFunction = NTSTATUS (*)(HANDLE, ACCESS_MASK, POBJECT_TYPE, KPROCESSOR_MODE, PVOID*,
                                       POBJECT_HANDLE_INFORMATION);

ReferenceFunction kernelReference() {
    static const ReferenceFunction function =
        drvtest::nextSymbol<ReferenceFunction>("ObReferenceObjectByHandle", "event_reference_hold");
    return function;
}

}  // namespace

namespace drvtest {

void holdEventReference(std::uint64_t handle) {
    std::lock_guard guard(g_lock);
    g_handle = handle;
    g_state = HoldState::kArmed;
}

bool waitForHeldEventReference(std::chrono::milliseconds timeout) {
    std::unique_lock guard(g_lock);
    return g_changed.wait_for(guard, timeout, [] { return g_state == HoldState::kHeld; });
}

void releaseEventReference() {
    std::lock_guard guard(g_lock);
    g_state = HoldState::kOff;
    g_changed.notify_all();
}

}  // namespace drvtest

// Found before the kernel library's definition by every caller in this program. The reference is
// taken before the hold, while the process that owns the handle is certain to answer.
extern "C" NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type,
                                              KPROCESSOR_MODE mode, PVOID* object,
                                              POBJECT_HANDLE_INFORMATION information) {
    const NTSTATUS status = kernelReference()(handle, access, type, mode, object, information);
    std::unique_lock guard(g_lock);
    if (g_state == HoldState::kArmed && reinterpret_cast<std::uint64_t>(handle) == g_handle) {
        g_state = HoldState::kHeld;
        g_changed.notify_all();
        g_changed.wait(guard, [] { return g_state != HoldState::kHeld; });
    }
    return status;
}
