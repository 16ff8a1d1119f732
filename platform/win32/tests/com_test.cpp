// COM as Windows behaves: apartments per thread, GUID texts, and in-process servers registered by
// hvregsvr32 and created through the registry.
#include "helpers/com_test_server.h"
#include "temp_root.h"

#include <win32/libloaderapi.h>
#include <win32/ole2.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using hv::win32::testing::builtFile;
using hv::win32::testing::TempRoot;

TEST(Com, ApartmentsArePerThreadAndKeepTheirModel) {
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        EXPECT_EQ(OleInitialize(nullptr), S_FALSE) << "the thread's COM is already up";
        OleUninitialize();
        CoUninitialize();
        CoUninitialize();
        // Fully uninitialised: a new model may be chosen.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(OleInitialize(nullptr), RPC_E_CHANGED_MODE);
        CoUninitialize();
    }).join();
    std::thread([] {
        EXPECT_EQ(OleInitialize(nullptr), S_OK);
        EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
        OleUninitialize();
        OleUninitialize();
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(
            CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    }).join();
}

TEST(Com, GuidTextsRoundTrip) {
    const CLSID id = {0x8E1C5F0A, 0x3F7B, 0x4C1E, {0x9A, 0x55, 0x2B, 0x6D, 0x0C, 0x4E, 0x7A, 0x11}};
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(id, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{8E1C5F0A-3F7B-4C1E-9A55-2B6D0C4E7A11}");
    EXPECT_EQ(StringFromGUID2(id, text, 38), 0);

    CLSID parsed;
    ASSERT_EQ(CLSIDFromString(u"{8e1c5f0a-3f7b-4c1e-9a55-2b6d0c4e7a11}", &parsed), S_OK);
    EXPECT_TRUE(IsEqualGUID(parsed, id));
    const char16_t* bad[] = {u"8E1C5F0A-3F7B-4C1E-9A55-2B6D0C4E7A11",
                             u"{8E1C5F0A-3F7B-4C1E-9A55-2B6D0C4E7A1}",
                             u"{8E1C5F0A-3F7B-4C1E-9A55-2B6D0C4E7A11}x",
                             u"{8E1C5F0A+3F7B-4C1E-9A55-2B6D0C4E7A11}",
                             u"{8E1C5F0G-3F7B-4C1E-9A55-2B6D0C4E7A11}",
                             u"usb-guid-magic",
                             u""};
    for (const char16_t* text : bad) EXPECT_EQ(CLSIDFromString(text, &parsed), CO_E_CLASSSTRING);
    EXPECT_TRUE(IsEqualGUID(parsed, CLSID_NULL));

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(id, &allocated), S_OK);
    EXPECT_EQ(std::u16string(allocated), u"{8E1C5F0A-3F7B-4C1E-9A55-2B6D0C4E7A11}");
    CoTaskMemFree(allocated);
}

int runRegsvr32(std::vector<std::string> args) {
    std::string tool = builtFile("hvregsvr32");
    std::vector<char*> argv{tool.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Com, ServersRegisteredByRegsvr32AreCreatedThroughTheRegistry) {
    TempRoot root;
    std::string server = builtFile("hvcomtestserver.so");
    ASSERT_EQ(runRegsvr32({"/s", server}), 0);

    // The registration lives in the machine's registry, written by the other process.
    HKEY key;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{F3A1C7E2-5B4D-4E8A-9C61-2D7B0E4F9A13}\\InprocServer32", 0,
                      KEY_READ, &key),
        ERROR_SUCCESS);
    WCHAR value[1024];
    DWORD size = sizeof value;
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::u16string registered(value);
    EXPECT_EQ(registered.substr(0, 3), u"Z:\\");
    EXPECT_EQ(registered.substr(registered.size() - 18), u"HVCOMTESTSERVER.SO");

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    IHvTestCalculator* calculator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IHvTestCalculator,
                               reinterpret_cast<void**>(&calculator)),
              S_OK);
    EXPECT_EQ(calculator->Add(40, 2), 42);
    EXPECT_TRUE(calculator->Attached()) << "the server was loaded with its DllMain";
    IUnknown* unknown = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_HvTestCalculator, calculator, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              CLASS_E_NOAGGREGATION);

    // A server stays loaded while it has objects, and goes when it says it can.
    HMODULE loaded = GetModuleHandleW(u"hvcomtestserver.so");
    EXPECT_NE(loaded, nullptr);
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(u"hvcomtestserver.so"), loaded);
    calculator->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(u"hvcomtestserver.so"), nullptr);

    ASSERT_EQ(runRegsvr32({"/u", "/s", server}), 0);
    EXPECT_EQ(CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IHvTestCalculator,
                               reinterpret_cast<void**>(&calculator)),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

void registerServerPath(const std::u16string& path) {
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{F3A1C7E2-5B4D-4E8A-9C61-2D7B0E4F9A13}\\InprocServer32",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * 2));
    RegCloseKey(key);
}

TEST(Com, ActivationFailuresGiveWindowsResults) {
    TempRoot root;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_POINTER);

    registerServerPath(u"C:\\Program Files\\Nowhere\\missing.dll");
    EXPECT_EQ(CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);

    // A library without DllGetClassObject.
    std::string fixture = builtFile("hvresfixture.so");
    registerServerPath(hv::win32::testing::windowsFormOf(fixture));
    EXPECT_EQ(CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_ERRORINDLL);
    EXPECT_EQ(GetModuleHandleW(u"hvresfixture.so"), nullptr) << "a library that is no server is not kept";

    // The server's own answer comes through: it has no such interface.
    registerServerPath(hv::win32::testing::windowsFormOf(builtFile("hvcomtestserver.so")));
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(CoCreateInstance(CLSID_HvTestCalculator, nullptr, CLSCTX_INPROC_SERVER, other, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    CoFreeUnusedLibraries();
    CoUninitialize();

    EXPECT_EQ(runRegsvr32({"/s", fixture}), 4) << "no DllRegisterServer";
    EXPECT_EQ(runRegsvr32({"/s", "/nowhere/x.so"}), 3);
    EXPECT_EQ(runRegsvr32({}), 1);
}

}  // namespace
