// Reading dragged data through a fake OLE data object: the internal format from a full block, a
// short block, a format not offered, and the references and memory given back.
#include <uia/ClipBoardFormat.h>
#include <uia/DataObject.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using HV::UIA::DataObject;
using HV::UIA::InternalClipBoardFormat;

// DV_E_FORMATETC: the data object does not offer the format asked for.
constexpr HRESULT kFormatNotOffered = static_cast<HRESULT>(0x80040064u);

// Offers one format in global memory; counts its references and the blocks it handed out.
class FakeDataObject : public IDataObject {
public:
    CLIPFORMAT offered = 0;
    std::vector<unsigned char> bytes;
    ULONG references = 1;
    int handedOut = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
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

TEST(DataObject, ReadsTheInternalFormatAndRefusesAShortBlockOrAnotherFormat) {
    FakeDataObject fake;
    InternalClipBoardFormat source;
    source.setReference(42);
    source.setSourceWindow(reinterpret_cast<const HV::UIA::WindowBase*>(0x1000));
    fake.bytes.resize(16);
    source.write(fake.bytes.data());
    {
        DataObject data(&fake);
        EXPECT_EQ(fake.references, 2u);

        fake.offered = static_cast<CLIPFORMAT>(source.id() + 1);
        InternalClipBoardFormat other;
        EXPECT_FALSE(data.getData(other));
        EXPECT_EQ(fake.handedOut, 0);

        fake.offered = source.id();
        InternalClipBoardFormat full;
        EXPECT_TRUE(data.getData(full));
        EXPECT_EQ(full.reference(), 42u);
        EXPECT_EQ(full.sourceWindowWord(), 0x1000u);

        fake.bytes.resize(8);  // half a payload: no zero window comes out of it
        InternalClipBoardFormat shorter;
        EXPECT_FALSE(data.getData(shorter));
        EXPECT_EQ(shorter.sourceWindowWord(), 0u);
        EXPECT_EQ(fake.handedOut, 2);
    }
    EXPECT_EQ(fake.references, 1u);
}

}  // namespace
