// Critical sections: recursive locks in a caller-owned record, as on Windows. The record's
// DebugInfo holds the lock; OwningThread and RecursionCount are kept up to date by the owner.
#include "sync_support.h"

#include <win32/winbase.h>

#include <mutex>

namespace {

std::recursive_mutex* lockOf(LPCRITICAL_SECTION section) {
    return static_cast<std::recursive_mutex*>(section->DebugInfo);
}

void noteEntered(LPCRITICAL_SECTION section) {
    section->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(hv::win32::currentThreadId()));
    ++section->RecursionCount;
}

}  // namespace

extern "C" {

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->DebugInfo = new std::recursive_mutex;
    section->LockCount = -1;
    section->RecursionCount = 0;
    section->OwningThread = nullptr;
    section->LockSemaphore = nullptr;
    section->SpinCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    InitializeCriticalSection(section);
    section->SpinCount = spinCount;
    return TRUE;
}

BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spinCount, DWORD) {
    return InitializeCriticalSectionAndSpinCount(section, spinCount);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    lockOf(section)->lock();
    noteEntered(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    if (!lockOf(section)->try_lock()) return FALSE;
    noteEntered(section);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (--section->RecursionCount == 0) section->OwningThread = nullptr;
    lockOf(section)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete lockOf(section);
    section->DebugInfo = nullptr;
}

}  // extern "C"
