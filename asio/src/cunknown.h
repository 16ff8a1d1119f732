// The aggregatable object base of the COM server. An object's own identity (its non-delegating
// unknown) counts references and answers queries; when the object is aggregated, the interfaces
// it hands out delegate their IUnknown calls to the outer object instead.
#pragma once

#include <win32/unknwn.h>

#include <atomic>

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// A name for diagnostics.
class CBaseObject {
public:
    explicit CBaseObject(const char* name) : name_(name) {}
    const char* objectName() const { return name_; }

private:
    const char* name_;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // `outer` is the aggregating object, or null for an object of its own.
    CUnknown(const char* name, IUnknown* outer);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // IID_IUnknown gives the object's own identity; nothing else here.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // Where the IUnknown calls of the object's interfaces go: the outer object, or the own identity.
    IUnknown* getOwner() const { return owner_; }
    // The non-delegating unknown as an IUnknown, as an aggregating object holds it.
    IUnknown* identity() { return &identity_; }

    // Objects alive in the module (for DllCanUnloadNow).
    static LONG liveObjects();

protected:
    // Hands out `interface` after counting a reference on the owner, as every query does.
    HRESULT getInterface(IUnknown* interface, void** object);

private:
    // The identity is an IUnknown of its own whose calls are the non-delegating ones.
    class Identity final : public IUnknown {
    public:
        explicit Identity(CUnknown& object) : object_(object) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
            return object_.NonDelegatingQueryInterface(riid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return object_.NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return object_.NonDelegatingRelease(); }

    private:
        CUnknown& object_;
    };

    Identity identity_;
    IUnknown* owner_;
    std::atomic<LONG> references_{0};
};
