// COM and OLE initialisation per thread: the apartment model a thread chose, and how often.
#include "com_apartment.h"

#include <win32/ole2.h>

#include <atomic>

namespace hv::win32 {
namespace {

struct Apartment {
    int count = 0;  // CoInitialize(Ex) calls not yet undone
    bool multithreaded = false;
    int oleCount = 0;
};

thread_local Apartment apartment;
// Threads in the multithreaded apartment; while there are any, every thread may use COM.
std::atomic<int> multithreadedThreads{0};

}  // namespace

bool comUsableOnThisThread() {
    return apartment.count > 0 || multithreadedThreads.load() > 0;
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    bool multithreaded = !(coInit & COINIT_APARTMENTTHREADED);
    if (apartment.count > 0) {
        if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
        ++apartment.count;
        return S_FALSE;
    }
    apartment.count = 1;
    apartment.multithreaded = multithreaded;
    if (multithreaded) ++multithreadedThreads;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (apartment.count == 0) return;
    if (--apartment.count == 0 && apartment.multithreaded) --multithreadedThreads;
}

HRESULT OleInitialize(LPVOID) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return hr;
    ++apartment.oleCount;
    return hr;  // S_FALSE when the thread's COM was already up
}

void OleUninitialize() {
    if (apartment.oleCount == 0) return;
    --apartment.oleCount;
    CoUninitialize();
}
}
