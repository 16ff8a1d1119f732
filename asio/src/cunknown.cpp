#include "cunknown.h"

#include <win32/objbase.h>
#include <win32/winerror.h>

namespace {

std::atomic<LONG> liveObjectCount{0};

}  // namespace

CUnknown::CUnknown(const char* name, IUnknown* outer)
    : CBaseObject(name), identity_(*this), owner_(outer ? outer : &identity_) {
    liveObjectCount.fetch_add(1);
}

CUnknown::~CUnknown() {
    liveObjectCount.fetch_sub(1);
}

LONG CUnknown::liveObjects() {
    return liveObjectCount.load();
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = &identity_;
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CUnknown::getInterface(IUnknown* interface, void** object) {
    *object = interface;
    interface->AddRef();
    return S_OK;
}

ULONG CUnknown::NonDelegatingAddRef() {
    const LONG count = references_.fetch_add(1) + 1;
    return static_cast<ULONG>(count > 1 ? count : 1);
}

ULONG CUnknown::NonDelegatingRelease() {
    const LONG count = references_.fetch_sub(1) - 1;
    if (count == 0) {
        // A release from inside the destructor must not delete the object a second time.
        references_.store(1);
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count > 1 ? count : 1);
}
