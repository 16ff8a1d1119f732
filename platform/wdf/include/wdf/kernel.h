// The kernel routines a driver calls beside the framework: IRQL, time, user events, MDLs and the
// mapping of user buffers, debug output, and the structured exceptions some routines raise.
//
// The kernel side's headers are not meant to share a file with the Win32 stand-in's headers:
// both declare the platform's names (STATUS_TIMEOUT ...) for their side. The Interlocked family
// alone is one header that both include.
#pragma once

#include <interlocked/interlocked.h>
#include <wdf/kernel_types.h>
#include <wdf/ntstatus.h>
#include <wdf/pool.h>

#include <cstdarg>
#include <exception>

// ---- Structured exceptions ----------------------------------------------------------------------
// Where Windows raises a structured exception (MmProbeAndLockPages on a bad user range,
// ExRaiseStatus), this kernel throws hv::wdf::StructuredException; a driver catches it where its
// Windows form has __try/__except.
namespace hv::wdf {
class StructuredException : public std::exception {
public:
    explicit StructuredException(NTSTATUS code) : code_(code) {}
    NTSTATUS code() const { return code_; }
    const char* what() const noexcept override { return "structured exception"; }

private:
    NTSTATUS code_;
};
}  // namespace hv::wdf

// ---- Interlocked operations (full barriers, as on Windows): <interlocked/interlocked.h> ----------
inline void KeMemoryBarrier() {
    hv::interlocked::fullBarrier();
}

// ---- Ordered reads and writes (no read-modify-write) ---------------------------------------------
// Acquire reads and release writes order the accesses around them as on Windows; NoFence ones
// are single accesses that cannot tear and order nothing.
inline UCHAR ReadUCharAcquire(UCHAR const volatile* source) {
    return __atomic_load_n(source, __ATOMIC_ACQUIRE);
}
inline void WriteUCharRelease(UCHAR volatile* destination, UCHAR value) {
    __atomic_store_n(destination, value, __ATOMIC_RELEASE);
}
inline LONG ReadAcquire(LONG const volatile* source) {
    return __atomic_load_n(source, __ATOMIC_ACQUIRE);
}
inline ULONG ReadULongAcquire(ULONG const volatile* source) {
    return __atomic_load_n(source, __ATOMIC_ACQUIRE);
}
inline ULONG ReadULongNoFence(ULONG const volatile* source) {
    return __atomic_load_n(source, __ATOMIC_RELAXED);
}
inline void WriteULongRelease(ULONG volatile* destination, ULONG value) {
    __atomic_store_n(destination, value, __ATOMIC_RELEASE);
}
inline PVOID ReadPointerAcquire(PVOID const volatile* source) {
    return __atomic_load_n(source, __ATOMIC_ACQUIRE);
}
inline PVOID ReadPointerNoFence(PVOID const volatile* source) {
    return __atomic_load_n(source, __ATOMIC_RELAXED);
}
inline void WritePointerRelease(PVOID volatile* destination, PVOID value) {
    __atomic_store_n(destination, value, __ATOMIC_RELEASE);
}
inline void WritePointerNoFence(PVOID volatile* destination, PVOID value) {
    __atomic_store_n(destination, value, __ATOMIC_RELAXED);
}

// ---- Processor features ---------------------------------------------------------------------------
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40
// Of the features, only those a driver here asks for are known; any other reads as absent.
inline BOOLEAN ExIsProcessorFeaturePresent(ULONG processorFeature) {
    switch (processorFeature) {
        case PF_AVX2_INSTRUCTIONS_AVAILABLE:
            return __builtin_cpu_supports("avx2") ? TRUE : FALSE;
        default:
            return FALSE;
    }
}

// ---- Events ------------------------------------------------------------------------------------
// An event in the driver's own storage (KeInitializeEvent), or one of a user process that
// ObReferenceObjectByHandle hands out (held through the eventfd the process handed over).
namespace hv::wdf {
class UserEventMark;
}
struct _KEVENT {
    LONG Type;                     // EVENT_TYPE
    LONG SignalState;              // an event of the driver's: 1 signalled, 0 not
    LONG References;               // an event of a user process: the references held
    int Fd;                        // an event of a user process: its eventfd; -1 for an event of the driver's
    hv::wdf::UserEventMark* Mark;  // an event of a user process: what its connection's events share
                                   // (one reference); null for an event of the driver's
};
enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum KWAIT_REASON { Executive = 0 };
using KEVENT = _KEVENT;
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;
struct _KTHREAD;  // the running thread, known only by its address
using PKTHREAD = _KTHREAD*;
struct _OBJECT_TYPE;
using POBJECT_TYPE = _OBJECT_TYPE*;
struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
};
using POBJECT_HANDLE_INFORMATION = OBJECT_HANDLE_INFORMATION*;

#define IO_NO_INCREMENT 0
#define IO_SOUND_INCREMENT 8
#define EVENT_INCREMENT 1

// ---- Memory descriptor lists ---------------------------------------------------------------------
struct _EPROCESS;
struct MDL {
    MDL* Next;
    SHORT Size;
    SHORT MdlFlags;
    _EPROCESS* Process;
    PVOID MappedSystemVa;
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
};
using PMDL = MDL*;
static_assert(sizeof(MDL) == 48 && offsetof(MDL, MappedSystemVa) == 24 && offsetof(MDL, ByteOffset) == 44);

#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
#define MDL_ALLOCATED_FIXED_SIZE 0x0008

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
#define MdlMappingNoWrite 0x80000000u
#define MdlMappingNoExecute 0x40000000u

struct _IRP;
using PIRP = _IRP*;

extern "C" {

// ---- IRQL ---------------------------------------------------------------------------------------
// IRQL is kept per thread. Spin locks, timer and completion callbacks run at DISPATCH_LEVEL; a
// routine that may block, called above the level it allows, stops the process with a message, as
// the system would stop with IRQL_NOT_LESS_OR_EQUAL.
KIRQL KeGetCurrentIrql();
// The calling thread: the same pointer for every call on one thread, different on any other.
PKTHREAD KeGetCurrentThread();
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
void KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();

// ---- Time ---------------------------------------------------------------------------------------
// The performance counter runs at 10 MHz on the kernel clock.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency);
// 100-ns units since 1601-01-01, advancing with the kernel clock.
void KeQuerySystemTime(PLARGE_INTEGER currentTime);
void KeQuerySystemTimePrecise(PLARGE_INTEGER currentTime);
ULONGLONG KeQueryInterruptTime();
// The clock tick in 100-ns units (the current timer resolution).
ULONG KeQueryTimeIncrement();
// Negative intervals are relative, positive ones absolute system times; waits end on a clock tick.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER interval);
// Requests (or with setResolution false, drops this driver's request for) a finer clock tick;
// returns the resolution now in force, in 100-ns units. Timer due times are rounded up to ticks.
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution);

// ---- Events of user processes ---------------------------------------------------------------------
extern POBJECT_TYPE* ExEventObjectType;
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION handleInformation);
LONG_PTR ObfReferenceObject(PVOID object);
LONG_PTR ObfDereferenceObject(PVOID object);
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG KeResetEvent(PRKEVENT event);
void KeClearEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);
// An event of the driver's. A notification event stays signalled until it is reset; a
// synchronization event lets one wait through and resets itself.
void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Waits for an event of the driver's: STATUS_SUCCESS once it is signalled, STATUS_TIMEOUT when
// the time-out (negative relative, positive absolute, on the kernel clock; null waits for ever)
// passes first. A zero time-out only looks, and is allowed up to DISPATCH_LEVEL; any other wait
// only up to APC_LEVEL. On the virtual clock a wait from the thread that steps the clock steps it
// on, tick by tick (or to the next callback when it waits for ever), until the event is signalled.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout);

// ---- MDLs -----------------------------------------------------------------------------------------
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                   PIRP irp);
void IoFreeMdl(PMDL mdl);
void MmBuildMdlForNonPagedPool(PMDL mdl);
// Throws hv::wdf::StructuredException(STATUS_ACCESS_VIOLATION) when the range is not memory of
// the requesting process (or not writable for a write or modify access).
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation);
void MmUnlockPages(PMDL mdl);
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE cacheType,
                                   PVOID requestedAddress, ULONG bugCheckOnFailure, ULONG priority);
void MmUnmapLockedPages(PVOID baseAddress, PMDL mdl);

// ---- Exceptions, strings ----------------------------------------------------------------------------
[[noreturn]] void ExRaiseStatus(NTSTATUS status);
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
SIZE_T RtlCompareMemory(const void* source1, const void* source2, SIZE_T length);

// ---- Debug output -----------------------------------------------------------------------------------
// Printed when the level passes the kernel's filter (error level 0 always; see
// hv::wdf::setDebugPrintFilter). %ws, %wZ and %S take wide (UTF-16) text; %I64 sizes are known.
ULONG DbgPrint(PCSTR format, ...);
ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...);
ULONG vDbgPrintEx(ULONG componentId, ULONG level, PCSTR format, va_list arguments);
// Without a kernel debugger the system stops here; so does this kernel.
[[noreturn]] void DbgBreakPoint();

}  // extern "C"

#define ObReferenceObject(object) ObfReferenceObject(object)
#define ObDereferenceObject(object) ObfDereferenceObject(object)
#define KdPrint(args) DbgPrint args
#define KdPrintEx(args) DbgPrintEx args

#define DPFLTR_ERROR_LEVEL 0
#define DPFLTR_WARNING_LEVEL 1
#define DPFLTR_TRACE_LEVEL 2
#define DPFLTR_INFO_LEVEL 3
#define DPFLTR_MASK 0x80000000u

inline PVOID MmGetMdlVirtualAddress(PMDL mdl) {
    return static_cast<char*>(mdl->StartVa) + mdl->ByteOffset;
}
inline ULONG MmGetMdlByteCount(PMDL mdl) {
    return mdl->ByteCount;
}
inline ULONG MmGetMdlByteOffset(PMDL mdl) {
    return mdl->ByteOffset;
}
inline PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority) {
    if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return mdl->MappedSystemVa;
    return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}

namespace hv::wdf {

// Which DbgPrintEx levels are printed: a mask of level bits (bit n for level n); 0 prints only
// errors. Set by hvhost's --debug-level or HV_DBGPRINT_MASK.
void setDebugPrintFilter(ULONG levelMask);
// Debug output goes to stderr, or to the file named by HV_DEBUG_LOG; a test may take it instead.
using DebugPrintSink = void (*)(const char* line, void* context);
void setDebugPrintSink(DebugPrintSink sink, void* context);

}  // namespace hv::wdf
