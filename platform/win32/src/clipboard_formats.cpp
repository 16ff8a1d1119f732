// Registered clipboard formats: one id per name (without case), from 0xC000 up.
#include <win32/internal/last_error.h>
#include <win32/internal/name_case.h>
#include <win32/internal/text.h>
#include <win32/winuser.h>

#include <map>
#include <mutex>

using namespace hv::win32;

namespace {

constexpr UINT kFirstId = 0xC000;
constexpr UINT kLastId = 0xFFFF;

struct FormatTable {
    std::mutex lock;
    std::map<std::u16string, UINT> ids;  // by the upper-case name
};

FormatTable& formats() {
    static auto* table = new FormatTable;
    return *table;
}

}  // namespace

extern "C" {

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& table = formats();
    std::lock_guard guard(table.lock);
    std::u16string key = upcaseName(name);
    auto it = table.ids.find(key);
    if (it != table.ids.end()) return it->second;
    const UINT id = kFirstId + static_cast<UINT>(table.ids.size());
    if (id > kLastId) {
        setLastErrorInternal(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    table.ids.emplace(std::move(key), id);
    return id;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name) return RegisterClipboardFormatW(nullptr);
    return RegisterClipboardFormatW(toUtf16(name).c_str());
}

}  // extern "C"
