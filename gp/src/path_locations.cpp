// Paths of the system's own places: the current directory and the shell's special folders.
#include <gp/path.h>

#include <gp/string_table.h>

#include <win32/shlobj.h>
#include <win32/windows.h>

namespace HV::GP {

namespace {

constexpr DWORD kCurrentDirectoryUnits = 1024;

}  // namespace

bool Path::setToCurrentDirectory() {
    clear();
    WCHAR buffer[kCurrentDirectoryUnits] = {};
    const DWORD length = GetCurrentDirectoryW(kCurrentDirectoryUnits, buffer);
    if (length == 0 || length >= kCurrentDirectoryUnits) return false;
    return setDirectory(std::u16string_view(buffer, length), true);
}

bool Path::setToSpecialFolder(int csidl) {
    WCHAR buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer))) return false;
    clear();
    return setDirectory(buffer, false);
}

void Path::appendFolders(bool makerFolder, std::u16string_view subfolder) {
    if (makerFolder) setDirectory(getDirectory(true) + libStrings().get("Halverd"), true);
    if (!subfolder.empty()) {
        std::u16string text = getDirectory(true);
        text += subfolder;
        setDirectory(text, true);
    }
}

bool Path::setToProgramFiles(bool makerFolder, std::u16string_view subfolder) {
    if (!setToSpecialFolder(CSIDL_PROGRAM_FILES)) return false;
    appendFolders(makerFolder, subfolder);
    return true;
}

bool Path::setToCommonProgramFiles(bool makerFolder) {
    if (!setToSpecialFolder(CSIDL_PROGRAM_FILES_COMMON)) return false;
    appendFolders(makerFolder);
    return true;
}

bool Path::setToCommonDocuments(bool makerFolder, std::u16string_view subfolder) {
    if (!setToSpecialFolder(CSIDL_COMMON_DOCUMENTS)) return false;
    appendFolders(makerFolder, subfolder);
    return true;
}

bool Path::setToDocuments(bool makerFolder, std::u16string_view subfolder) {
    if (!setToSpecialFolder(CSIDL_PERSONAL)) return false;
    appendFolders(makerFolder, subfolder);
    return true;
}

bool Path::setToProfile() {
    return setToSpecialFolder(CSIDL_PROFILE);
}

bool Path::setToMusic() {
    return setToSpecialFolder(CSIDL_MYMUSIC);
}

bool Path::setToPictures() {
    return setToSpecialFolder(CSIDL_MYPICTURES);
}

}  // namespace HV::GP
