// The shell link object (CLSID_ShellLink): IShellLinkW and IPersistFile over a .lnk file, read only.
#include "shell_link_file.h"

#include <win32/internal/com_classes.h>
#include <win32/internal/path_mapping.h>
#include <win32/shlobj.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

extern "C" {
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}

namespace hv::win32 {
namespace {

constexpr size_t kMaxLinkFileSize = 1 << 20;

HRESULT copyText(const std::u16string& text, LPWSTR out, int length) {
    if (!out || length <= 0) return E_INVALIDARG;
    size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return S_OK;
}

std::u16string folderOf(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

class ShellLink final : public IShellLinkW, public IPersistFile {
public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IShellLinkW) {
            *object = static_cast<IShellLinkW*>(this);
        } else if (riid == IID_IPersist || riid == IID_IPersistFile) {
            *object = static_cast<IPersistFile*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IShellLinkW
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int length, WIN32_FIND_DATAW* findData, DWORD) override {
        std::lock_guard guard(lock_);
        if (!file || length <= 0) return E_INVALIDARG;
        file[0] = 0;
        if (findData) std::memset(findData, 0, sizeof *findData);
        if (target_.empty()) return S_FALSE;
        copyText(target_, file, length);
        if (findData) {
            // What the target is now; the link's own record when it is gone.
            WIN32_FILE_ATTRIBUTE_DATA now;
            if (GetFileAttributesExW(target_.c_str(), GetFileExInfoStandard, &now)) {
                findData->dwFileAttributes = now.dwFileAttributes;
                findData->ftCreationTime = now.ftCreationTime;
                findData->ftLastAccessTime = now.ftLastAccessTime;
                findData->ftLastWriteTime = now.ftLastWriteTime;
                findData->nFileSizeHigh = now.nFileSizeHigh;
                findData->nFileSizeLow = now.nFileSizeLow;
            } else {
                findData->dwFileAttributes = data_.fileAttributes;
                findData->ftCreationTime = data_.creationTime;
                findData->ftLastAccessTime = data_.accessTime;
                findData->ftLastWriteTime = data_.writeTime;
                findData->nFileSizeLow = data_.fileSize;
            }
            size_t slash = target_.find_last_of(u"\\/");
            copyText(slash == std::u16string::npos ? target_ : target_.substr(slash + 1), findData->cFileName,
                     MAX_PATH);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override {
        if (list) *list = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int length) override {
        return text(data_.description, name, length);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR directory, int length) override {
        return text(data_.workingDirectory, directory, length);
    }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR arguments, int length) override {
        return text(data_.arguments, arguments, length);
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* hotkey) override {
        if (!hotkey) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        *hotkey = data_.hotkey;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* showCommand) override {
        if (!showCommand) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        *showCommand = data_.showCommand ? static_cast<int>(data_.showCommand) : 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR iconPath, int length, int* icon) override {
        if (!icon) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        *icon = data_.iconIndex;
        return copyText(data_.iconLocation, iconPath, length);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return E_NOTIMPL; }

    // The target must exist; when it moved, the link's relative path is tried from the link's folder.
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override {
        std::lock_guard guard(lock_);
        if (linkFile_.empty()) return E_UNEXPECTED;
        if (!target_.empty() && GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES) return S_OK;
        if (!data_.relativePath.empty()) {
            std::u16string candidate = folderOf(linkFile_) + data_.relativePath;
            WindowsPath normal;
            if (normalizeWindowsPath(candidate, &normal) == ERROR_SUCCESS &&
                GetFileAttributesW(normal.text().c_str()) != INVALID_FILE_ATTRIBUTES) {
                target_ = normal.text();
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR) override { return E_NOTIMPL; }

    // IPersistFile
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, DWORD) override {
        if (!fileName) return E_INVALIDARG;
        MappedPath mapped;
        DWORD rc = mapWindowsPath(fileName, MapMode::Existing, &mapped);
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        std::vector<BYTE> bytes;
        if (HRESULT hr = readLinkFile(mapped.linux, &bytes); FAILED(hr)) return hr;
        ShellLinkData data;
        std::string reason;
        if (!parseShellLink(bytes, &data, &reason)) return E_FAIL;
        std::lock_guard guard(lock_);
        data_ = std::move(data);
        target_ = data_.target;
        WindowsPath normal;
        linkFile_ = normalizeWindowsPath(fileName, &normal) == ERROR_SUCCESS ? normal.text()
                                                                             : std::u16string(fileName);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName) override {
        if (!fileName) return E_POINTER;
        std::lock_guard guard(lock_);
        *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc((linkFile_.size() + 1) * sizeof(WCHAR)));
        if (!*fileName) return E_OUTOFMEMORY;
        std::memcpy(*fileName, linkFile_.c_str(), (linkFile_.size() + 1) * sizeof(WCHAR));
        return linkFile_.empty() ? S_FALSE : S_OK;
    }

private:
    ~ShellLink() = default;

    HRESULT text(const std::u16string& value, LPWSTR out, int length) {
        std::lock_guard guard(lock_);
        return copyText(value, out, length);
    }

    static HRESULT readLinkFile(const std::string& path, std::vector<BYTE>* bytes) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<size_t>(st.st_size) > kMaxLinkFileSize) {
            ::close(fd);
            return E_FAIL;
        }
        bytes->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes->size()) {
            ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        bytes->resize(done);
        return S_OK;
    }

    std::atomic<ULONG> references_{0};
    std::mutex lock_;
    ShellLinkData data_;
    std::u16string target_;
    std::u16string linkFile_;
};

HRESULT createShellLink(IUnknown*, REFIID riid, void** object) {
    auto* link = new ShellLink;
    static_cast<IShellLinkW*>(link)->AddRef();
    HRESULT hr = static_cast<IShellLinkW*>(link)->QueryInterface(riid, object);
    static_cast<IShellLinkW*>(link)->Release();
    return hr;
}

const bool registered = (registerBuiltinClass(CLSID_ShellLink, createShellLink), true);

}  // namespace
}  // namespace hv::win32
