// Window classes: registered per process, keyed by name (without case) and module instance;
// CS_GLOBALCLASS classes and the system classes are found for any instance.
#include "window_extra_bytes.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>
#include <win32/winuser_dialog.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace hv::win32::user {
namespace {

constexpr int kMaxExtraBytes = 40000;
constexpr size_t kMaxClassName = 256;

struct ClassTable {
    std::vector<std::shared_ptr<WindowClass>> classes;  // application classes
    std::vector<std::shared_ptr<WindowClass>> system;
    std::map<std::u16string, ATOM> atoms;  // upper-cased name -> atom
    std::map<ATOM, std::u16string> names;
    ATOM nextAtom = 0xC000;
    bool systemReady = false;
};

ClassTable& table() {
    static auto* t = new ClassTable;
    return *t;
}

std::u16string upper(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) {
        if (c >= u'a' && c <= u'z') c = c - u'a' + u'A';
    }
    return out;
}

LRESULT staticControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void ensureSystemClassesLocked() {
    auto& t = table();
    if (t.systemReady) return;
    t.systemReady = true;
    registerSystemClassLocked(u"Static", 0x0082, staticControlProc, CS_DBLCLKS | CS_PARENTDC, 0);
    registerSystemClassLocked(u"#32770", 0x8002, DefDlgProcW, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA);
}

// The name a class argument stands for: the text, or the name of an atom; empty when unknown.
std::u16string classNameOf(LPCWSTR className) {
    if (!className) return {};
    if (IS_INTRESOURCE(className)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className));
        auto& names = table().names;
        auto it = names.find(atom);
        return it == names.end() ? std::u16string() : it->second;
    }
    return std::u16string(className);
}

ATOM atomForLocked(const std::u16string& name) {
    auto& t = table();
    auto key = upper(name);
    auto it = t.atoms.find(key);
    if (it != t.atoms.end()) return it->second;
    ATOM atom = t.nextAtom++;
    t.atoms[key] = atom;
    t.names[atom] = name;
    return atom;
}

std::shared_ptr<WindowClass> findApplicationClassLocked(const std::u16string& name, HINSTANCE instance,
                                                        bool allowGlobal) {
    for (auto& cls : table().classes) {
        if (!equalNoCase(cls->name, name)) continue;
        if (cls->instance == instance) return cls;
    }
    if (!allowGlobal) return nullptr;
    for (auto& cls : table().classes) {
        if (equalNoCase(cls->name, name) && (cls->style & CS_GLOBALCLASS)) return cls;
    }
    return nullptr;
}

void fillClassInfo(const WindowClass& cls, LPCWSTR requestedName, WNDCLASSEXW* out) {
    out->cbSize = sizeof(WNDCLASSEXW);
    out->style = cls.style;
    out->lpfnWndProc = cls.proc;
    out->cbClsExtra = cls.clsExtraBytes;
    out->cbWndExtra = cls.wndExtraBytes;
    out->hInstance = cls.instance;
    out->hIcon = cls.icon;
    out->hCursor = cls.cursor;
    out->hbrBackground = cls.background;
    out->lpszMenuName = cls.menuName;
    out->lpszClassName = requestedName;
    out->hIconSm = cls.iconSmall;
}

ATOM registerClass(const WNDCLASSEXW& wc) {
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpszClassName[0] ||
        std::char_traits<char16_t>::length(wc.lpszClassName) >= kMaxClassName || wc.cbClsExtra < 0 ||
        wc.cbWndExtra < 0 || wc.cbClsExtra > kMaxExtraBytes || wc.cbWndExtra > kMaxExtraBytes) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard guard(stateLock());
    ensureSystemClassesLocked();
    std::u16string name(wc.lpszClassName);
    if (findApplicationClassLocked(name, wc.hInstance, false)) {
        setLastErrorInternal(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = name;
    cls->atom = atomForLocked(name);
    cls->style = wc.style;
    cls->proc = wc.lpfnWndProc;
    cls->clsExtraBytes = wc.cbClsExtra;
    cls->wndExtraBytes = wc.cbWndExtra;
    cls->instance = wc.hInstance;
    cls->icon = wc.hIcon;
    cls->iconSmall = wc.hIconSm;
    cls->cursor = wc.hCursor;
    cls->background = wc.hbrBackground;
    if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) {
        cls->menuNameText = wc.lpszMenuName;
        cls->menuName = cls->menuNameText.c_str();
    } else {
        cls->menuName = wc.lpszMenuName;
    }
    cls->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
    table().classes.push_back(cls);
    return cls->atom;
}

std::shared_ptr<WindowClass> classOfWindow(HWND hwnd) {
    auto window = windowOrError(hwnd);
    return window ? window->cls : nullptr;
}

}  // namespace

std::shared_ptr<WindowClass> registerSystemClassLocked(std::u16string name, ATOM atom, WNDPROC proc,
                                                       UINT style, int wndExtraBytes) {
    auto& t = table();
    auto cls = std::make_shared<WindowClass>();
    cls->name = std::move(name);
    cls->atom = atom;
    cls->proc = proc;
    cls->style = style;
    cls->wndExtraBytes = wndExtraBytes;
    cls->system = true;
    t.atoms[upper(cls->name)] = atom;
    t.names[atom] = cls->name;
    t.system.push_back(cls);
    return cls;
}

std::u16string classNameForArgumentLocked(LPCWSTR className) {
    ensureSystemClassesLocked();
    return classNameOf(className);
}

std::shared_ptr<WindowClass> findClassLocked(LPCWSTR className, HINSTANCE instance) {
    ensureSystemClassesLocked();
    std::u16string name = classNameOf(className);
    if (name.empty()) return nullptr;
    if (auto cls = findApplicationClassLocked(name, instance, true)) return cls;
    for (auto& cls : table().system) {
        if (equalNoCase(cls->name, name)) return cls;
    }
    return nullptr;
}

}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

ATOM RegisterClassW(const WNDCLASSW* wndClass) {
    if (!wndClass) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof ex;
    ex.style = wndClass->style;
    ex.lpfnWndProc = wndClass->lpfnWndProc;
    ex.cbClsExtra = wndClass->cbClsExtra;
    ex.cbWndExtra = wndClass->cbWndExtra;
    ex.hInstance = wndClass->hInstance;
    ex.hIcon = wndClass->hIcon;
    ex.hCursor = wndClass->hCursor;
    ex.hbrBackground = wndClass->hbrBackground;
    ex.lpszMenuName = wndClass->lpszMenuName;
    ex.lpszClassName = wndClass->lpszClassName;
    return registerClass(ex);
}

ATOM RegisterClassExW(const WNDCLASSEXW* wndClass) {
    if (!wndClass || wndClass->cbSize != sizeof(WNDCLASSEXW)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(*wndClass);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    Guard guard(stateLock());
    ensureSystemClassesLocked();
    std::u16string name = classNameOf(className);
    auto& classes = table().classes;
    auto it = std::find_if(classes.begin(), classes.end(), [&](auto& cls) {
        return equalNoCase(cls->name, name) && cls->instance == instance;
    });
    if (it == classes.end()) {
        it = std::find_if(classes.begin(), classes.end(), [&](auto& cls) {
            return equalNoCase(cls->name, name) && (cls->style & CS_GLOBALCLASS);
        });
    }
    if (name.empty() || it == classes.end()) {
        setLastErrorInternal(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if ((*it)->windowCount > 0) {
        setLastErrorInternal(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    classes.erase(it);
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW wndClass) {
    if (!wndClass) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Guard guard(stateLock());
    auto cls = findClassLocked(className, instance);
    if (!cls) {
        setLastErrorInternal(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    fillClassInfo(*cls, className, wndClass);
    return cls->atom;  // Windows answers the class atom
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW wndClass) {
    if (!wndClass) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WNDCLASSEXW ex{};
    BOOL atom = GetClassInfoExW(instance, className, &ex);
    if (!atom) return FALSE;
    wndClass->style = ex.style;
    wndClass->lpfnWndProc = ex.lpfnWndProc;
    wndClass->cbClsExtra = ex.cbClsExtra;
    wndClass->cbWndExtra = ex.cbWndExtra;
    wndClass->hInstance = ex.hInstance;
    wndClass->hIcon = ex.hIcon;
    wndClass->hCursor = ex.hCursor;
    wndClass->hbrBackground = ex.hbrBackground;
    wndClass->lpszMenuName = ex.lpszMenuName;
    wndClass->lpszClassName = ex.lpszClassName;
    return atom;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    Guard guard(stateLock());
    auto cls = classOfWindow(hwnd);
    if (!cls) return 0;
    if (index >= 0) return readExtraBytes<ULONG_PTR>(cls->extra, index);
    switch (index) {
        case GCLP_MENUNAME:
            return reinterpret_cast<ULONG_PTR>(cls->menuName);
        case GCLP_HBRBACKGROUND:
            return reinterpret_cast<ULONG_PTR>(cls->background);
        case GCLP_HCURSOR:
            return reinterpret_cast<ULONG_PTR>(cls->cursor);
        case GCLP_HICON:
            return reinterpret_cast<ULONG_PTR>(cls->icon);
        case GCLP_HICONSM:
            return reinterpret_cast<ULONG_PTR>(cls->iconSmall);
        case GCLP_HMODULE:
            return reinterpret_cast<ULONG_PTR>(cls->instance);
        case GCL_CBWNDEXTRA:
            return static_cast<ULONG_PTR>(cls->wndExtraBytes);
        case GCL_CBCLSEXTRA:
            return static_cast<ULONG_PTR>(cls->clsExtraBytes);
        case GCLP_WNDPROC:
            return reinterpret_cast<ULONG_PTR>(cls->proc);
        case GCL_STYLE:
            return cls->style;
        case GCW_ATOM:
            return cls->atom;
        default:
            setLastErrorInternal(ERROR_INVALID_INDEX);
            return 0;
    }
}

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR newValue) {
    Guard guard(stateLock());
    auto cls = classOfWindow(hwnd);
    if (!cls) return 0;
    auto swap = [&](auto& field) {
        auto old = reinterpret_cast<ULONG_PTR>(field);
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(newValue);
        return old;
    };
    if (index >= 0) return exchangeExtraBytes<ULONG_PTR>(cls->extra, index, static_cast<ULONG_PTR>(newValue));
    if (cls->system && index != GCLP_HBRBACKGROUND && index != GCLP_HCURSOR && index != GCLP_HICON &&
        index != GCLP_HICONSM) {
        setLastErrorInternal(ERROR_ACCESS_DENIED);
        return 0;
    }
    switch (index) {
        case GCLP_HBRBACKGROUND:
            return swap(cls->background);
        case GCLP_HCURSOR:
            return swap(cls->cursor);
        case GCLP_HICON:
            return swap(cls->icon);
        case GCLP_HICONSM:
            return swap(cls->iconSmall);
        case GCLP_WNDPROC:
            return swap(cls->proc);
        case GCL_STYLE: {
            ULONG_PTR old = cls->style;
            cls->style = static_cast<UINT>(newValue);
            return old;
        }
        default:
            setLastErrorInternal(ERROR_INVALID_INDEX);
            return 0;
    }
}

DWORD GetClassLongW(HWND hwnd, int index) {
    if (index >= 0) {
        Guard guard(stateLock());
        auto cls = classOfWindow(hwnd);
        return cls ? readExtraBytes<DWORD>(cls->extra, index) : 0;
    }
    return static_cast<DWORD>(GetClassLongPtrW(hwnd, index));
}

DWORD SetClassLongW(HWND hwnd, int index, LONG newValue) {
    if (index >= 0) {
        Guard guard(stateLock());
        auto cls = classOfWindow(hwnd);
        return cls ? exchangeExtraBytes<DWORD>(cls->extra, index, static_cast<DWORD>(newValue)) : 0;
    }
    return static_cast<DWORD>(SetClassLongPtrW(hwnd, index, newValue));
}

}  // extern "C"
