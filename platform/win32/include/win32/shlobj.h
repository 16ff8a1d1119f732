// Shell folders and shell links.
#pragma once

#include <win32/fileapi.h>
#include <win32/objbase.h>
#include <win32/shobjidl.h>

// Special folders, all on drive C: (made on first use of the drive).
#define CSIDL_PERSONAL 0x0005  // C:\Users\<user>\Documents
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_MYMUSIC 0x000D               // C:\Users\<user>\Music
#define CSIDL_APPDATA 0x001A               // C:\Users\<user>\AppData\Roaming
#define CSIDL_LOCAL_APPDATA 0x001C         // C:\Users\<user>\AppData\Local
#define CSIDL_COMMON_APPDATA 0x0023        // C:\ProgramData
#define CSIDL_WINDOWS 0x0024               // C:\Windows
#define CSIDL_SYSTEM 0x0025                // C:\Windows\System32
#define CSIDL_PROGRAM_FILES 0x0026         // C:\Program Files
#define CSIDL_MYPICTURES 0x0027            // C:\Users\<user>\Pictures
#define CSIDL_PROFILE 0x0028               // C:\Users\<user>
#define CSIDL_PROGRAM_FILES_COMMON 0x002B  // C:\Program Files\Common Files
#define CSIDL_COMMON_DOCUMENTS 0x002E      // C:\Users\Public\Documents
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// IShellLinkW::Resolve flags.
#define SLR_NO_UI 0x0001u
#define SLR_ANY_MATCH 0x0002u
#define SLR_UPDATE 0x0004u
#define SLR_NOUPDATE 0x0008u
#define SLR_NOSEARCH 0x0010u
#define SLR_NOTRACK 0x0020u
#define SLR_NOLINKINFO 0x0040u
#define SLR_INVOKE_MSI 0x0080u

// IShellLinkW::GetPath flags.
#define SLGP_SHORTPATH 0x0001u
#define SLGP_UNCPRIORITY 0x0002u
#define SLGP_RAWPATH 0x0004u
#define SLGP_RELATIVEPRIORITY 0x0008u

struct _ITEMIDLIST;
using LPITEMIDLIST = _ITEMIDLIST*;
using PIDLIST_ABSOLUTE = _ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const _ITEMIDLIST*;

extern "C" {

extern const CLSID CLSID_ShellLink;  // {00021401-0000-0000-C000-000000000046}
extern const IID IID_IShellLinkW;    // {000214F9-0000-0000-C000-000000000046}

// S_OK with the folder in path (MAX_PATH characters); E_INVALIDARG for a folder not listed above;
// E_FAIL when the folder is missing and CSIDL_FLAG_CREATE was not given.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
}

// Shell links (.lnk files) are read here, never written: the setters and Save answer E_NOTIMPL.
struct IShellLinkW : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int length, WIN32_FIND_DATAW* findData,
                                              DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE list) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR directory, int length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR directory) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR arguments, int length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR arguments) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHotkey(WORD* hotkey) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHotkey(WORD hotkey) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetShowCmd(int* showCommand) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetShowCmd(int showCommand) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR iconPath, int length, int* icon) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR iconPath, int icon) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR path, DWORD reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) = 0;

protected:
    ~IShellLinkW() = default;
};
