// Base types of the kernel side (the driver and the framework stand-in), with Windows' widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define NTAPI
#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))
#define FORCEINLINE inline __attribute__((always_inline))
// printf-style checking of a function's format argument (1-based) and the arguments from firstArgument.
#define DECLSPEC_PRINTF(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))

#ifndef IN
#define IN
#define OUT
#define OPTIONAL
#endif

using NTSTATUS = std::int32_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using CCHAR = char;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONG64 = std::uint64_t;
using LONG64 = std::int64_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using BOOLEAN = std::uint8_t;
using PBOOLEAN = BOOLEAN*;
using PVOID = void*;
using PCVOID = const void*;
using WCHAR = char16_t;
using PWCHAR = WCHAR*;
using PWCH = WCHAR*;
using PCWCH = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PCHAR = char*;
using PCSTR = const char*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using PLONG = LONG*;
using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KPRIORITY = LONG;
using ACCESS_MASK = ULONG;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using DEVICE_TYPE = ULONG;
using LCID = ULONG;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define HIGH_LEVEL 15

#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)
#define NT_INFORMATION(status) ((static_cast<ULONG>(status) >> 30) == 1)
#define NT_WARNING(status) ((static_cast<ULONG>(status) >> 30) == 2)
#define NT_ERROR(status) ((static_cast<ULONG>(status) >> 30) == 3)

// Pool tags read as their four letters in memory, as on Windows: 'HVKC' is written 'CKVH'.
constexpr ULONG makePoolTag(const char (&text)[5]) {
    return ULONG(UCHAR(text[0])) | ULONG(UCHAR(text[1])) << 8 | ULONG(UCHAR(text[2])) << 16 |
           ULONG(UCHAR(text[3])) << 24;
}

// GUID and LARGE_INTEGER have one layout on both sides of the system; whichever side's header
// comes first in a file defines them.
#ifndef HV_GUID_DEFINED
#define HV_GUID_DEFINED 1
struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
#endif
static_assert(sizeof(GUID) == 16);
using LPGUID = GUID*;
using LPCGUID = const GUID*;
using REFGUID = const GUID&;

#ifndef HV_LARGE_INTEGER_DEFINED
#define HV_LARGE_INTEGER_DEFINED 1
union LARGE_INTEGER {
    struct {
        std::uint32_t LowPart;
        std::int32_t HighPart;
    };
    struct {
        std::uint32_t LowPart;
        std::int32_t HighPart;
    } u;
    std::int64_t QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
#endif

// Counted wide string; Length and MaximumLength are in bytes.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWCH Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;
static_assert(sizeof(UNICODE_STRING) == 16);

#define RTL_CONSTANT_STRING(s)                                                                               \
    UNICODE_STRING {                                                                                         \
        static_cast<USHORT>(sizeof(s) - sizeof((s)[0])), static_cast<USHORT>(sizeof(s)), const_cast<PWCH>(s) \
    }
#define DECLARE_CONST_UNICODE_STRING(name, text) const UNICODE_STRING name = RTL_CONSTANT_STRING(text)

enum KPROCESSOR_MODE : CCHAR { KernelMode = 0, UserMode = 1 };

enum POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolNx = 512,
};

// I/O control codes.
#define CTL_CODE(DeviceType, Function, Method, Access) \
    (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 1
#define FILE_WRITE_ACCESS 2
#define METHOD_FROM_CTL_CODE(code) (static_cast<ULONG>(code) & 3)
#define DEVICE_TYPE_FROM_CTL_CODE(code) ((static_cast<ULONG>(code) & 0xffff0000) >> 16)

#define FILE_DEVICE_BUS_EXTENDER 0x0000002A
#define FILE_DEVICE_UNKNOWN 0x00000022

// Access rights.
#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define SYNCHRONIZE 0x00100000u
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define STANDARD_RIGHTS_ALL 0x001F0000u
#define EVENT_QUERY_STATE 0x0001u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u

// Memory routines the kernel offers drivers as macros.
#define RtlZeroMemory(dest, length) std::memset((dest), 0, (length))
#define RtlFillMemory(dest, length, fill) std::memset((dest), (fill), (length))
#define RtlCopyMemory(dest, source, length) std::memcpy((dest), (source), (length))
#define RtlMoveMemory(dest, source, length) std::memmove((dest), (source), (length))
#define RtlEqualMemory(a, b, length) (std::memcmp((a), (b), (length)) == 0)

// A hint to bring the cache line of an address near; level 1 is the nearest cache.
#define PF_TEMPORAL_LEVEL_1 1
#define PF_NON_TEMPORAL_LEVEL_ALL 0
#define PreFetchCacheLine(level, address) \
    __builtin_prefetch((address), 0, (level) == PF_TEMPORAL_LEVEL_1 ? 3 : 0)

#define ARGUMENT_PRESENT(p) ((p) != nullptr)
#define UNREFERENCED_PARAMETER(p) ((void)(p))
#define FIELD_OFFSET(type, field) offsetof(type, field)
#define RTL_NUMBER_OF(a) (sizeof(a) / sizeof((a)[0]))
#define ARRAYSIZE(a) RTL_NUMBER_OF(a)
#define PAGE_SIZE 0x1000u
