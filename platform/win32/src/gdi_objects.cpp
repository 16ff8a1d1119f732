// GDI objects and device contexts: the handle tables, brushes, system colours, memory device
// contexts with the bitmap selected into them, 32-bit DIB sections and the clip box.
#include "gdi_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <array>
#include <map>

namespace hv::win32::gdi {
namespace {

struct Tables {
    std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> dcs;
    std::map<std::uintptr_t, std::unique_ptr<GdiObject>> objects;
    std::uintptr_t next = 0x10000;
    HGDIOBJ stockBitmap = nullptr;
    std::array<HGDIOBJ, COLOR_MENUBAR + 1> sysBrushes{};
};

Tables& tables() {
    static auto* t = new Tables;  // never destroyed: late calls at exit still find it
    return *t;
}

std::uintptr_t nextHandleLocked() {
    auto& t = tables();
    t.next += 4;
    return t.next;
}

HGDIOBJ addObjectLocked(std::unique_ptr<GdiObject> object) {
    auto key = nextHandleLocked();
    tables().objects[key] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(key);
}

// What a new memory device context holds: a 1 x 1 bitmap that draws nowhere useful.
HGDIOBJ stockBitmapLocked() {
    auto& t = tables();
    if (!t.stockBitmap) {
        auto bitmap = std::make_unique<GdiObject>();
        bitmap->kind = GdiObject::Kind::Bitmap;
        bitmap->stock = true;
        bitmap->width = bitmap->height = 1;
        bitmap->pixels.assign(1, 0);
        t.stockBitmap = addObjectLocked(std::move(bitmap));
    }
    return t.stockBitmap;
}

// The classic colours of Windows 10.
constexpr std::array<COLORREF, COLOR_MENUBAR + 1> kSysColours = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240),
};

HGDIOBJ sysBrushLocked(int index) {
    auto& slot = tables().sysBrushes[static_cast<size_t>(index)];
    if (!slot) {
        auto brush = std::make_unique<GdiObject>();
        brush->stock = true;
        brush->colour = kSysColours[static_cast<size_t>(index)];
        slot = addObjectLocked(std::move(brush));
    }
    return slot;
}

}  // namespace

std::mutex& gdiLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

DeviceContext* findDcLocked(HDC hdc) {
    auto& dcs = tables().dcs;
    auto it = dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
    return it == dcs.end() ? nullptr : it->second.get();
}

GdiObject* findObjectLocked(HGDIOBJ object) {
    auto& objects = tables().objects;
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(object));
    return it == objects.end() ? nullptr : it->second.get();
}

HDC addDcLocked(std::unique_ptr<DeviceContext> dc) {
    auto key = nextHandleLocked();
    tables().dcs[key] = std::move(dc);
    return reinterpret_cast<HDC>(key);
}

void removeDcLocked(HDC hdc) {
    auto* dc = findDcLocked(hdc);
    if (!dc) return;
    if (auto* bitmap = findObjectLocked(dc->bitmap)) bitmap->selectedInto = nullptr;
    tables().dcs.erase(reinterpret_cast<std::uintptr_t>(hdc));
}

DrawTarget DrawTarget::forDcLocked(const DeviceContext& dc) {
    DrawTarget t;
    if (dc.kind == DeviceContext::Kind::Window && dc.surface) {
        t.surfaceLock_ = std::unique_lock<std::mutex>(dc.surface->lock);
        t.pixels_ = dc.surface->pixels.data();
        t.width_ = dc.surface->width;
        t.height_ = dc.surface->height;
        t.opaque_ = true;
    } else if (dc.kind == DeviceContext::Kind::Memory) {
        auto* bitmap = findObjectLocked(dc.bitmap);
        if (bitmap && bitmap->kind == GdiObject::Kind::Bitmap) {
            t.pixels_ = bitmap->pixels.data();
            t.width_ = bitmap->width;
            t.height_ = bitmap->height;
            t.bottomUp_ = bitmap->bottomUp;
        }
    }
    if (!t.pixels_ || t.width_ <= 0 || t.height_ <= 0) {
        t.pixels_ = nullptr;
        return t;
    }
    const RECT all{0, 0, t.width_, t.height_};
    if (dc.clipped) {
        t.area_ = dc.clip;
        t.area_.intersect(all);
    } else {
        t.area_ = RectRegion(all);
    }
    return t;
}

}  // namespace hv::win32::gdi

using namespace hv::win32;
using namespace hv::win32::gdi;

extern "C" {

DWORD GetSysColor(int index) {
    if (index < 0 || index >= static_cast<int>(kSysColours.size())) return 0;
    return kSysColours[static_cast<size_t>(index)];
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= static_cast<int>(kSysColours.size())) return nullptr;
    GdiGuard guard(gdiLock());
    return static_cast<HBRUSH>(sysBrushLocked(index));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_unique<GdiObject>();
    brush->colour = colour & 0x00FFFFFF;
    GdiGuard guard(gdiLock());
    return static_cast<HBRUSH>(addObjectLocked(std::move(brush)));
}

HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_unique<DeviceContext>();
    dc->kind = DeviceContext::Kind::Memory;
    GdiGuard guard(gdiLock());
    dc->bitmap = stockBitmapLocked();
    return addDcLocked(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
    GdiGuard guard(gdiLock());
    auto* dc = findDcLocked(hdc);
    if (!dc || dc->kind != DeviceContext::Kind::Memory) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    removeDcLocked(hdc);
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    GdiGuard guard(gdiLock());
    auto* dc = findDcLocked(hdc);
    auto* selected = findObjectLocked(object);
    if (!dc || !selected) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (selected->kind == GdiObject::Kind::Brush) {
        HGDIOBJ old = dc->brush ? dc->brush : sysBrushLocked(COLOR_WINDOW);
        dc->brush = object;
        return old;
    }
    // A bitmap goes into one memory device context at a time.
    if (dc->kind != DeviceContext::Kind::Memory) return nullptr;
    if (selected->selectedInto && selected->selectedInto != hdc && !selected->stock) return nullptr;
    HGDIOBJ old = dc->bitmap;
    if (auto* previous = findObjectLocked(old)) previous->selectedInto = nullptr;
    dc->bitmap = object;
    if (!selected->stock) selected->selectedInto = hdc;
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiGuard guard(gdiLock());
    auto* found = findObjectLocked(object);
    if (!found) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (found->stock) return TRUE;
    if (found->selectedInto) return FALSE;  // still drawn into: the object stays
    tables().objects.erase(reinterpret_cast<std::uintptr_t>(object));
    return TRUE;
}

int GetClipBox(HDC hdc, LPRECT rect) {
    if (!rect) return RGN_ERROR;
    GdiGuard guard(gdiLock());
    auto* dc = findDcLocked(hdc);
    if (!dc) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return RGN_ERROR;
    }
    DrawTarget target = DrawTarget::forDcLocked(*dc);
    *rect = target.area().bounds();
    const size_t pieces = target.area().rects().size();
    return pieces == 0 ? NULLREGION : pieces == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const long long width = h.biWidth;
    const long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    // Only what the programs use: 32-bit pixels without compression, of a sane size.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 || h.biCompression != BI_RGB ||
        h.biPlanes != 1 || width <= 0 || height <= 0 || width * height > (1LL << 28)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_unique<GdiObject>();
    bitmap->kind = GdiObject::Kind::Bitmap;
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->bottomUp = h.biHeight > 0;
    bitmap->pixels.assign(static_cast<size_t>(width * height), 0);
    void* memory = bitmap->pixels.data();
    GdiGuard guard(gdiLock());
    HGDIOBJ handle = addObjectLocked(std::move(bitmap));
    if (bits) *bits = memory;
    return static_cast<HBITMAP>(handle);
}

BOOL GdiFlush() {
    return TRUE;  // drawing is never batched here
}

}  // extern "C"
