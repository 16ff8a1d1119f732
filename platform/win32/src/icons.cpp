// LoadIconW, LoadCursorW, LoadImageW: system icons and cursors by their numbers, and icons and
// cursors from a module's group resources, the image picked by size as Windows picks it.
#include <win32/internal/icons.h>
#include <win32/internal/last_error.h>
#include <win32/libloaderapi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace hv::win32;
using icons::IconImage;

namespace {

// The one registry of icon and cursor handles: images maps each handle value to its image, shared
// maps (cursor, standard id, bits pointer) to the single handle given out for that key, and serial
// numbers new handles. Every function here reads or changes it only while holding lock.
struct IconTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, IconImage> images;
    std::map<std::tuple<bool, std::uintptr_t, const void*>, HANDLE> shared;  // (cursor, id, bits)
    std::uint32_t serial = 0;
};

// Allocated once and never deleted, so the table is never destroyed and stays usable for the whole
// run.
IconTable& table() {
    static auto* t = new IconTable;
    return *t;
}

// Handle values are this base plus the serial shifted left by two, so every handle is a multiple
// of four in a fixed band.
constexpr std::uintptr_t kHandleBase = 0x1C000000u;

// The caller must hold the table lock. The serial wraps at 22 bits and skips 0 and any value still
// in images, so a live handle is never given out twice; for example serial 0x3FFFFF wraps to 0,
// which is skipped, giving serial 1 and value kHandleBase + 4.
HANDLE addImageLocked(const IconImage& image) {
    auto& t = table();
    std::uintptr_t value;
    do {
        t.serial = (t.serial + 1) & 0x003FFFFFu;
        value = kHandleBase + (static_cast<std::uintptr_t>(t.serial) << 2);
    } while (t.serial == 0 || t.images.count(value));
    t.images[value] = image;
    return reinterpret_cast<HANDLE>(value);
}

// Shared images (system ones, LoadIconW and LoadCursorW, LR_SHARED) are made once and never freed.
HANDLE sharedImage(const IconImage& image) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    // Width and height are not in the key, so a second load of the same image at another size gets
    // the first handle and its first size.
    auto key = std::make_tuple(image.cursor, static_cast<std::uintptr_t>(image.standardId),
                               static_cast<const void*>(image.bits));
    auto it = t.shared.find(key);
    if (it != t.shared.end()) return it->second;
    return t.shared[key] = addImageLocked(image);
}

// Each call makes a new handle, which DestroyIcon or DestroyCursor later removes.
HANDLE ownImage(const IconImage& image) {
    std::lock_guard guard(table().lock);
    return addImageLocked(image);
}

bool isStandardIcon(UINT id) {
    // Only ids in this range are system icons; any other id loaded with no module fails.
    return id >= 32512 && id <= 32518;
}

bool isStandardCursor(UINT id) {
    // Two ranges of system cursors, the second leaving out 32647.
    return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651 && id != 32647);
}

std::optional<IconImage> standardImage(LPCWSTR name, bool cursor, int cx, int cy) {
    // Only integer ids qualify; a string name yields nullopt. The size is stored as given, and
    // loadImage has already replaced zeros with system metrics.
    if (!IS_INTRESOURCE(name)) return std::nullopt;
    const UINT id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    if (cursor ? !isStandardCursor(id) : !isStandardIcon(id)) return std::nullopt;
    IconImage image;
    image.cursor = cursor;
    image.standardId = id;
    image.width = cx;
    image.height = cy;
    return image;
}

std::uint16_t word(const unsigned char* p) {
    // Little-endian 16-bit read: bytes 0x20, 0x00 give 32.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// One entry of a group resource: its size, colour depth and the id of its RT_ICON/RT_CURSOR.
struct GroupEntry {
    int width, height, bitCount;
    WORD id;
};

// The group directory: reserved 0, type (1 icon, 2 cursor), count, then 14-byte entries. Icons
// give width and height in a byte each (0 meaning 256); cursors in a word each, with the height
// doubled for the mask.
bool readGroup(const unsigned char* data, DWORD size, bool cursor, std::vector<GroupEntry>* out) {
    // The six-byte header is checked before it is read; a group of the wrong kind (icon versus
    // cursor) is refused.
    if (size < 6 || word(data) != 0 || word(data + 2) != (cursor ? 2 : 1)) return false;
    const size_t count = word(data + 4);
    // The entries must fit: a count of 3 needs 6 + 3 * 14 = 48 bytes. A count of 0 is refused, so
    // bestEntry always gets at least one entry.
    if (count == 0 || 6 + count * 14 > size) return false;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* e = data + 6 + i * 14;
        GroupEntry entry;
        if (cursor) {
            entry.width = word(e);
            // A cursor entry stores 64 for a 32-pixel image, halved here to 32.
            entry.height = word(e + 2) / 2;
        } else {
            entry.width = e[0] ? e[0] : 256;
            entry.height = e[1] ? e[1] : 256;
        }
        entry.bitCount = word(e + 6);
        entry.id = word(e + 12);
        out->push_back(entry);
    }
    return true;
}

// The entry nearest the size asked for (0 x 0: the first entry's size), the deepest colours
// among equals.
const GroupEntry& bestEntry(const std::vector<GroupEntry>& entries, int cx, int cy) {
    // Ties in distance go to the deeper entry; ties in both keep the earlier one. Asking 24 x 24
    // from 16 x 16 and 32 x 32 at equal depth gives distance 16 for each, so 16 x 16 wins.
    if (cx <= 0) cx = entries.front().width;
    if (cy <= 0) cy = entries.front().height;
    const GroupEntry* best = &entries.front();
    auto distance = [&](const GroupEntry& e) { return std::abs(e.width - cx) + std::abs(e.height - cy); };
    for (const GroupEntry& e : entries) {
        const int d = distance(e);
        const int bestD = distance(*best);
        if (d < bestD || (d == bestD && e.bitCount > best->bitCount)) best = &e;
    }
    return *best;
}

bool resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type, const unsigned char** data, DWORD* size) {
    HRSRC found = FindResourceW(module, name, type);
    // Fails when the resource is absent or LockResource gives null; the pointer refers to the
    // module's resource data, not a copy.
    if (!found) return false;
    *data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    *size = SizeofResource(module, found);
    return *data != nullptr;
}

std::optional<IconImage> resourceImage(HINSTANCE instance, LPCWSTR name, bool cursor, int cx, int cy) {
    const unsigned char* group;
    DWORD groupSize;
    // Each stage sets its own last error: group missing, group malformed, or the chosen image
    // missing.
    if (!resourceBytes(instance, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, &group, &groupSize)) {
        setLastErrorInternal(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    std::vector<GroupEntry> entries;
    if (!readGroup(group, groupSize, cursor, &entries)) {
        setLastErrorInternal(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    const GroupEntry& entry = bestEntry(entries, cx, cy);
    const unsigned char* bits;
    DWORD size;
    if (!resourceBytes(instance, MAKEINTRESOURCEW(entry.id), cursor ? RT_CURSOR : RT_ICON, &bits, &size) ||
        (cursor && size < 4)) {
        setLastErrorInternal(ERROR_RESOURCE_DATA_NOT_FOUND);
        return std::nullopt;
    }
    IconImage image;
    image.cursor = cursor;
    image.width = entry.width;
    image.height = entry.height;
    if (cursor) {  // a cursor image starts with its hot spot
        image.hotspot = POINT{word(bits), word(bits + 2)};
        bits += 4;
        size -= 4;
    }
    image.bits = bits;
    image.size = size;
    return image;
}

int systemSize(bool cursor, bool vertical) {
    return GetSystemMetrics(cursor ? (vertical ? SM_CYCURSOR : SM_CXCURSOR)
                                   : (vertical ? SM_CYICON : SM_CXICON));
}

HANDLE loadImage(HINSTANCE instance, LPCWSTR name, bool cursor, int cx, int cy, UINT flags) {
    // Without LR_DEFAULTSIZE a zero size reaches bestEntry, which then takes the first entry's
    // size; system images always fall back to the system metrics.
    if (!cx && (flags & LR_DEFAULTSIZE)) cx = systemSize(cursor, false);
    if (!cy && (flags & LR_DEFAULTSIZE)) cy = systemSize(cursor, true);
    std::optional<IconImage> image;
    if (!instance) {
        image = standardImage(name, cursor, cx ? cx : systemSize(cursor, false),
                              cy ? cy : systemSize(cursor, true));
        if (!image) setLastErrorInternal(ERROR_RESOURCE_NAME_NOT_FOUND);
    } else {
        image = resourceImage(instance, name, cursor, cx, cy);
    }
    if (!image) return nullptr;
    // System images are always shared, whatever the flags, so they are never freed.
    return (flags & LR_SHARED) || image->standardId ? sharedImage(*image) : ownImage(*image);
}

BOOL destroyImage(HANDLE handle) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.images.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.images.end()) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A shared handle is reported destroyed but stays in images, so image() still finds it.
    for (const auto& [key, shared] : t.shared)
        if (shared == handle) return TRUE;  // shared images stay
    t.images.erase(it);
    return TRUE;
}

}  // namespace

namespace hv::win32::icons {

std::optional<IconImage> image(HANDLE iconOrCursor) {
    std::lock_guard guard(table().lock);
    // Returns a copy of the image; a destroyed or unknown handle gives nullopt.
    auto it = table().images.find(reinterpret_cast<std::uintptr_t>(iconOrCursor));
    if (it == table().images.end()) return std::nullopt;
    return it->second;
}

}  // namespace hv::win32::icons

extern "C" {

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    // LR_SHARED makes repeated loads of the same icon return one handle.
    return static_cast<HICON>(loadImage(instance, name, false, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HCURSOR>(loadImage(instance, name, true, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    // Only icons and cursors, by module resource or system number, are loaded.
    if ((type != IMAGE_ICON && type != IMAGE_CURSOR) || (flags & LR_LOADFROMFILE)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);  // bitmaps and files are not needed yet
        return nullptr;
    }
    return loadImage(instance, name, type == IMAGE_CURSOR, cx, cy, flags);
}

BOOL DestroyIcon(HICON icon) {
    // Icons and cursors share one table, so either destroy function accepts either kind of handle.
    return destroyImage(icon);
}

BOOL DestroyCursor(HCURSOR cursor) {
    return destroyImage(cursor);
}

}  // extern "C"
