// The module's entry point and its four exports, the only symbols it shows: the COM server's
// class objects, its unload test, and its registration.
#include "class_factory.h"
#include "library_init.h"
#include "server_registration.h"

#include <win32/windows.h>

extern "C" {

DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) setModuleInstance(instance);
    if (reason == DLL_PROCESS_DETACH) setModuleInstance(nullptr);
    return TRUE;
}

DECLSPEC_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    return getClassObject(clsid, riid, object);
}

DECLSPEC_EXPORT HRESULT DllCanUnloadNow() {
    return canUnloadNow();
}

DECLSPEC_EXPORT HRESULT DllRegisterServer() {
    return registerThisServer();
}

DECLSPEC_EXPORT HRESULT DllUnregisterServer() {
    return unregisterThisServer();
}

}  // extern "C"
