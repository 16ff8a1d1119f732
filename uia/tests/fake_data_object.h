// An OLE data object that offers one format in global memory, counts its references and the
// blocks it handed out.
#pragma once

#include <win32/objidl.h>
#include <win32/windows.h>

#include <cstring>
#include <vector>

namespace HV::UIA::test {

// DV_E_FORMATETC: the data object does not offer the format asked for.
constexpr HRESULT kFormatNotOffered = static_cast<HRESULT>(0x80040064u);

// Offers exactly one format, offered, as HGLOBAL content. Each GetData copies bytes into a fresh
// global block.
class FakeDataObject : public IDataObject {
public:
    CLIPFORMAT offered = 0;
    std::vector<unsigned char> bytes;
    // The count starts at 1 for the owner, and Release never deletes, so the object can live on
    // the stack and tests can check the count returns to 1.
    ULONG references = 1;
    // This counts the successful GetData calls, each of which handed out a new block.
    int handedOut = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Because pUnkForRelease is null, the receiver frees the block itself, for example through
    // ReleaseStgMedium. A block is made even when bytes is empty.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return kFormatNotOffered;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = GlobalAlloc(GMEM_FIXED, bytes.size());
        std::memcpy(GlobalLock(medium->hGlobal), bytes.data(), bytes.size());
        GlobalUnlock(medium->hGlobal);
        medium->pUnkForRelease = nullptr;
        ++handedOut;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        // tymed must be exactly TYMED_HGLOBAL rather than a mask that includes it, and the request
        // must be for the content aspect, lindex -1, with no target device.
        const bool match = format->cfFormat == offered && format->tymed == TYMED_HGLOBAL &&
                           format->dwAspect == DVASPECT_CONTENT && format->lindex == -1 && !format->ptd;
        return match ? S_OK : kFormatNotOffered;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

}  // namespace HV::UIA::test
