#include <win32/fileapi.h>
#include <win32/internal/drives.h>
#include <win32/internal/hv_root.h>

#include <win32/internal/text.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace hv::win32 {
namespace {

std::mutex drivesLock;

std::map<char16_t, DriveInfo>& simulatedDrives() {
    static auto* drives = new std::map<char16_t, DriveInfo>;
    return *drives;
}

void makeDirs(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') ::mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

std::string realFolder(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Drive C: with the folders every Windows machine has, made the first time the drive is used.
std::string driveC() {
    static std::string madeFor;
    static std::string root;
    const std::string& hv = hvRoot();
    std::lock_guard guard(drivesLock);
    if (madeFor != hv) {
        std::string base = hv + "/drive_c";
        std::string user = toUtf8(userName());
        for (const char* folder :
             {"/Program Files/Common Files", "/ProgramData", "/Users/Public/Documents", "/Windows/System32"})
            makeDirs(base + folder);
        for (const char* folder : {"/Documents", "/Music", "/Pictures", "/AppData/Roaming", "/AppData/Local"})
            makeDirs(base + "/Users/" + user + folder);
        root = realFolder(base);
        madeFor = hv;
    }
    return root;
}

}  // namespace

std::u16string userName() {
    std::string name;
    if (const char* user = std::getenv("USER"); user && *user) {
        name = user;
    } else if (struct passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) {
        name = pw->pw_name;
    }
    std::u16string wide = toUtf16(name);
    for (auto& c : wide) {
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
    }
    if (wide.empty() || wide == u"." || wide == u"..") wide = u"user";
    return wide;
}

std::vector<DriveInfo> currentDrives() {
    std::vector<DriveInfo> drives;
    drives.push_back(DriveInfo{u'C', DRIVE_FIXED, driveC(), true});
    std::lock_guard guard(drivesLock);
    for (const auto& [letter, info] : simulatedDrives()) {
        if (letter != u'C' && letter != u'Z') drives.push_back(info);
    }
    drives.push_back(DriveInfo{u'Z', DRIVE_FIXED, "/", true});
    std::sort(drives.begin(), drives.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
    return drives;
}

bool findDrive(char16_t letter, DriveInfo* out) {
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    if (letter == u'C') {
        *out = DriveInfo{u'C', DRIVE_FIXED, driveC(), true};
        return true;
    }
    if (letter == u'Z') {
        *out = DriveInfo{u'Z', DRIVE_FIXED, "/", true};
        return true;
    }
    std::lock_guard guard(drivesLock);
    auto it = simulatedDrives().find(letter);
    if (it == simulatedDrives().end()) return false;
    *out = it->second;
    return true;
}

void addSimulatedDrive(char16_t letter, UINT type, const std::string& root, bool hasMedium) {
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    makeDirs(root);
    std::lock_guard guard(drivesLock);
    simulatedDrives()[letter] = DriveInfo{letter, type, realFolder(root), hasMedium};
}

void removeSimulatedDrive(char16_t letter) {
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    std::lock_guard guard(drivesLock);
    simulatedDrives().erase(letter);
}

}  // namespace hv::win32
