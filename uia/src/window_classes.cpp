// The layer's four window classes, the creation of their Win32 windows, and the binding of each
// new Win32 window to the implementation that is creating it.
#include <uia/app_module.h>
#include <uia/drop_target_impl_win32.h>
#include <uia/events.h>
#include <uia/window_impl_win32.h>

#include <gp/string_table.h>

#include <algorithm>
#include <cstdio>

#include "library_parts.h"

namespace HV::UIA {

namespace {

constexpr int kClassNameUnits = 256;
char16_t gClassNames[kWindowClassKinds][kClassNameUnits];
// The implementation whose Win32 window is being created (at most one, UI thread only).
DETAIL::WindowImplWin32* gPending = nullptr;
// The instance each class was registered under: a host may clear the module's instance before the
// layer stops, and a class must be unregistered under the instance that registered it.
HINSTANCE gRegisteredInstance[kWindowClassKinds] = {};

int kindOrNormal(int kind) {
    return kind >= 0 && kind < kWindowClassKinds ? kind : 0;
}

}  // namespace

HINSTANCE moduleInstance() {
    AppModule* module = AppModule::instance();
    if (module && module->getInstance()) return module->getInstance();
    return GetModuleHandleW(nullptr);
}

namespace DETAIL {

void WindowImplWin32::className() {
    static const char* const prefixes[kWindowClassKinds] = {"HVNormalWindow", "HVFramelessWindow",
                                                            "HVChildWindow", "HVVSTChildWindow"};
    for (int kind = 0; kind < kWindowClassKinds; ++kind) {
        char narrow[kClassNameUnits];
        std::snprintf(narrow, sizeof narrow, "%s%p", prefixes[kind], static_cast<void*>(moduleInstance()));
        int i = 0;
        for (; narrow[i] && i < kClassNameUnits - 1; ++i)
            gClassNames[kind][i] = static_cast<char16_t>(narrow[i]);
        gClassNames[kind][i] = 0;
    }
}

const char16_t* WindowImplWin32::classNameOf(int kind) {
    return gClassNames[kindOrNormal(kind)];
}

void WindowImplWin32::create(const WindowDescriptor& d, int kind, DWORD style, DWORD extendedStyle,
                             HMENU menu) {
    if (gPending) return;
    if (d.style & WindowDescriptor::kLayered) {
        extendedStyle |= WS_EX_LAYERED;
        owner_->layered_ = owner_->transparent_ = true;
    }
    if (owner_->autoDelete_) autoDelete_ = true;
    if (d.flags & WindowDescriptor::kColourGiven) {
        const COLORREF colour = d.colour & 0x00FFFFFF;
        brush_ = CreateSolidBrush(colour ? colour : GetSysColor(COLOR_WINDOW));
    }
    WindowBase* parent = (d.flags & WindowDescriptor::kParentGiven) ? d.parent : nullptr;
    owner_->parent_ = parent;
    HWND parentHandle = parent ? parent->getWindowHandle() : nullptr;
    if (parentHandle && !IsWindow(parentHandle)) return;
    if (style & WS_CHILD) menu = nullptr;

    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
    if (d.flags & WindowDescriptor::kSizeGiven) {
        width = d.rect.x1 - d.rect.x0;
        height = d.rect.y1 - d.rect.y0;
        if (d.flags & WindowDescriptor::kClientSize) {
            RECT r{50, 50, 50 + width, 50 + height};
            if (extendedStyle & WS_EX_MDICHILD)
                AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
            else
                AdjustWindowRectEx(&r, style, menu != nullptr, extendedStyle);
            width = r.right - r.left;
            height = r.bottom - r.top;
        }
    }
    if (d.flags & WindowDescriptor::kPositionGiven) {
        x = d.rect.x0;
        y = d.rect.y0;
        if (d.flags & WindowDescriptor::kClientPosition) {
            RECT r{x, y, x + 50, y + 50};
            AdjustWindowRectEx(&r, style, FALSE, extendedStyle);
            x = r.left;
            y = r.top;
        }
        if (!(style & WS_CHILD)) {
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            // The position is in the terms getPosition answers in, workspace coordinates (from
            // the work area's corner); CreateWindowExW takes screen coordinates.
            if (!(extendedStyle & WS_EX_TOOLWINDOW)) {
                x += work.left;
                y += work.top;
            }
            x = std::max<int>(std::min<int>(x, work.right), work.left);
            y = std::max<int>(std::min<int>(y, work.bottom), work.top);
        }
    }
    const char16_t* name = u"";
    if (d.flags & WindowDescriptor::kTitleGiven) {
        title_ = d.title.data() ? d.title.data() : u"";
        name = title_.c_str();
    }
    previousProc_ = DefWindowProcW;
    gPending = this;
    HWND hwnd = CreateWindowExW(extendedStyle, classNameOf(kind), name, style, x, y, width, height,
                                parentHandle, menu, moduleInstance(), nullptr);
    if (hwnd && hwnd == hwnd_) {
        menu_ = menu;
        if (d.style & (WindowDescriptor::kToolbarMenuItem | WindowDescriptor::kZoomMenuItem)) {
            if (HMENU system = GetSystemMenu(hwnd, FALSE)) {
                AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
                if (d.style & WindowDescriptor::kToolbarMenuItem)
                    AppendMenuW(system, MF_STRING, Command::kShowToolbar,
                                GP::libStrings().get("Show &Toolbar").c_str());
                if (d.style & WindowDescriptor::kZoomMenuItem)
                    AppendMenuW(system, MF_STRING, Command::kZoomWindow,
                                GP::libStrings().get("&Zoom Window").c_str());
            }
        }
        if (d.style & WindowDescriptor::kAcceptsDrops) dropTarget_ = new DropTargetImplWin32(this);
    }
    if (gPending == this) gPending = nullptr;
}

LRESULT dispatchMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC fallback) {
    auto* impl = reinterpret_cast<WindowImplWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!impl) {
        if (!gPending) return fallback(hwnd, message, wParam, lParam);
        impl = gPending;
        gPending = nullptr;
        impl->attachWindow(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    }
    if (impl->getWindowHandle() != hwnd) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result;
    {
        WindowImpl::Nesting nesting(impl);
        result = impl->handleMessage(message, wParam, lParam);
        if (message == WM_NCDESTROY) impl->onNcDestroy();
    }
    impl->deleteIfDestroyed();
    return result;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return dispatchMessage(hwnd, message, wParam, lParam, DefWindowProcW);
}

LRESULT CALLBACK framelessWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The client area covers the whole window: no frame is computed and none is drawn.
    if (message == WM_NCCALCSIZE) return wParam ? (WVR_VALIDRECTS | WVR_REDRAW) : 0;
    if (message == WM_NCPAINT) return 0;
    return dispatchMessage(hwnd, message, wParam, lParam, DefWindowProcW);
}

}  // namespace DETAIL

bool registerWindowClass(int kind) {
    if (kind == 0) DETAIL::WindowImplWin32::className();
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = kind == 1 ? DETAIL::framelessWindowProc : DETAIL::windowProc;
    wc.hInstance = moduleInstance();
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = DETAIL::WindowImplWin32::classNameOf(kind);
    if (RegisterClassW(&wc) == 0) return false;
    gRegisteredInstance[kindOrNormal(kind)] = wc.hInstance;
    return true;
}

void unregisterWindowClass(int kind) {
    UnregisterClassW(DETAIL::WindowImplWin32::classNameOf(kind), gRegisteredInstance[kindOrNormal(kind)]);
    gRegisteredInstance[kindOrNormal(kind)] = nullptr;
}

}  // namespace HV::UIA
