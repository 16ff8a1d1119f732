// RegisterDragDrop and RevokeDragDrop: each window's drop target, held until it is revoked.
#include "com_apartment.h"

#include <win32/internal/drop_targets.h>

#include <map>
#include <mutex>

namespace hv::win32 {
namespace {

struct DropTargets {
    std::mutex lock;
    std::map<HWND, IDropTarget*> byWindow;
};

DropTargets& targets() {
    static auto* t = new DropTargets;
    return *t;
}

}  // namespace

IDropTarget* dropTargetOf(HWND hwnd) {
    std::lock_guard guard(targets().lock);
    auto it = targets().byWindow.find(hwnd);
    if (it == targets().byWindow.end()) return nullptr;
    it->second->AddRef();
    return it->second;
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!target) return E_INVALIDARG;
    if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    if (!comUsableOnThisThread()) return E_OUTOFMEMORY;
    {
        std::lock_guard guard(targets().lock);
        if (!targets().byWindow.emplace(hwnd, target).second) return DRAGDROP_E_ALREADYREGISTERED;
    }
    target->AddRef();
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    IDropTarget* target = nullptr;
    {
        std::lock_guard guard(targets().lock);
        auto it = targets().byWindow.find(hwnd);
        if (it == targets().byWindow.end())
            return IsWindow(hwnd) ? DRAGDROP_E_NOTREGISTERED : DRAGDROP_E_INVALIDHWND;
        target = it->second;
        targets().byWindow.erase(it);
    }
    target->Release();  // outside the lock: the target may run anything as it goes
    return S_OK;
}

void ReleaseStgMedium(LPSTGMEDIUM medium) {
    if (!medium) return;
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
        GlobalFree(medium->hGlobal);
    }
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

}  // extern "C"
