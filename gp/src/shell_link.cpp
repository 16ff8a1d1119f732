#include <gp/shell_link.h>

#include <win32/objbase.h>
#include <win32/objidl.h>
#include <win32/shlobj.h>
#include <win32/windows.h>

namespace HV::GP {

namespace {

// Releases a COM interface when it goes out of scope.
template <class Interface>
class Held {
public:
    Held() = default;
    ~Held() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    Interface* operator->() const { return pointer_; }
    void** out() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace

bool resolveShellLink(const std::u16string& linkFile, Path& out, bool quiet) {
    WCHAR target[MAX_PATH] = {};
    WIN32_FIND_DATAW data{};
    {
        Held<IShellLinkW> link;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    link.out())))
            return false;
        Held<IPersistFile> file;
        if (FAILED(link->QueryInterface(IID_IPersistFile, file.out())) ||
            FAILED(file->Load(linkFile.c_str(), STGM_READ)) ||
            FAILED(link->Resolve(nullptr, quiet ? SLR_NO_UI : 0)) ||
            link->GetPath(target, MAX_PATH, &data, 0) != S_OK || target[0] == 0)
            return false;
    }
    out.clear();
    bool resolved;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        resolved = out.setDirectory(target, true);
    else
        resolved = out.assign(target, Path::kNone, false);
    if (resolved) out.setLinkPath(Path(linkFile));
    return resolved;
}

}  // namespace HV::GP
