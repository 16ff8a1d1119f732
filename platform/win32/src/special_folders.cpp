// SHGetFolderPathW: the special folders of drive C:.
#include <win32/internal/drives.h>
#include <win32/internal/path_mapping.h>
#include <win32/shlobj.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace {

// The folder's path below C:\, or false for a folder that is not known here.
bool folderBelowDriveC(int folder, std::u16string* path) {
    std::u16string user = u"Users\\" + hv::win32::userName();
    switch (folder) {
        case CSIDL_PERSONAL:
            *path = user + u"\\Documents";
            return true;
        case CSIDL_MYMUSIC:
            *path = user + u"\\Music";
            return true;
        case CSIDL_MYPICTURES:
            *path = user + u"\\Pictures";
            return true;
        case CSIDL_PROFILE:
            *path = user;
            return true;
        case CSIDL_APPDATA:
            *path = user + u"\\AppData\\Roaming";
            return true;
        case CSIDL_LOCAL_APPDATA:
            *path = user + u"\\AppData\\Local";
            return true;
        case CSIDL_COMMON_APPDATA:
            *path = u"ProgramData";
            return true;
        case CSIDL_WINDOWS:
            *path = u"Windows";
            return true;
        case CSIDL_SYSTEM:
            *path = u"Windows\\System32";
            return true;
        case CSIDL_PROGRAM_FILES:
            *path = u"Program Files";
            return true;
        case CSIDL_PROGRAM_FILES_COMMON:
            *path = u"Program Files\\Common Files";
            return true;
        case CSIDL_COMMON_DOCUMENTS:
            *path = u"Users\\Public\\Documents";
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    if (!path) return E_INVALIDARG;
    path[0] = 0;
    std::u16string below;
    if (!folderBelowDriveC(folder & ~CSIDL_FLAG_MASK, &below)) return E_INVALIDARG;
    std::u16string full = u"C:\\" + below;
    if (full.size() >= MAX_PATH) return E_FAIL;
    if (!(folder & CSIDL_FLAG_DONT_VERIFY)) {
        // Every folder of the path is made when asked to; otherwise the folder must exist.
        std::u16string partial = u"C:";
        size_t start = 3;
        while (start <= full.size()) {
            size_t end = full.find(u'\\', start);
            if (end == std::u16string::npos) end = full.size();
            partial = full.substr(0, end);
            hv::win32::MappedPath mapped;
            DWORD rc = hv::win32::mapWindowsPath(partial, hv::win32::MapMode::Create, &mapped);
            if (rc != ERROR_SUCCESS) return E_FAIL;
            if (!mapped.exists) {
                if (!(folder & CSIDL_FLAG_CREATE)) return E_FAIL;
                if (::mkdir(mapped.linux.c_str(), 0755) != 0 && errno != EEXIST) return E_FAIL;
            }
            start = end + 1;
        }
    }
    std::memcpy(path, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
    return S_OK;
}
