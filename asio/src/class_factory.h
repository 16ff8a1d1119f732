// The COM server's class objects: the factory table (one entry, the ASIO driver) and the class
// factory that creates its objects, with the server lock count DllCanUnloadNow reads.
#pragma once

#include "cunknown.h"

#include <win32/unknwn.h>

#include <atomic>

// Creates an object of the class; null when it could not. A failure code may be reported through
// `result` (the object, if any, is then deleted by the caller).
using CreateFunction = CUnknown* (*)(IUnknown* outer, HRESULT* result);

struct FactoryTemplate {
    const char* name;
    const CLSID* clsid;
    CreateFunction create;
};

// The classes of this server.
const FactoryTemplate* findFactoryTemplate(REFCLSID clsid);

class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(const FactoryTemplate& entry) : entry_(entry) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // Deletes the factory when the count reaches 0.
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    static LONG serverLocks();

private:
    ~CClassFactory() = default;

    const FactoryTemplate& entry_;
    std::atomic<LONG> references_{0};
};

// The exports' work, apart from the exports themselves so that tests can call it.
HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object);
HRESULT canUnloadNow();
