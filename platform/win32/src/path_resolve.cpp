// Windows paths to Linux paths and back: lookup without case, links kept inside their drive.
#include <win32/internal/drives.h>
#include <win32/internal/name_case.h>
#include <win32/internal/path_mapping.h>
#include <win32/winerror.h>

#include <win32/internal/text.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <deque>

namespace hv::win32 {
namespace {

constexpr int kMaxLinks = 40;

std::string joinPath(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parentOf(const std::string& path, const std::string& root) {
    if (path == root) return path;
    size_t slash = path.rfind('/');
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    return parent.size() < root.size() ? root : parent;
}

bool isInside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// Finds the entry of dir that the Windows name means: the exact name, else the first (by the
// order of their upper-case forms) that equals it without case.
bool findEntry(const std::string& dir, std::u16string_view name, std::string* entry) {
    std::string exact;
    if (!utf16ToUtf8(name, &exact, true)) return false;
    struct stat st;
    if (::lstat(joinPath(dir, exact).c_str(), &st) == 0) {
        *entry = exact;
        return true;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    std::u16string best;
    while (struct dirent* e = ::readdir(d)) {
        std::u16string wide;
        if (!utf8ToUtf16(e->d_name, &wide, true) || !namesEqualNoCase(wide, name)) continue;
        if (!found || wide < best) {
            best = wide;
            *entry = e->d_name;
            found = true;
        }
    }
    ::closedir(d);
    return found;
}

std::vector<std::u16string> splitLinkTarget(const std::string& target) {
    std::vector<std::u16string> names;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        if (end > start) names.push_back(toUtf16(target.substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

}  // namespace

DWORD mapToLinux(const WindowsPath& path, MapMode mode, MappedPath* out) {
    DriveInfo drive;
    if (!findDrive(path.drive, &drive)) return ERROR_PATH_NOT_FOUND;
    const std::string& root = drive.root;
    std::string resolved = root;
    std::deque<std::u16string> pending(path.components.begin(), path.components.end());
    int links = 0;
    out->exists = true;
    while (!pending.empty()) {
        std::u16string name = std::move(pending.front());
        pending.pop_front();
        bool last = pending.empty();
        if (name.empty() || name == u".") continue;
        if (name == u"..") {
            resolved = parentOf(resolved, root);
            continue;
        }
        std::string entry;
        if (!findEntry(resolved, name, &entry)) {
            std::string spelled;
            if (!utf16ToUtf8(name, &spelled, true)) return ERROR_INVALID_NAME;
            if (!last) return ERROR_PATH_NOT_FOUND;
            if (mode != MapMode::Create) return ERROR_FILE_NOT_FOUND;
            out->linux = joinPath(resolved, spelled);
            out->exists = false;
            return ERROR_SUCCESS;
        }
        std::string next = joinPath(resolved, entry);
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) return last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        if (S_ISLNK(st.st_mode) && !(last && mode == MapMode::ExistingLink)) {
            if (++links > kMaxLinks) return ERROR_CANT_RESOLVE_FILENAME;
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<size_t>(n) >= target.size()) return ERROR_CANT_RESOLVE_FILENAME;
            target.resize(static_cast<size_t>(n));
            if (target[0] == '/') {
                // An absolute link is followed only while it stays on this drive.
                if (!isInside(target, root)) return ERROR_ACCESS_DENIED;
                target = target.substr(root == "/" ? 0 : root.size());
                resolved = root;
            }
            auto names = splitLinkTarget(target);
            pending.insert(pending.begin(), names.begin(), names.end());
            continue;
        }
        if (!last && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
        resolved = std::move(next);
    }
    out->linux = resolved;
    return ERROR_SUCCESS;
}

DWORD mapWindowsPath(std::u16string_view path, MapMode mode, MappedPath* out) {
    WindowsPath normal;
    DWORD rc = normalizeWindowsPath(path, &normal);
    if (rc != ERROR_SUCCESS) return rc;
    return mapToLinux(normal, mode, out);
}

std::u16string windowsPathFromLinux(std::string_view linuxPath) {
    std::string path(linuxPath);
    char16_t letter = u'Z';
    std::string rest = path;
    size_t best = 0;
    for (const auto& drive : currentDrives()) {
        if (drive.root == "/" || drive.root.size() <= best) continue;
        if (isInside(path, drive.root)) {
            letter = drive.letter;
            rest = path.substr(drive.root.size());
            best = drive.root.size();
        }
    }
    std::u16string out;
    out.push_back(letter);
    out += u":";
    std::u16string wide = toUtf16(rest);
    for (auto& c : wide) {
        if (c == u'/') c = u'\\';
    }
    if (wide.empty() || wide[0] != u'\\') out.push_back(u'\\');
    out += wide;
    return out;
}

bool windowsNameFromLinux(std::string_view name, std::u16string* out) {
    if (!utf8ToUtf16(name, out, true) || out->empty()) return false;
    for (char16_t c : *out) {
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
            return false;
    }
    return true;
}

}  // namespace hv::win32
