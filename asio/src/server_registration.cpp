#include "server_registration.h"

#include "driver_ids.h"
#include "library_init.h"
#include "main_module.h"

#include <win32/libloaderapi.h>
#include <win32/objbase.h>
#include <win32/windows.h>
#include <win32/winreg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kMaxName = 360;

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The module's lower-cased full file name and the class id's registry text.
struct ServerIdentity {
    std::string modulePath;
    std::string classIdText;
};

int identify(const CLSID& clsid, const char* fileName, ServerIdentity& out) {
    HMODULE module = GetModuleHandleA(fileName);
    if (!module) return kRegisterNoModule;
    char path[kMaxName + 1] = {};
    if (GetModuleFileNameA(module, path, kMaxName) == 0 || path[0] == 0) return kRegisterNoModulePath;
    out.modulePath = lowered(path);
    WCHAR text[40];
    if (StringFromGUID2(clsid, text, 40) == 0) return kRegisterNoClassIdText;
    char ansi[100];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr) == 0)
        return kRegisterNoAnsiClassId;
    out.classIdText = ansi;
    return 0;
}

bool keyExists(HKEY root, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The default value of a key, when it is a string that fits in kMaxName bytes.
bool readDefault(HKEY root, const std::string& path, std::string& out) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char value[kMaxName + 1] = {};
    DWORD size = kMaxName;
    DWORD type = 0;
    const LSTATUS rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    out = value;
    return true;
}

// Counts every registry change that did not happen, so the caller can report it.
class RegistryWriter {
public:
    // Opens (creating when missing) parentPath, then creates `child` in it; null on failure.
    HKEY createSubkey(HKEY root, const std::string& parentPath, const std::string& child) {
        HKEY parent = nullptr;
        HKEY key = nullptr;
        LSTATUS rc = RegCreateKeyExA(root, parentPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &parent, nullptr);
        if (rc == ERROR_SUCCESS) {
            rc =
                RegCreateKeyExA(parent, child.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            RegCloseKey(parent);
        }
        note(rc);
        return rc == ERROR_SUCCESS ? key : nullptr;
    }

    // A REG_SZ whose stored size includes the terminating zero; nothing without a key.
    void setString(HKEY key, const char* name, const std::string& text) {
        if (!key) return;
        note(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)));
    }

    void deleteTree(HKEY root, const std::string& parentPath, const std::string& name) {
        if (deleteKeyTree(root, parentPath.c_str(), name.c_str()) != 0) ++failures_;
    }

    static void close(HKEY key) {
        if (key) RegCloseKey(key);
    }

    int result() const { return failures_ ? kRegisterWriteFailed : 0; }

private:
    void note(LSTATUS rc) {
        if (rc != ERROR_SUCCESS) ++failures_;
    }

    int failures_ = 0;
};

void collectTree(HKEY parent, const std::string& path, std::vector<std::string>& out) {
    HKEY key;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        char name[kMaxName + 1];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        collectTree(parent, path + "\\" + name, out);
    }
    RegCloseKey(key);
    out.push_back(path);
}

std::string narrow(const std::u16string& text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

using Registration = int (*)(const std::string& fileName);

HRESULT runRegistration(Registration registration, const char* failureFormat) {
    if (!acquireLibraryInit()) return -1;
    const std::string fileName = narrow(mainModule().getModulePath().getFileName(true));
    const int result = registration(fileName);
    if (result != 0) {
        char text[64];
        std::snprintf(text, sizeof text, failureFormat, result);
        MessageBoxA(nullptr, text, kClassDescription, MB_OK);
    }
    releaseLibraryInit();
    return result == 0 ? 0 : -1;
}

}  // namespace

int deleteKeyTree(HKEY root, const char* parentPath, const char* name) {
    HKEY parent;
    if (RegOpenKeyExA(root, parentPath, 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS) return -1;
    std::vector<std::string> keys;
    collectTree(parent, name, keys);
    bool failed = keys.empty();
    for (const std::string& key : keys)
        if (RegDeleteKeyA(parent, key.c_str()) != ERROR_SUCCESS) failed = true;
    RegCloseKey(parent);
    return failed ? -1 : 0;
}

int registerServer(const CLSID& clsid, const char* fileName, const char* description, const char* driverName,
                   const char* threadingModel) {
    ServerIdentity server;
    if (int rc = identify(clsid, fileName, server); rc != 0) return rc;
    RegistryWriter writer;

    const std::string classKey = "CLSID\\" + server.classIdText;
    bool classKeyCurrent = false;
    if (keyExists(HKEY_CLASSES_ROOT, classKey)) {
        std::string registered;
        classKeyCurrent = readDefault(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", registered) &&
                          lowered(registered) == server.modulePath;
        // A class key of another copy of the driver goes as a whole.
        if (!classKeyCurrent) writer.deleteTree(HKEY_CLASSES_ROOT, "CLSID", server.classIdText);
    }
    if (!classKeyCurrent) {
        HKEY key = writer.createSubkey(HKEY_CLASSES_ROOT, "CLSID", server.classIdText);
        writer.setString(key, nullptr, description);
        RegistryWriter::close(key);
        HKEY inproc = writer.createSubkey(HKEY_CLASSES_ROOT, classKey, "InprocServer32");
        writer.setString(inproc, nullptr, server.modulePath);
        writer.setString(inproc, "ThreadingModel", threadingModel);
        RegistryWriter::close(inproc);
    }

    const std::string driverKey = std::string("SOFTWARE\\ASIO\\") + driverName;
    if (keyExists(HKEY_LOCAL_MACHINE, driverKey))
        writer.deleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", driverName);
    HKEY key = writer.createSubkey(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", driverName);
    writer.setString(key, "CLSID", server.classIdText);
    writer.setString(key, "Description", description);
    RegistryWriter::close(key);
    return writer.result();
}

int unregisterServer(const CLSID& clsid, const char* fileName, const char* driverName) {
    ServerIdentity server;
    if (int rc = identify(clsid, fileName, server); rc != 0) return rc;
    RegistryWriter writer;
    if (keyExists(HKEY_CLASSES_ROOT, "CLSID\\" + server.classIdText))
        writer.deleteTree(HKEY_CLASSES_ROOT, "CLSID", server.classIdText);
    if (keyExists(HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\ASIO\\") + driverName))
        writer.deleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", driverName);
    return writer.result();
}

HRESULT registerThisServer() {
    return runRegistration(
        [](const std::string& fileName) {
            return registerServer(CLSID_HvVelmoAsio, fileName.c_str(), kClassDescription, kDriverName,
                                  kThreadingModel);
        },
        "DllRegisterServer failed with %d!");
}

HRESULT unregisterThisServer() {
    return runRegistration(
        [](const std::string& fileName) {
            return unregisterServer(CLSID_HvVelmoAsio, fileName.c_str(), kDriverName);
        },
        "DllUnregisterServer failed with %d!");
}
