// OLE initialisation: a single-threaded COM apartment on the calling thread.
#pragma once

#include <win32/objbase.h>
#include <win32/oleidl.h>

extern "C" {

// S_OK the first time on a thread, S_FALSE later; RPC_E_CHANGED_MODE on a multithreaded thread.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

// The window's drop target, held (AddRef) until RevokeDragDrop. Errors: E_INVALIDARG (no
// target), DRAGDROP_E_INVALIDHWND, DRAGDROP_E_ALREADYREGISTERED, E_OUTOFMEMORY (OLE is not
// initialised on the thread, as Windows answers).
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);
}
