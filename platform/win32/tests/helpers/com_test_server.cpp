// An in-process COM server for the tests: one class, a class factory, the four exports.
// Its registration writes the module's path in upper case: the lookup must not care.
#include "com_test_server.h"

#include <win32/libloaderapi.h>
#include <win32/windows.h>

#include <atomic>
#include <string>

namespace {

HINSTANCE moduleInstance = nullptr;
std::atomic<int> liveObjects{0};
std::atomic<int> serverLocks{0};

// IUnknown for an object that offers one interface besides IUnknown; it goes with its last reference.
template <class Self, class Interface>
class OneInterface : public Interface {
public:
    explicit OneInterface(const IID& iid) : iid_(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == iid_) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

private:
    const IID& iid_;
    std::atomic<ULONG> references_{0};
};

// Queries riid on a new object, which goes again when the query fails.
template <class Object>
HRESULT queryNew(Object* made, REFIID riid, void** object) {
    made->AddRef();
    HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
}

class Calculator final : public OneInterface<Calculator, IHvTestCalculator> {
public:
    Calculator() : OneInterface(IID_IHvTestCalculator) { ++liveObjects; }
    ~Calculator() { --liveObjects; }
    int STDMETHODCALLTYPE Add(int a, int b) override { return a + b; }
    BOOL STDMETHODCALLTYPE Attached() override { return moduleInstance != nullptr; }
};

class Factory final : public OneInterface<Factory, IClassFactory> {
public:
    Factory() : OneInterface(IID_IClassFactory) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return queryNew(new Calculator, riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }
};

std::u16string classKey() {
    WCHAR text[39];
    StringFromGUID2(CLSID_HvTestCalculator, text, 39);
    return u"CLSID\\" + std::u16string(text);
}

}  // namespace

extern "C" {

DECLSPEC_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) moduleInstance = instance;
    if (reason == DLL_PROCESS_DETACH) moduleInstance = nullptr;
    return TRUE;
}

DECLSPEC_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_HvTestCalculator) return CLASS_E_CLASSNOTAVAILABLE;
    return queryNew(new Factory, riid, object);
}

DECLSPEC_EXPORT HRESULT DllCanUnloadNow() {
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

DECLSPEC_EXPORT HRESULT DllRegisterServer() {
    WCHAR path[1024];
    DWORD length = GetModuleFileNameW(moduleInstance, path, 1024);
    if (length == 0 || length >= 1024) return SELFREG_E_CLASS;
    CharUpperBuffW(path, length);
    HKEY key;
    std::u16string name = classKey() + u"\\InprocServer32";
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                   (length + 1) * sizeof(WCHAR));
    const char16_t model[] = u"Apartment";
    RegSetValueExW(key, u"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof model);
    RegCloseKey(key);
    return S_OK;
}

DECLSPEC_EXPORT HRESULT DllUnregisterServer() {
    std::u16string name = classKey();
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (name + u"\\InprocServer32").c_str());
    return RegDeleteKeyW(HKEY_CLASSES_ROOT, name.c_str()) == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}
}
