// Shell object interfaces: the drag-image helper of drop targets.
#pragma once

#include <win32/oleidl.h>

extern "C" {
extern const CLSID CLSID_DragDropHelper;  // {4657278A-411B-11D2-839A-00C04FD918D0}
extern const IID IID_IDropTargetHelper;   // {4657278B-411B-11D2-839A-00C04FD918D0}
}

struct IDropTargetHelper : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE DragEnter(HWND target, IDataObject* data, POINT* pt, DWORD effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
    virtual HRESULT STDMETHODCALLTYPE DragOver(POINT* pt, DWORD effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, POINT* pt, DWORD effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE Show(BOOL show) = 0;

protected:
    ~IDropTargetHelper() = default;
};
