// The OLE drop target of a window created to accept drops: it turns OLE's drag notifications
// into the events 1300 (drag over), 1301 (drop) and 1303 (drag left) for the window and for the
// object under the pointer that accepted the drag. One object at a time, across all windows of
// the process, is the current drag target. UI thread only: OLE calls in on the thread that
// registered the target, inside its drag loop.
#pragma once

#include <uia/drag_drop_event_data.h>

#include <win32/ole2.h>
#include <win32/shobjidl.h>

namespace HV::UIA::DETAIL {

class WindowImplWin32;

class DropTargetImplWin32 final : public IDropTarget {
public:
    // Registers the window (which must have its handle) as a drop target.
    explicit DropTargetImplWin32(WindowImplWin32* window);
    DropTargetImplWin32(const DropTargetImplWin32&) = delete;
    DropTargetImplWin32& operator=(const DropTargetImplWin32&) = delete;

    // The window lets go of its target: the registration is revoked and what the target holds is
    // released. The object goes now, or with the last reference when OLE or a running call
    // still holds one.
    void detach();

    // The drag image is hidden while the window paints and shown again afterwards.
    void showDragImage(bool show);
    bool hasDragImageService() const { return helper_ != nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // While the window owns the target the count going to 0 does not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

    // The object that accepted the last drag over, in any window; null when none.
    static EventTarget* currentDragTarget();

private:
    ~DropTargetImplWin32();

    // Holds a reference for a call, so that a window destroyed by an event handler cannot take
    // the target from under the call.
    class Call;

    void dragOverStep(DWORD keyState, POINTL point, DWORD* effect);
    void leaveStep();
    // The point in client coordinates and the modifier mask, with the data, in a fresh record.
    DragDropEventData recordFor(DataObject* data, DWORD keyState, POINTL point) const;
    // Data in the internal format that is not from this window: another window of the program,
    // another run of it, a forger, or a payload cut short.
    bool isFromAnotherWindow() const;
    void releaseData();

    IDropTargetHelper* helper_ = nullptr;
    IDataObject* data_ = nullptr;
    WindowImplWin32* window_;
    ULONG references_ = 0;
    bool oleStarted_ = false;
};

}  // namespace HV::UIA::DETAIL
