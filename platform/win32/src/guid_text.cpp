// GUIDs as text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <win32/objbase.h>

#include <cstdio>
#include <cstdlib>

namespace {

int hexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool parseHex(const WCHAR* text, int digits, uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) {
        int d = hexValue(text[i]);
        if (d < 0) return false;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    *out = value;
    return true;
}

bool parseGuid(const WCHAR* text, GUID* guid) {
    // Exactly 38 characters: braces, 8-4-4-4-12 hex digits and the dashes between.
    for (int i = 0; i < 38; ++i) {
        if (!text[i]) return false;
    }
    if (text[38] != 0 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
        text[19] != u'-' || text[24] != u'-')
        return false;
    uint32_t data1, data2, data3, byte;
    if (!parseHex(text + 1, 8, &data1) || !parseHex(text + 10, 4, &data2) || !parseHex(text + 15, 4, &data3))
        return false;
    GUID result{data1, static_cast<WORD>(data2), static_cast<WORD>(data3), {}};
    const int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!parseHex(text + offsets[i], 2, &byte)) return false;
        result.Data4[i] = static_cast<BYTE>(byte);
    }
    *guid = result;
    return true;
}

void formatGuid(const GUID& guid, WCHAR* out) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    for (int i = 0; i < 39; ++i) out[i] = static_cast<WCHAR>(text[i]);
}

}  // namespace

extern "C" {

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text) {
        *clsid = CLSID_NULL;
        return S_OK;
    }
    if (!parseGuid(text, clsid)) {
        *clsid = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, LPGUID iid) {
    if (!iid) return E_INVALIDARG;
    if (!text) {
        *iid = GUID_NULL;
        return S_OK;
    }
    return parseGuid(text, iid) ? S_OK : E_INVALIDARG;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int length) {
    if (!text || length < 39) return 0;
    formatGuid(guid, text);
    return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(WCHAR)));
    if (!*text) return E_OUTOFMEMORY;
    formatGuid(clsid, *text);
    return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T size) {
    return std::malloc(size ? size : 1);
}

LPVOID CoTaskMemRealloc(LPVOID memory, SIZE_T size) {
    return std::realloc(memory, size ? size : 1);
}

void CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}
}
