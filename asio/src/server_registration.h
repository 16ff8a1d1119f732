// Registration of the COM server: the class key under HKEY_CLASSES_ROOT\CLSID and the entry of
// the ASIO driver list under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO, and their removal.
#pragma once

#include <win32/wintypes.h>

// Results besides 0 (done); they only ever appear in the message box's text.
inline constexpr int kRegisterNoModule = -101;       // no loaded module of that file name
inline constexpr int kRegisterNoModulePath = -102;   // the module's full name is empty
inline constexpr int kRegisterNoClassIdText = -103;  // the class id has no text form
inline constexpr int kRegisterNoAnsiClassId = -104;  // nor an ANSI one
inline constexpr int kRegisterWriteFailed = -105;    // a registry write or deletion failed

// `fileName` is the module's file name without its folder (the module must be loaded).
int registerServer(const CLSID& clsid, const char* fileName, const char* description, const char* driverName,
                   const char* threadingModel);
int unregisterServer(const CLSID& clsid, const char* fileName, const char* driverName);

// Deletes `name` under `parentPath` with all its subkeys, children before their parent.
// -1 when the parent cannot be opened, nothing was found, or a deletion failed; else 0.
int deleteKeyTree(HKEY root, const char* parentPath, const char* name);

// What DllRegisterServer and DllUnregisterServer do: start the libraries, (un)register this
// module, tell the user about a failure in a message box. 0 on success, -1 on failure.
HRESULT registerThisServer();
HRESULT unregisterThisServer();
