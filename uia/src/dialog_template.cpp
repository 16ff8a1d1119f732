// The in-memory template a dialog is created from, and the owner a dialog gets.
#include <uia/dialog_impl_win32.h>

#include <algorithm>
#include <cstring>

namespace HV::UIA::DETAIL {

namespace {

constexpr std::size_t kTitleMost = 255;

DWORD templateStyle(std::uint32_t style, bool positioned) {
    DWORD out = (style & 0x08) ? (WS_POPUP | DS_CENTER) : (WS_CAPTION | DS_CENTER);
    if (!(style & WindowDescriptor::kFrameless)) out |= (style & 0x02) ? WS_THICKFRAME : DS_MODALFRAME;
    if (style & 0x10) out |= WS_SYSMENU;
    if (positioned) out &= ~static_cast<DWORD>(DS_CENTER);
    return out;
}

short toUnits(LONG pixels, int scale, WORD base) {
    return static_cast<short>(base ? pixels * scale / base : 0);
}

void appendTitle(std::vector<WORD>& out, const WindowDescriptor& d) {
    const char16_t* text = (d.flags & WindowDescriptor::kTitleGiven) ? d.title.data() : nullptr;
    std::size_t length = 0;
    if (text)
        while (length < d.title.size() && text[length]) ++length;
    if (length > kTitleMost) {
        length = kTitleMost;
        // A leading surrogate without its partner would show as a broken character.
        if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    }
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<WORD>(text[i]));
    out.push_back(0);
}

}  // namespace

std::vector<WORD> buildDialogTemplate(const WindowDescriptor& d, LONG baseUnits, POINT parentOrigin) {
    const bool positioned = (d.flags & WindowDescriptor::kPositionGiven) != 0;
    DLGTEMPLATE head{};
    head.style = templateStyle(d.style, positioned);
    const WORD baseX = LOWORD(baseUnits);
    const WORD baseY = HIWORD(baseUnits);
    head.cx = 100;
    head.cy = 100;
    if (d.flags & WindowDescriptor::kSizeGiven) {
        LONG width = d.rect.x1 - d.rect.x0;
        LONG height = d.rect.y1 - d.rect.y0;
        if (!(d.flags & WindowDescriptor::kClientSize)) {
            // A template holds the client size: take the dialog's frame off an outer size.
            RECT frame{0, 0, 0, 0};
            AdjustWindowRectEx(&frame, head.style, FALSE,
                               (head.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
            width = std::max<LONG>(0, width - (frame.right - frame.left));
            height = std::max<LONG>(0, height - (frame.bottom - frame.top));
        }
        head.cx = toUnits(width, 4, baseX);
        head.cy = toUnits(height, 8, baseY);
    }
    if (positioned) {
        LONG x = d.rect.x0;
        LONG y = d.rect.y0;
        if (d.flags & WindowDescriptor::kParentGiven) {
            x -= parentOrigin.x;
            y -= parentOrigin.y;
        }
        head.x = toUnits(x, 4, baseX);
        head.y = toUnits(y, 8, baseY);
    }
    std::vector<WORD> out(sizeof head / sizeof(WORD));
    std::memcpy(out.data(), &head, sizeof head);
    out.push_back(0);  // no menu
    out.push_back(0);  // the system dialog class
    appendTitle(out, d);
    return out;
}

namespace {

BOOL CALLBACK considerOwner(HWND hwnd, LPARAM param) {
    if (GetParent(hwnd)) return TRUE;
    *reinterpret_cast<HWND*>(param) = hwnd;
    return (GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP) ? TRUE : FALSE;
}

}  // namespace

HWND findDialogOwner(DWORD threadId, HWND fallback) {
    HWND owner = fallback;
    EnumThreadWindows(threadId, considerOwner, reinterpret_cast<LPARAM>(&owner));
    return owner;
}

}  // namespace HV::UIA::DETAIL
