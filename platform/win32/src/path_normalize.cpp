// Windows path text to an absolute, normal path, with GetFullPathNameW's rules.
#include <win32/internal/path_mapping.h>
#include <win32/winerror.h>

#include <win32/internal/name_case.h>

#include <unistd.h>
#include <cerrno>

namespace hv::win32 {
namespace {

bool isSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}
bool isLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
char16_t upperLetter(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 name devices in every folder, also with an extension.
bool isDeviceName(std::u16string_view name) {
    size_t dot = name.find(u'.');
    std::u16string_view base = name.substr(0, dot);
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    std::u16string upper = upcaseName(base);
    if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL" || upper == u"CONIN$" ||
        upper == u"CONOUT$")
        return true;
    return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
           upper[3] >= u'0' && upper[3] <= u'9';
}

bool isWildcard(char16_t c) {
    return c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'"';
}

DWORD checkName(std::u16string_view name, bool wildcardsAllowed) {
    for (char16_t c : name) {
        if (c < 0x20 || c == u'|' || c == u':' || c == u'/' || c == u'\\') return ERROR_INVALID_NAME;
        if (isWildcard(c) && !wildcardsAllowed) return ERROR_INVALID_NAME;
    }
    if (isDeviceName(name)) return ERROR_INVALID_NAME;
    return ERROR_SUCCESS;
}

// The current directory in Windows form.
WindowsPath currentDirectory() {
    std::string cwd;
    cwd.resize(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) return WindowsPath{u'Z', {}, false};
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    std::u16string text = windowsPathFromLinux(cwd);
    WindowsPath path;
    path.drive = text[0];
    size_t start = 3;
    while (start < text.size()) {
        size_t end = text.find(u'\\', start);
        if (end == std::u16string::npos) end = text.size();
        if (end > start) path.components.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return path;
}

}  // namespace

std::u16string WindowsPath::text() const {
    std::u16string out;
    out.push_back(drive);
    out += u":\\";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i) out.push_back(u'\\');
        out += components[i];
    }
    return out;
}

bool isVolumeDevicePath(std::u16string_view path, char16_t* drive) {
    if (path.size() != 6 || path[0] != u'\\' || path[1] != u'\\' || (path[2] != u'.' && path[2] != u'?') ||
        path[3] != u'\\' || !isLetter(path[4]) || path[5] != u':')
        return false;
    if (drive) *drive = upperLetter(path[4]);
    return true;
}

DWORD normalizeWindowsPath(std::u16string_view path, WindowsPath* out, unsigned flags) {
    *out = WindowsPath{};
    if (path.empty()) return ERROR_PATH_NOT_FOUND;

    // "\\?\" paths are taken as they are: only '\' separates, and dots and spaces stay.
    bool verbatim = false;
    if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
        (path[2] == u'?' || path[2] == u'.') && isSeparator(path[3])) {
        verbatim = path[2] == u'?' && path[0] == u'\\' && path[1] == u'\\' && path[3] == u'\\';
        path.remove_prefix(4);
        bool drivePath = path.size() >= 2 && isLetter(path[0]) && path[1] == u':' &&
                         (path.size() == 2 || isSeparator(path[2]));
        if (!drivePath) {
            if (path.size() >= 4 && upcaseName(path.substr(0, 3)) == u"UNC" && isSeparator(path[3]))
                return ERROR_BAD_NETPATH;
            return ERROR_PATH_NOT_FOUND;
        }
    } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        return ERROR_BAD_NETPATH;
    }

    auto separator = [&](char16_t c) { return verbatim ? c == u'\\' : isSeparator(c); };
    std::u16string_view rest;
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == u':') {
        char16_t drive = upperLetter(path[0]);
        rest = path.substr(2);
        if (!rest.empty() && separator(rest[0])) {
            out->drive = drive;
        } else {
            // "C:name" is relative to the current directory when that is on C:, else to C:'s root.
            WindowsPath cwd = currentDirectory();
            if (cwd.drive == drive) *out = cwd;
            out->drive = drive;
        }
    } else if (separator(path[0])) {
        out->drive = currentDirectory().drive;
        rest = path;
    } else {
        *out = currentDirectory();
        rest = path;
    }

    std::vector<std::u16string_view> names;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !separator(rest[end])) ++end;
        names.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    out->trailingSeparator = !rest.empty() && separator(rest.back());
    for (size_t i = 0; i < names.size(); ++i) {
        std::u16string_view name = names[i];
        bool last = i + 1 == names.size();
        if (name.empty() || name == u".") continue;
        if (name == u"..") {
            if (!out->components.empty()) out->components.pop_back();
            continue;
        }
        std::u16string kept(name);
        bool pattern = last && (flags & kPathAllowWildcards);
        if (!verbatim && !pattern) {
            if (last) {
                while (!kept.empty() && (kept.back() == u'.' || kept.back() == u' ')) kept.pop_back();
            } else if (kept.size() >= 2 && kept.back() == u'.' && kept[kept.size() - 2] != u'.') {
                kept.pop_back();
            }
            if (kept.empty()) continue;
        }
        DWORD rc = checkName(kept, pattern);
        if (rc != ERROR_SUCCESS) return rc;
        out->components.push_back(std::move(kept));
    }
    return ERROR_SUCCESS;
}

}  // namespace hv::win32
