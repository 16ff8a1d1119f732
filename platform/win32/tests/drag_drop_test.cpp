// OLE drag and drop as the drop-target side uses it: registering targets, the drag-image helper
// that is not there, and registered clipboard formats.
#include "window_test_support.h"

#include <win32/internal/drop_targets.h>
#include <win32/ole2.h>
#include <win32/shlobj.h>

namespace {

using hv::win32::test::WindowTest;

class CountingTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
    ULONG refs = 1;
};

TEST_F(WindowTest, DropTargetsAreHeldFromRegisterToRevoke) {
    HWND hwnd = makeWindow();
    CountingTarget target;
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(RegisterDragDrop(hwnd, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x99), &target), DRAGDROP_E_INVALIDHWND);
    ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
    EXPECT_EQ(target.refs, 2u);
    EXPECT_EQ(RegisterDragDrop(hwnd, &target), DRAGDROP_E_ALREADYREGISTERED);
    IDropTarget* found = hv::win32::dropTargetOf(hwnd);
    EXPECT_EQ(found, &target);
    found->Release();
    EXPECT_EQ(RevokeDragDrop(hwnd), S_OK);
    EXPECT_EQ(target.refs, 1u);
    EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(hv::win32::dropTargetOf(hwnd), nullptr);

    // There is no drag-image service: its creation fails as for a class nobody registered.
    IDropTargetHelper* helper = reinterpret_cast<IDropTargetHelper*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                               reinterpret_cast<void**>(&helper)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(helper, nullptr);
    OleUninitialize();
}

TEST(ClipboardFormats, OneIdPerNameWithoutCaseFromC000) {
    const UINT first = RegisterClipboardFormatW(u"Halverd.Test.Format.One");
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("halverd.test.format.ONE"), first);
    const UINT second = RegisterClipboardFormatA("Halverd.Test.Format.Two");
    EXPECT_NE(second, first);
    EXPECT_GE(second, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(u"Halverd.Test.Format.Two"), second);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
}

TEST(StorageMedium, GlobalMemoryIsFreedUnlessSomeoneElseOwnsIt) {
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 16);
    ReleaseStgMedium(&medium);  // ASan reports a leak if it is not freed
    EXPECT_EQ(medium.hGlobal, nullptr);
    EXPECT_EQ(medium.tymed, TYMED_NULL);
}

}  // namespace
