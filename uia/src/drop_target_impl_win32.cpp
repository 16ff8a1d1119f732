// Drag notifications become drag-and-drop events; the drag image follows the pointer when the
// system's drag-image service could be had.
#include <uia/clip_board_format.h>
#include <uia/drop_target_impl_win32.h>
#include <uia/events.h>
#include <uia/window_impl_win32.h>

#include <cstdint>

namespace HV::UIA::DETAIL {

namespace {

// The process-wide drag state: the object that accepted the last drag over, the effect it chose,
// and the drop target whose window it belongs to.
EventTarget* gCurrentTarget = nullptr;
std::uint32_t gCurrentEffect = 0;
const DropTargetImplWin32* gCurrentOwner = nullptr;

void setCurrent(EventTarget* target, std::uint32_t effect, const DropTargetImplWin32* owner) {
    gCurrentTarget = target;
    gCurrentEffect = effect;
    gCurrentOwner = target ? owner : nullptr;
}

EventTarget* takeCurrent() {
    EventTarget* target = gCurrentTarget;
    setCurrent(nullptr, 0, nullptr);
    return target;
}

int modifiersOf(DWORD keyState) {
    int mask = 0;
    if (keyState & MK_SHIFT) mask |= Modifier::kShift;
    if (keyState & MK_CONTROL) mask |= Modifier::kCtrl;
    if (keyState & MK_ALT) mask |= Modifier::kAlt;
    return mask;
}

}  // namespace

class DropTargetImplWin32::Call {
public:
    explicit Call(DropTargetImplWin32* target) : target_(target) { target_->AddRef(); }
    ~Call() { target_->Release(); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    DropTargetImplWin32* target_;
};

DropTargetImplWin32::DropTargetImplWin32(WindowImplWin32* window) : window_(window) {
    oleStarted_ = SUCCEEDED(OleInitialize(nullptr));
    void* helper = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                   &helper)))
        helper_ = static_cast<IDropTargetHelper*>(helper);
    RegisterDragDrop(window_->getWindowHandle(), this);
}

DropTargetImplWin32::~DropTargetImplWin32() = default;

void DropTargetImplWin32::detach() {
    if (!window_) return;
    // A target of this window must not outlive it as the current one.
    if (gCurrentOwner == this) setCurrent(nullptr, 0, nullptr);
    Call call(this);
    if (helper_) {
        helper_->Release();
        helper_ = nullptr;
    }
    releaseData();
    RevokeDragDrop(window_->getWindowHandle());
    if (oleStarted_) OleUninitialize();
    window_ = nullptr;
}

void DropTargetImplWin32::showDragImage(bool show) {
    if (helper_) helper_->Show(show ? TRUE : FALSE);
}

EventTarget* DropTargetImplWin32::currentDragTarget() {
    return gCurrentTarget;
}

HRESULT DropTargetImplWin32::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG DropTargetImplWin32::AddRef() {
    return ++references_;
}

ULONG DropTargetImplWin32::Release() {
    const ULONG left = references_ > 0 ? --references_ : 0;
    if (left == 0 && !window_) delete this;
    return left;
}

HRESULT DropTargetImplWin32::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    Call call(this);
    if (!window_) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    POINT screen{point.x, point.y};
    if (helper_) helper_->DragEnter(window_->getWindowHandle(), data, &screen, *effect);
    releaseData();  // a drag that entered without leaving first
    data_ = data;
    if (data_) data_->AddRef();
    dragOverStep(keyState, point, effect);
    return S_OK;
}

HRESULT DropTargetImplWin32::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    Call call(this);
    if (!window_) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    POINT screen{point.x, point.y};
    if (helper_) helper_->DragOver(&screen, *effect);
    dragOverStep(keyState, point, effect);
    return S_OK;
}

HRESULT DropTargetImplWin32::DragLeave() {
    Call call(this);
    if (helper_) helper_->DragLeave();
    releaseData();
    leaveStep();
    return S_OK;
}

HRESULT DropTargetImplWin32::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    Call call(this);
    POINT screen{point.x, point.y};
    if (helper_) helper_->Drop(data, &screen, *effect);
    releaseData();
    if (!window_) {
        leaveStep();
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    DataObject dropped(data);
    DragDropEventData record = recordFor(&dropped, keyState, point);
    const std::uint32_t accepted = gCurrentEffect;
    if (EventTarget* target = takeCurrent()) {
        record.effect = accepted;
        if (record.effect != 0) target->processEvent(Event::kDrop, &record, 0);
        target->processEvent(Event::kDragLeave, nullptr, 0);
    }
    leaveStep();
    *effect = record.effect;
    return S_OK;
}

void DropTargetImplWin32::dragOverStep(DWORD keyState, POINTL point, DWORD* effect) {
    DataObject data(data_);
    DragDropEventData record = recordFor(&data, keyState, point);
    record.allowedEffects = *effect;
    EventTarget* previous = takeCurrent();
    bool accepted = false;
    if (!isFromAnotherWindow()) {
        // The handler may destroy the window: the implementation stays until the call is over.
        WindowImplWin32* window = window_;
        {
            WindowImpl::Nesting nesting(window);
            if (WindowBase* owner = window->owner())
                accepted = owner->processEvent(Event::kDragOver, &record, 0);
        }
        window->deleteIfDestroyed();
    }
    if (accepted && record.target && window_)
        setCurrent(record.target, record.effect & ~DROPEFFECT_SCROLL, this);
    if (previous && previous != gCurrentTarget) previous->processEvent(Event::kDragLeave, nullptr, 0);
    *effect = accepted ? record.effect : DROPEFFECT_NONE;
}

void DropTargetImplWin32::leaveStep() {
    if (EventTarget* target = takeCurrent()) target->processEvent(Event::kDragLeave, nullptr, 0);
}

DragDropEventData DropTargetImplWin32::recordFor(DataObject* data, DWORD keyState, POINTL point) const {
    POINT client{point.x, point.y};
    ScreenToClient(window_->getWindowHandle(), &client);
    DragDropEventData record;
    record.x = client.x;
    record.y = client.y;
    record.modifiers = modifiersOf(keyState);
    record.data = data;
    return record;
}

bool DropTargetImplWin32::isFromAnotherWindow() const {
    if (!data_) return false;
    InternalClipBoardFormat internal;
    FORMATETC request{internal.id(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data_->QueryGetData(&request) != S_OK) return false;
    DataObject data(data_);
    if (!data.getData(internal)) return true;
    // The word is compared, never followed: it may name no window of this process at all.
    return internal.sourceWindowWord() != reinterpret_cast<std::uintptr_t>(window_->owner());
}

void DropTargetImplWin32::releaseData() {
    if (!data_) return;
    IDataObject* data = data_;
    data_ = nullptr;
    data->Release();
}

}  // namespace HV::UIA::DETAIL
