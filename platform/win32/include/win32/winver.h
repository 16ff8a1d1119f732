// File version resources (VS_VERSIONINFO) of modules.
#pragma once

#include <win32/winbase.h>

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VFT_UNKNOWN 0u
#define VFT_APP 1u
#define VFT_DLL 2u
#define VFT_DRV 3u

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

extern "C" {

// The version resource (type 16, name 1) of a module file, loaded without running its DllMain.
// The size covers the resource and room for the narrow copies VerQueryValueA hands out.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);

// Sub-blocks: "\" (the VS_FIXEDFILEINFO), "\VarFileInfo\Translation", and
// "\StringFileInfo\<language and code page, 8 hex digits>\<name>" (names matched without case).
// For a string the length is in characters with the zero; otherwise in bytes.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
// As VerQueryValueW, strings in the ANSI page (UTF-8), kept inside the block.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
}
