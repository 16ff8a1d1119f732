// GetFileVersionInfoW and VerQueryValue over a module's VS_VERSIONINFO resource.
//
// The block GetFileVersionInfoW fills is the resource, then (when the caller gave the room that
// GetFileVersionInfoSizeW asked for) a marker and an area where VerQueryValueA writes the narrow
// copy of a string at a place of its own, 3/2 of the string's offset in the resource: UTF-8 takes
// at most 3 bytes where UTF-16 takes 2, so copies of different strings never overlap.
#include <win32/internal/last_error.h>
#include <win32/internal/name_case.h>
#include <win32/internal/text.h>
#include <win32/libloaderapi.h>
#include <win32/winver.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kNarrowAreaMarker = 0x38414E48;  // "HNA8"

size_t align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

size_t narrowAreaSize(size_t resourceSize) {
    return resourceSize * 3 / 2 + 16;
}

WORD word(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// One node of a version resource, its fields checked against the node's and the block's bounds.
struct Node {
    size_t offset = 0, end = 0;
    WORD valueLength = 0;
    bool text = false;
    std::u16string key;
    size_t value = 0, valueBytes = 0, children = 0;
};

bool readNode(const BYTE* block, size_t limit, size_t offset, Node* node) {
    if (offset + 6 > limit) return false;
    WORD length = word(block + offset);
    if (length < 6 || offset + length > limit) return false;
    node->offset = offset;
    node->end = offset + length;
    node->valueLength = word(block + offset + 2);
    node->text = word(block + offset + 4) == 1;
    node->key.clear();
    size_t at = offset + 6;
    while (true) {
        if (at + 2 > node->end) return false;
        WORD unit = word(block + at);
        at += 2;
        if (unit == 0) break;
        node->key.push_back(static_cast<char16_t>(unit));
    }
    node->value = align4(at);
    node->valueBytes = node->text ? size_t{node->valueLength} * 2 : node->valueLength;
    if (node->value > node->end) node->value = node->end;
    if (node->valueBytes > node->end - node->value) return false;
    node->children = align4(node->value + node->valueBytes);
    return true;
}

// Follows a sub-block path ("\StringFileInfo\040904b0\ProductName") from the root node.
bool findNode(const BYTE* block, std::u16string_view path, Node* found) {
    size_t limit = word(block);
    Node node;
    if (!readNode(block, limit, 0, &node)) return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        bool matched = false;
        for (size_t child = node.children; child < node.end;) {
            Node candidate;
            if (!readNode(block, node.end, child, &candidate)) return false;
            if (hv::win32::namesEqualNoCase(candidate.key, name)) {
                node = candidate;
                matched = true;
                break;
            }
            child = align4(candidate.end);
        }
        if (!matched) return false;
    }
    *found = node;
    return true;
}

// The version resource of a module file, loaded as data.
bool loadVersionResource(LPCWSTR fileName, std::vector<BYTE>* bytes) {
    if (!fileName) {
        hv::win32::setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A module already loaded (the program itself cannot be loaded a second time) is read in place.
    HMODULE module = GetModuleHandleW(fileName);
    bool loadedHere = !module;
    if (loadedHere) module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        hv::win32::setLastErrorInternal(ERROR_FILE_NOT_FOUND);
        return false;
    }
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    bool ok = false;
    if (resource) {
        DWORD size = SizeofResource(module, resource);
        const void* data = LockResource(LoadResource(module, resource));
        if (data && size >= 6 && word(static_cast<const BYTE*>(data)) <= size) {
            auto* p = static_cast<const BYTE*>(data);
            bytes->assign(p, p + word(p));
            ok = true;
        }
    }
    if (loadedHere) FreeLibrary(module);
    if (!ok) hv::win32::setLastErrorInternal(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return ok;
}

}  // namespace

extern "C" {

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    std::vector<BYTE> bytes;
    if (!loadVersionResource(fileName, &bytes)) return 0;
    return static_cast<DWORD>(align4(bytes.size()) + 8 + narrowAreaSize(bytes.size()));
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!data) {
        hv::win32::setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> bytes;
    if (!loadVersionResource(fileName, &bytes)) return FALSE;
    auto* out = static_cast<BYTE*>(data);
    std::memcpy(out, bytes.data(), std::min<size_t>(bytes.size(), length));
    if (length < bytes.size()) {
        // Windows cuts the block to the buffer; the root's length then no longer fits it.
        if (length >= 2) out[0] = out[1] = 0;
        return TRUE;
    }
    size_t marker = align4(bytes.size());
    if (length >= marker + 8 + narrowAreaSize(bytes.size())) {
        DWORD values[2] = {kNarrowAreaMarker, static_cast<DWORD>(narrowAreaSize(bytes.size()))};
        std::memcpy(out + marker, values, 8);
    }
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    if (!block || !subBlock || !buffer || !length) return FALSE;
    auto* bytes = static_cast<const BYTE*>(block);
    Node node;
    if (!findNode(bytes, subBlock, &node)) return FALSE;
    *buffer = const_cast<BYTE*>(bytes + node.value);
    *length = node.valueLength;
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    if (!block || !subBlock || !buffer || !length) return FALSE;
    auto* bytes = static_cast<BYTE*>(const_cast<void*>(block));
    Node node;
    if (!findNode(bytes, hv::win32::toUtf16(subBlock), &node)) return FALSE;
    if (!node.text || node.valueLength == 0) {
        *buffer = bytes + node.value;
        *length = node.valueLength;
        return TRUE;
    }
    size_t marker = align4(word(bytes));
    DWORD values[2];
    std::memcpy(values, bytes + marker, 8);
    if (values[0] != kNarrowAreaMarker) return FALSE;  // a block without room for narrow copies
    std::u16string wide(node.valueLength, u'\0');
    std::memcpy(wide.data(), bytes + node.value, node.valueBytes);
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    std::string narrow = hv::win32::toUtf8(wide);
    size_t place = node.value * 3 / 2;
    if (place + narrow.size() + 1 > values[1]) return FALSE;
    char* copy = reinterpret_cast<char*>(bytes + marker + 8 + place);
    std::memcpy(copy, narrow.c_str(), narrow.size() + 1);
    *buffer = copy;
    *length = static_cast<UINT>(narrow.size() + 1);
    return TRUE;
}
}
