#include <gp/volume_list.h>

#include <gp/critical_section.h>
#include <gp/log.h>
#include <gp/path.h>

#include <win32/windows.h>

#include <atomic>
#include <string>

namespace HV::GP::VolumeList {

namespace {

constexpr const char* kLogChannel = "+GP.VolumeInfo.rescanInternal";

CriticalSection gLock;
std::atomic<bool> gRunning{false};
std::vector<VolumeInfo> gVolumes;

void logLine(const std::u16string& text) {
    log(kLogChannel, text.c_str(), text.size());
}

std::uint32_t kindOf(UINT driveType, char16_t letter) {
    switch (driveType) {
        case DRIVE_NO_ROOT_DIR:
            logLine(u"DriveType DRIVE_NO_ROOT_DIR detected!?!");
            return kFixed;
        case DRIVE_REMOVABLE:
            return letter == u'A' || letter == u'B' ? kFloppy : kRemovable;
        case DRIVE_FIXED:
        case DRIVE_RAMDISK:
            return kFixed;
        case DRIVE_REMOTE:
            return kRemote;
        case DRIVE_CDROM:
            return kCdRom;
        default: {
            const std::string text = "unknown DriveType: " + std::to_string(driveType);
            logLine(std::u16string(text.begin(), text.end()));
            return kUnrecognised;
        }
    }
}

}  // namespace

bool rescan() {
    gVolumes.clear();
    const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    std::u16string roots(needed + 1, u'\0');
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
    if (length == 0 || length >= roots.size()) return false;
    for (std::size_t at = 0; at < length && roots[at] != 0;) {
        const std::size_t end = roots.find(u'\0', at);
        std::u16string root = roots.substr(at, end - at);
        at = end + 1;
        if (root.empty()) continue;
        if (root[0] >= u'a' && root[0] <= u'z') root[0] = static_cast<char16_t>(root[0] - u'a' + u'A');
        Path volume;
        volume.assign(root, Path::kVolume, true);
        VolumeInfo info;
        info.name = volume.drive();
        info.letter = root[0];
        info.kind = kindOf(GetDriveTypeW(info.name.c_str()), info.letter);
        if (info.kind == kFloppy || isReady(info)) gVolumes.push_back(std::move(info));
    }
    return !gVolumes.empty();
}

bool find(std::u16string_view name, VolumeInfo& out) {
    if (!gRunning) return false;
    CriticalSection::Lock guard(gLock);
    for (const auto& volume : gVolumes) {
        if (volume.name == name) {
            out = volume;
            return true;
        }
    }
    return false;
}

bool isReady(const VolumeInfo& volume) {
    if (volume.kind == kFixed || volume.kind == kRemote) return true;
    const std::u16string device = u"\\\\.\\" + volume.name;
    HANDLE handle = CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return true;
    DWORD returned = 0;
    const BOOL verified =
        DeviceIoControl(handle, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    return verified != FALSE;
}

CriticalSection& lock() {
    return gLock;
}

bool running() {
    return gRunning;
}

std::vector<VolumeInfo> volumes() {
    if (!gRunning) return {};
    CriticalSection::Lock guard(gLock);
    return gVolumes;
}

namespace DETAIL {

bool start() {
    if (gRunning) return true;
    if (!gLock.create()) return false;
    gRunning = true;
    CriticalSection::Lock guard(gLock);
    rescan();
    return true;
}

void stop() {
    if (!gRunning) return;
    gRunning = false;
    gVolumes.clear();
    gVolumes.shrink_to_fit();
    gLock.destroy();
}

void arrived() {
    if (!gRunning) return;
    CriticalSection::Lock guard(gLock);
    rescan();
}

void removed(std::u16string_view name) {
    if (!gRunning) return;
    CriticalSection::Lock guard(gLock);
    std::erase_if(gVolumes, [name](const VolumeInfo& volume) { return volume.name == name; });
}

}  // namespace DETAIL

}  // namespace HV::GP::VolumeList
