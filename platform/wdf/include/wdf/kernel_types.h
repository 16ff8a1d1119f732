// Base types of the kernel side (the driver and the framework stand-in), with Windows' widths.
#pragma once

#include <cstddef>
#include <cstdint>

#define NTAPI
#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

using NTSTATUS = std::int32_t;
using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONG64 = std::uint64_t;
using LONG64 = std::int64_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using BOOLEAN = std::uint8_t;
using PVOID = void*;
using WCHAR = char16_t;
using PWCHAR = WCHAR*;
using KIRQL = UCHAR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define PASSIVE_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2

#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

// Pool tags read as their four letters in memory, as on Windows: 'HVKC' is written 'CKVH'.
constexpr ULONG makePoolTag(const char (&text)[5]) {
    return ULONG(UCHAR(text[0])) | ULONG(UCHAR(text[1])) << 8 | ULONG(UCHAR(text[2])) << 16 |
           ULONG(UCHAR(text[3])) << 24;
}
