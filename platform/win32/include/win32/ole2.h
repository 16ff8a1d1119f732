// OLE initialisation: a single-threaded COM apartment on the calling thread.
#pragma once

#include <win32/objbase.h>

extern "C" {

// S_OK the first time on a thread, S_FALSE later; RPC_E_CHANGED_MODE on a multithreaded thread.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
}
