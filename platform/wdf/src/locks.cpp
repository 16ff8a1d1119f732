// Spin locks (held at DISPATCH_LEVEL) and wait locks (passive level, with a time-out).
#include <wdf/internal/fx_device.h>
#include <wdf/internal/fx_sync.h>

#include <chrono>

namespace hv::wdf {

void FxSpinLock::acquire() {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfSpinLockAcquire");
    // Checked before locking: taking the mutex again on the same thread would block forever.
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id())
        bugCheck("WdfSpinLockAcquire: the thread already holds spin lock %p (it would spin for ever)",
                 static_cast<void*>(this));
    // The caller's level is read before the raise so release can restore it.
    KIRQL previous = currentIrql();
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Written only after the mutex is taken, so only the holder writes it.
    savedIrql_ = previous;
    setCurrentIrql(DISPATCH_LEVEL);
}

void FxSpinLock::release() {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        bugCheck("WdfSpinLockRelease: spin lock %p is not held by this thread", static_cast<void*>(this));
    // Read before the unlock, because the next holder overwrites savedIrql_ as soon as it gets the
    // mutex.
    KIRQL previous = savedIrql_;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
    setCurrentIrql(previous);
}

NTSTATUS FxWaitLock::acquire(const LONGLONG* timeout) {
    // A zero time-out only tries the lock, so it is allowed at any IRQL.
    if (!timeout || *timeout != 0) requireIrqlAtMost(PASSIVE_LEVEL, "WdfWaitLockAcquire");
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id())
        bugCheck("WdfWaitLockAcquire: the thread already holds wait lock %p", static_cast<void*>(this));
    if (!mutex_.try_lock()) {
        // A zero time-out never waits.
        if (timeout && *timeout == 0) return STATUS_TIMEOUT;
        // Counts the threads blocked on the lock while they wait.
        waiters_.fetch_add(1, std::memory_order_relaxed);
        bool taken = true;
        if (!timeout) {
            mutex_.lock();
        } else {
            // Wait locks wait in real time; a relative time-out is what drivers pass.
            LONGLONG relative = *timeout < 0 ? -*timeout : 0;
            taken = mutex_.try_lock_for(std::chrono::nanoseconds(relative * 100));
        }
        waiters_.fetch_sub(1, std::memory_order_relaxed);
        if (!taken) return STATUS_TIMEOUT;
    }
    // The owner is set only after the mutex is held, on both paths.
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

void FxWaitLock::release() {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        bugCheck("WdfWaitLockRelease: wait lock %p is not held by this thread", static_cast<void*>(this));
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
}

}  // namespace hv::wdf

using namespace hv::wdf;

namespace {

FxObject* lockParent(PWDF_OBJECT_ATTRIBUTES attributes, const char* caller) {
    if (attributes && attributes->ParentObject) return objectFromHandle(attributes->ParentObject, caller);
    return nullptr;  // a lock without a parent belongs to the driver
}

// Lock is FxSpinLock or FxWaitLock. With no parent in the attributes, the lock belongs to the
// current driver. On failure, *created is not written.
template <class Lock>
NTSTATUS createLock(PWDF_OBJECT_ATTRIBUTES attributes, const char* caller, Lock** created) {
    FxObject* parent = lockParent(attributes, caller);
    if (!parent) parent = FxDriver::current();
    auto* object = new Lock(parent);
    NTSTATUS status = object->finishCreate(attributes);
    if (!NT_SUCCESS(status)) return status;
    *created = object;
    return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFSPINLOCK* spinLock) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfSpinLockCreate");
    // The output is cleared first, so a failure leaves it null.
    if (!spinLock) return STATUS_INVALID_PARAMETER;
    *spinLock = nullptr;
    FxSpinLock* lock;
    NTSTATUS status = createLock(attributes, "WdfSpinLockCreate", &lock);
    if (NT_SUCCESS(status)) *spinLock = lock->handleAs<WDFSPINLOCK>();
    return status;
}

void WdfSpinLockAcquire(WDFSPINLOCK spinLock) {
    fromHandle<FxSpinLock>(spinLock, ObjectType::SpinLock, "WdfSpinLockAcquire")->acquire();
}

void WdfSpinLockRelease(WDFSPINLOCK spinLock) {
    fromHandle<FxSpinLock>(spinLock, ObjectType::SpinLock, "WdfSpinLockRelease")->release();
}

NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFWAITLOCK* lock) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfWaitLockCreate");
    if (!lock) return STATUS_INVALID_PARAMETER;
    *lock = nullptr;
    FxWaitLock* created;
    NTSTATUS status = createLock(attributes, "WdfWaitLockCreate", &created);
    if (NT_SUCCESS(status)) *lock = created->handleAs<WDFWAITLOCK>();
    return status;
}

NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK lock, LONGLONG* timeout) {
    return fromHandle<FxWaitLock>(lock, ObjectType::WaitLock, "WdfWaitLockAcquire")->acquire(timeout);
}

void WdfWaitLockRelease(WDFWAITLOCK lock) {
    fromHandle<FxWaitLock>(lock, ObjectType::WaitLock, "WdfWaitLockRelease")->release();
}

}  // extern "C"
