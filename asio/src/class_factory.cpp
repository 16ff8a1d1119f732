#include "class_factory.h"

#include "asio_driver.h"
#include "driver_ids.h"

#include <win32/objbase.h>
#include <win32/winerror.h>

#include <new>

namespace {

const FactoryTemplate kFactoryTable[] = {
    {kFactoryName, &CLSID_HvVelmoAsio, &ASIODriver::createInstance},
};

std::atomic<LONG> serverLockCount{0};

}  // namespace

const FactoryTemplate* findFactoryTemplate(REFCLSID clsid) {
    for (const FactoryTemplate& entry : kFactoryTable)
        if (IsEqualCLSID(*entry.clsid, clsid)) return &entry;
    return nullptr;
}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef() {
    return static_cast<ULONG>(references_.fetch_add(1) + 1);
}

ULONG CClassFactory::Release() {
    const LONG count = references_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregated object can only hand its outer object the identity.
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    HRESULT result = S_OK;
    CUnknown* created = entry_.create(outer, &result);
    if (!created) return E_OUTOFMEMORY;
    if (FAILED(result)) {
        delete created;
        return result;
    }
    created->NonDelegatingAddRef();
    result = created->NonDelegatingQueryInterface(riid, object);
    created->NonDelegatingRelease();  // deletes the object when the query failed
    return result;
}

HRESULT CClassFactory::LockServer(BOOL lock) {
    if (lock)
        serverLockCount.fetch_add(1);
    else
        serverLockCount.fetch_sub(1);
    return S_OK;
}

LONG CClassFactory::serverLocks() {
    return serverLockCount.load();
}

HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    const FactoryTemplate* entry = findFactoryTemplate(clsid);
    if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CClassFactory(*entry);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
}

HRESULT canUnloadNow() {
    return CClassFactory::serverLocks() > 0 || CUnknown::liveObjects() != 0 ? S_FALSE : S_OK;
}
