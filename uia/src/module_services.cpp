// Services of the module: its file version, its resources as streams, opening web addresses and
// documents through the shell.
#include <uia/app_module.h>
#include <uia/application.h>
#include <uia/startup.h>

#include <gp/resource_stream.h>

#include <win32/shellapi.h>
#include <win32/windows.h>
#include <win32/winver.h>

#include <cstring>
#include <vector>

namespace HV::UIA {
namespace {

constexpr const char* kUnknownVersion = "?.??.???";
constexpr DWORD kModuleNameUnits = 260;

bool succeeded(HINSTANCE shellResult) {
    return reinterpret_cast<INT_PTR>(shellResult) > 32;
}

bool readFileVersion(HINSTANCE instance, std::string& out) {
    WCHAR file[kModuleNameUnits + 1] = {};
    const DWORD length = GetModuleFileNameW(instance, file, kModuleNameUnits);
    if (length == 0) return false;
    file[length < kModuleNameUnits ? length : kModuleNameUnits] = 0;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) return false;
    std::vector<unsigned char> block(static_cast<std::size_t>(size) + 1);
    if (!GetFileVersionInfoW(file, handle, size, block.data())) return false;
    void* value = nullptr;
    UINT units = 0;
    if (!VerQueryValueA(block.data(), "\\StringFileInfo\\000004b0\\FileVersion", &value, &units) || !value)
        return false;
    // The count includes the terminating zero; never read beyond it.
    const std::size_t text = strnlen(static_cast<const char*>(value), units);
    if (text == 0) return false;
    out.append(static_cast<const char*>(value), text);
    return true;
}

}  // namespace

bool AppModule::getFileVersion(std::string& out) const {
    if (readFileVersion(getInstance(), out)) return true;
    out += kUnknownVersion;
    return false;
}

HV::GP::ResourceStream* AppModule::openResourceStream(int id, const char* type, int byteOrder) const {
    auto* stream = new HV::GP::ResourceStream;
    if (!stream->openById(getInstance(), id, type)) {
        delete stream;
        return nullptr;
    }
    stream->setByteOrder(static_cast<std::uint32_t>(byteOrder));
    return stream;
}

bool AppModule::openURL(const char* url) {
    if (!url) return false;
    if (application_) application_->openURL(url);
    return succeeded(ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL));
}

bool shellOpenFile(const HV::GP::Path& path) {
    const std::u16string& full = path.full();
    if (full.empty()) return false;
    HINSTANCE result = ShellExecuteW(nullptr, u"open", full.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    if (code == SE_ERR_NOASSOC || code == SE_ERR_ASSOCINCOMPLETE) {
        // No program for the type: the shell's "open with" box, run by rundll32 with the path.
        const std::u16string parameters = u"shell32.dll,OpenAs_RunDLL " + full;
        result = ShellExecuteW(nullptr, u"open", u"rundll32.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
    }
    return succeeded(result);
}

}  // namespace HV::UIA
