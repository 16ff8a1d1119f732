// FindFirstFileW and friends, with Windows' wildcard rules.
#include "file_object.h"

#include <win32/fileapi.h>
#include <win32/internal/last_error.h>
#include <win32/internal/name_case.h>
#include <win32/internal/path_mapping.h>
#include <win32/internal/text.h>
#include <win32/internal/wildcards.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hv::win32 {

// ---- Wildcards ---------------------------------------------------------------------------------

namespace {

enum class Token : char16_t { Literal, Star, DosStar, DosQm, DosDot };

struct PatternItem {
    Token token;
    char16_t unit;
};

// The file system's matching knows three DOS wildcards, and a find pattern is rewritten to them:
// '?' always, '*' before a '.', and '.' before '?', '*' or the end of the pattern.
std::vector<PatternItem> translate(std::u16string_view pattern) {
    if (pattern == u"*.*") pattern = u"*";
    std::vector<PatternItem> items;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t c = pattern[i];
        char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
        if (c == u'?' || c == u'>') {
            items.push_back({Token::DosQm, 0});
        } else if (c == u'*') {
            items.push_back({next == u'.' ? Token::DosStar : Token::Star, 0});
        } else if (c == u'<') {
            items.push_back({Token::DosStar, 0});
        } else if (c == u'"' || (c == u'.' && (next == u'?' || next == u'*' || next == 0))) {
            items.push_back({Token::DosDot, 0});
        } else {
            items.push_back({Token::Literal, upcaseUnit(c)});
        }
    }
    return items;
}

}  // namespace

bool matchesFindPattern(std::u16string_view name, std::u16string_view pattern) {
    std::vector<PatternItem> items = translate(pattern);
    const size_t n = name.size(), m = items.size();
    size_t lastDot = name.rfind(u'.');
    // can[i][j]: name from i matches the pattern from j; filled from the ends backwards.
    std::vector<std::vector<char>> can(n + 1, std::vector<char>(m + 1, 0));
    can[n][m] = 1;
    for (size_t j = m; j-- > 0;) {
        for (size_t i = n + 1; i-- > 0;) {
            bool atEnd = i == n;
            bool ok = false;
            switch (items[j].token) {
                case Token::Literal:
                    ok = !atEnd && upcaseUnit(name[i]) == items[j].unit && can[i + 1][j + 1];
                    break;
                case Token::Star:
                    for (size_t k = i; k <= n && !ok; ++k) ok = can[k][j + 1];
                    break;
                case Token::DosStar: {
                    // Any run that does not go past the name's last dot.
                    size_t limit = (lastDot != std::u16string_view::npos && lastDot >= i) ? lastDot : n;
                    for (size_t k = i; k <= limit && !ok; ++k) ok = can[k][j + 1];
                    break;
                }
                case Token::DosQm:
                    if (atEnd || name[i] == u'.') {
                        size_t after = j;
                        while (after < m && items[after].token == Token::DosQm) ++after;
                        ok = can[i][after];
                    } else {
                        ok = can[i + 1][j + 1];
                    }
                    break;
                case Token::DosDot:
                    ok = atEnd ? can[i][j + 1] : (name[i] == u'.' && can[i + 1][j + 1]);
                    break;
            }
            can[i][j] = ok;
        }
    }
    return can[0][0];
}

// ---- The search handle ---------------------------------------------------------------------------

namespace {

class FindObject : public KernelObject {
public:
    explicit FindObject(std::vector<WIN32_FIND_DATAW> entries) : entries_(std::move(entries)) {}
    const char* typeName() const override { return "Find"; }

    bool next(WIN32_FIND_DATAW* out) {
        std::lock_guard guard(lock_);
        if (index_ >= entries_.size()) return false;
        *out = entries_[index_++];
        return true;
    }

private:
    std::mutex lock_;
    std::vector<WIN32_FIND_DATAW> entries_;
    size_t index_ = 0;
};

HANDLE fail(DWORD error) {
    setLastErrorInternal(error);
    return INVALID_HANDLE_VALUE;
}

bool fillEntry(const std::u16string& name, const struct stat& st, bool resolved, WIN32_FIND_DATAW* data) {
    if (name.size() >= MAX_PATH) return false;
    std::memset(data, 0, sizeof *data);
    std::string narrow = toUtf8(name);
    data->dwFileAttributes = resolved ? fileAttributesOf(st, narrow, false) : FILE_ATTRIBUTE_REPARSE_POINT;
    if (resolved) fillTimesAndSize(st, data);
    std::memcpy(data->cFileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return true;
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !findData) return fail(ERROR_INVALID_PARAMETER);
    WindowsPath pattern;
    DWORD rc = normalizeWindowsPath(fileName, &pattern, kPathAllowWildcards);
    if (rc != ERROR_SUCCESS) return fail(rc);
    if (pattern.trailingSeparator || pattern.components.empty()) return fail(ERROR_FILE_NOT_FOUND);
    WindowsPath directory = pattern;
    std::u16string mask = directory.components.back();
    directory.components.pop_back();
    MappedPath mapped;
    rc = mapToLinux(directory, MapMode::Existing, &mapped);
    if (rc != ERROR_SUCCESS) return fail(rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc);
    DIR* dir = ::opendir(mapped.linux.c_str());
    if (!dir) return fail(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32ErrorFromErrno(errno));

    std::vector<std::u16string> names;
    while (struct dirent* e = ::readdir(dir)) {
        std::u16string name;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (windowsNameFromLinux(e->d_name, &name) && matchesFindPattern(name, mask))
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        int order = compareNamesNoCase(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    bool root = directory.components.empty();
    if (!root) {
        for (const char16_t* dots : {u"..", u"."}) {
            if (matchesFindPattern(dots, mask)) names.insert(names.begin(), dots);
        }
    }

    std::vector<WIN32_FIND_DATAW> entries;
    for (const auto& name : names) {
        WIN32_FIND_DATAW data;
        struct stat st;
        bool resolved;
        if (name == u"." || name == u"..") {
            WindowsPath target = directory;
            if (name == u"..") target.components.pop_back();
            MappedPath dots;
            resolved = mapToLinux(target, MapMode::Existing, &dots) == ERROR_SUCCESS &&
                       ::stat(dots.linux.c_str(), &st) == 0;
        } else {
            // Links are judged by where the mapping lets them lead.
            WindowsPath entry = directory;
            entry.components.push_back(name);
            MappedPath target;
            resolved = mapToLinux(entry, MapMode::Existing, &target) == ERROR_SUCCESS &&
                       ::stat(target.linux.c_str(), &st) == 0;
        }
        if (fillEntry(name, st, resolved, &data)) {
            if (name == u"." || name == u"..") data.dwFileAttributes &= ~FILE_ATTRIBUTE_HIDDEN;
            entries.push_back(data);
        }
    }
    if (entries.empty()) return fail(ERROR_FILE_NOT_FOUND);
    *findData = entries.front();
    auto object = std::make_shared<FindObject>(std::move(entries));
    WIN32_FIND_DATAW skipped;
    object->next(&skipped);
    HANDLE handle = insertHandle(object);
    if (!handle) return INVALID_HANDLE_VALUE;
    setLastErrorInternal(ERROR_SUCCESS);
    return handle;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) {
    auto object = lookupHandleAs<FindObject>(find);
    if (!object) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!findData) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!object->next(findData)) {
        setLastErrorInternal(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!lookupHandleAs<FindObject>(find)) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return removeHandle(find) ? TRUE : FALSE;
}
}
