// Creating COM objects: classes built into the stand-in first, then in-process servers registered
// under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32.
#include "com_apartment.h"

#include <win32/internal/com_classes.h>
#include <win32/libloaderapi.h>
#include <win32/objbase.h>
#include <win32/winreg.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace hv::win32 {
namespace {

struct BuiltinKey {
    GUID clsid;
    bool operator<(const BuiltinKey& o) const { return std::memcmp(&clsid, &o.clsid, sizeof clsid) < 0; }
};

struct Registry {
    std::mutex lock;
    std::map<BuiltinKey, BuiltinCreate> builtins;
    std::vector<HMODULE> servers;  // loaded once each, until CoFreeUnusedLibraries
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

// The class factory of a built-in class: a process-wide object without a reference count.
class BuiltinFactory final : public IClassFactory {
public:
    explicit BuiltinFactory(BuiltinCreate create) : create_(create) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(outer, riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    BuiltinCreate create_;
};

BuiltinCreate findBuiltin(REFCLSID clsid) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.builtins.find(BuiltinKey{clsid});
    return it == r.builtins.end() ? nullptr : it->second;
}

// The server's path from the registry, in Windows form.
HRESULT serverPath(REFCLSID clsid, std::u16string* path) {
    WCHAR text[39];
    StringFromGUID2(clsid, text, 39);
    std::u16string keyName = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
    std::u16string value(size / 2 + 1, u'\0');
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
        rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    else
        rc = ERROR_FILE_NOT_FOUND;
    RegCloseKey(key);
    value.resize(value.find(u'\0') == std::u16string::npos ? value.size() : value.find(u'\0'));
    if (rc != ERROR_SUCCESS || value.empty()) return REGDB_E_CLASSNOTREG;
    *path = std::move(value);
    return S_OK;
}

// Loads a server once; later activations reuse it.
HMODULE loadServer(const std::u16string& path, HRESULT* error) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        *error = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto& r = registry();
    std::lock_guard guard(r.lock);
    for (HMODULE loaded : r.servers) {
        if (loaded == module) {
            FreeLibrary(module);  // the table already holds one reference
            return module;
        }
    }
    r.servers.push_back(module);
    return module;
}

void forgetServer(HMODULE module) {
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        if (std::erase(r.servers, module) == 0) return;
    }
    FreeLibrary(module);
}

}  // namespace

void registerBuiltinClass(REFCLSID clsid, BuiltinCreate create) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.builtins[BuiltinKey{clsid}] = create;
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!comUsableOnThisThread()) return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    if (BuiltinCreate create = findBuiltin(clsid)) {
        static std::mutex factoriesLock;
        static auto* factories = new std::map<BuiltinCreate, BuiltinFactory*>;
        std::lock_guard guard(factoriesLock);
        BuiltinFactory*& factory = (*factories)[create];
        if (!factory) factory = new BuiltinFactory(create);
        return factory->QueryInterface(riid, object);
    }
    std::u16string path;
    HRESULT hr = serverPath(clsid, &path);
    if (FAILED(hr)) return hr;
    HMODULE module = loadServer(path, &hr);
    if (!module) return hr;
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        // Not a server after all: it is not kept.
        forgetServer(module);
        return CO_E_ERRORINDLL;
    }
    return getClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    std::vector<HMODULE> servers;
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        servers = r.servers;
    }
    // Asked without the lock: a server's DllCanUnloadNow may itself use COM.
    std::vector<HMODULE> unloadable;
    for (HMODULE module : servers) {
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        if (canUnload && canUnload() == S_OK) unloadable.push_back(module);
    }
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        for (HMODULE module : unloadable) std::erase(r.servers, module);
    }
    for (HMODULE module : unloadable) FreeLibrary(module);
}
}
