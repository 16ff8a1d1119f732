// Classes that live inside the stand-in itself (as the system's own DLLs serve them on Windows),
// found by CoCreateInstance before the registry is asked.
#pragma once

#include <win32/unknwn.h>

namespace hv::win32 {

// Creates a new object of the class and queries riid on it.
using BuiltinCreate = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

void registerBuiltinClass(REFCLSID clsid, BuiltinCreate create);

}  // namespace hv::win32
