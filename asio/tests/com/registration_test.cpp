// Registration of the module under the class key and the ASIO driver list, by its own exports and
// by hvregsvr32, and what a host then finds and loads through COM.
#include "com_machine.h"

#include <asio/asio.h>
#include <hvtest/temp_dir.h>

#include <win32/libloaderapi.h>
#include <win32/objbase.h>
#include <win32/winerror.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>

namespace asiotest {
namespace {

// The class key under HKEY_CLASSES_ROOT; its InprocServer32 subkey holds the module path as its
// default value and the threading model as a named value.
const std::u16string kClassKey = std::u16string(u"CLSID\\") + kDriverClsidText;
const std::u16string kInprocKey = kClassKey + u"\\InprocServer32";
// The driver's own entry under SOFTWARE\ASIO in HKEY_LOCAL_MACHINE. Other drivers' entries sit
// beside it under the same parent, and unregistering must leave them alone.
constexpr char16_t kDriverListKey[] = u"SOFTWARE\\ASIO\\Korvane Velmo";

// The module's full name as the registration writes it: its Windows path in lower case.
std::u16string registeredPath() {
    // GetModuleFileNameW returns the number of characters copied, without the terminator, so the
    // string is built from that count and needs no zero.
    char16_t path[600];
    const DWORD length = GetModuleFileNameW(GetModuleHandleW(u"hvvelmoasio64.so"), path, 600);
    std::u16string text(path, length);
    // Only ASCII capitals are lowered, so "C:\Dir\X.so" becomes "c:\dir\x.so". The result is
    // compared exactly with the registry string.
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// RegCreateKeyExW opens the key if it exists and creates it otherwise. The value size is in bytes
// and includes the terminator, two bytes per char16_t: "kept" takes (4 + 1) × 2 = 10. A null name
// writes the key's default value.
void setString(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Runs `call` with stderr going to a file, and returns what was written there.
template <class Call>
std::string capturingStderr(Call call) {
    const hv::test::TempDir dir("hvasio-stderr");
    const int file = ::open(dir.file("stderr.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // The saved copy of descriptor 2 lets stderr be restored after the call. Meanwhile everything
    // the module writes to stderr, including its message-box text, lands in the file.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    call();
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    ::lseek(file, 0, SEEK_SET);
    char buffer[512];
    ssize_t n;
    while ((n = ::read(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(file);
    return text;
}

class Registration : public testing::Test {
protected:
    void SetUp() override {
        // The module is loaded in every test and freed in TearDown, so each test calls the export
        // pointers of a freshly loaded copy.
        module_ = LoadLibraryW(ComMachine::moduleWidePath().c_str());
        ASSERT_NE(module_, nullptr);
        // Both exports take no arguments. The tests treat 0 as success and -1 as a reported
        // failure.
        register_ = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"));
        unregister_ = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"));
        ASSERT_NE(register_, nullptr);
        ASSERT_NE(unregister_, nullptr);
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }

    ComMachine machine_;
    HMODULE module_ = nullptr;
    HRESULT (*register_)() = nullptr;
    HRESULT (*unregister_)() = nullptr;
};

TEST_F(Registration, WritesTheClassKeyAndTheDriverList) {
    ASSERT_EQ(register_(), 0);
    EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, kClassKey.c_str(), nullptr), u"Korvane Velmo");
    EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, kInprocKey.c_str(), nullptr), registeredPath());
    EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, kInprocKey.c_str(), u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, kDriverListKey, u"CLSID"), kDriverClsidText);
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, kDriverListKey, u"Description"), u"Korvane Velmo");
    // The string sizes include the terminating zero.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverListKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Description", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // The name has 13 characters; with its zero that makes 14 char16_t, or 28 bytes, which is what
    // sizeof gives for the literal.
    EXPECT_EQ(size, sizeof(u"Korvane Velmo"));
    RegCloseKey(key);
}

TEST_F(Registration, AgainFromTheSamePathKeepsTheClassKeyAndRewritesTheDriverList) {
    ASSERT_EQ(register_(), 0);
    // One marker goes in each key. Registering again from the same path keeps the class key and
    // its extra value, but the driver list key is written anew, so its marker disappears.
    setString(HKEY_CLASSES_ROOT, kClassKey.c_str(), u"Marker", u"kept");
    setString(HKEY_LOCAL_MACHINE, kDriverListKey, u"Marker", u"dropped");
    ASSERT_EQ(register_(), 0);
    EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, kClassKey.c_str(), u"Marker"), u"kept");
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, kDriverListKey, u"Marker"), u"(missing)");
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, kDriverListKey, u"CLSID"), kDriverClsidText);
}

TEST_F(Registration, FromAnotherPathReplacesTheClassKey) {
    // This mimics a registration from another directory: a different InprocServer32 path plus a
    // stray subkey. Registering from here replaces the class key tree as a whole, so the subkey is
    // gone as well.
    setString(HKEY_CLASSES_ROOT, kInprocKey.c_str(), nullptr, u"c:\\old\\copy\\hvvelmoasio64.so");
    setString(HKEY_CLASSES_ROOT, (kClassKey + u"\\Stale").c_str(), u"Marker", u"gone");
    ASSERT_EQ(register_(), 0);
    EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, kInprocKey.c_str(), nullptr), registeredPath());
    EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, (kClassKey + u"\\Stale").c_str()));
}

TEST_F(Registration, UnregisterRemovesBothKeys) {
    ASSERT_EQ(register_(), 0);
    // A second driver's entry under the same parent shows that unregistering deletes only this
    // driver's key.
    setString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Other Driver", u"CLSID",
              u"{00000000-0000-0000-0000-000000000001}");
    ASSERT_EQ(unregister_(), 0);
    EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, kClassKey.c_str()));
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, kDriverListKey));
    EXPECT_TRUE(registryKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Other Driver"))
        << "other drivers stay";
    // A second unregister finds nothing and still reports success.
    EXPECT_EQ(unregister_(), 0) << "nothing left to remove";
}

TEST_F(Registration, FailedRegistryWritesAreReported) {
    // A hive whose lock cannot be taken can be read but not written.
    const std::string lock = machine_.root() + "/registry/HKLM.lock";
    ::mkdir((machine_.root() + "/registry").c_str(), 0700);
    // With a directory sitting where the lock file goes, the HKLM hive cannot be locked, so writes
    // to it fail while reads still work.
    ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
    HRESULT result = 0;
    // The failure shows up as a message-box line on stderr, so the call runs with stderr captured
    // and the text is searched afterwards.
    const std::string box = capturingStderr([&] { result = register_(); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(box.find("[MessageBox] Korvane Velmo"), std::string::npos) << box;
    EXPECT_NE(box.find("DllRegisterServer failed with -105!"), std::string::npos) << box;
    const std::string unregisterBox = capturingStderr([&] { result = unregister_(); });
    EXPECT_EQ(result, 0) << "nothing registered, so nothing to remove";
    ::rmdir(lock.c_str());

    // Once the lock directory is gone the writes succeed, but they leave a plain lock file. That
    // file must be unlinked before a directory can be made at the same path for the unregister
    // failure.
    ASSERT_EQ(register_(), 0);
    ::unlink(lock.c_str());  // the lock file the writes left
    ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
    const std::string failed = capturingStderr([&] { result = unregister_(); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(failed.find("DllUnregisterServer failed with -105!"), std::string::npos) << failed;
    ::rmdir(lock.c_str());
}

TEST_F(Registration, Hvregsvr32RegistersAndAHostLoadsTheDriverThroughCom) {
    // The test's own handle is released so that the tool and COM load the module themselves. The
    // final GetModuleHandleW can then show that it was unloaded.
    FreeLibrary(module_);
    module_ = nullptr;
    const std::string tool = built("hvregsvr32") + " ";
    std::string output;
    ASSERT_EQ(runCommand(tool + ComMachine::modulePath(), &output), 0) << output;
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, kDriverListKey, u"CLSID"), kDriverClsidText);

    // As a host does it: the class id from the driver list, then the object by class id.
    const std::u16string text = registryString(HKEY_LOCAL_MACHINE, kDriverListKey, u"CLSID");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(text.c_str(), &clsid), S_OK);
    void* object = nullptr;
    // The class id is also passed as the interface id, as ASIO hosts do when they create a driver.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, &object), S_OK);
    auto* driver = static_cast<IASIO*>(object);

    // No driver host, so no device.
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    char message[124];
    // The 'x' filler would make the STREQ run past the text, so the check only passes if
    // getErrorMessage writes a terminated string.
    std::memset(message, 'x', sizeof message);
    driver->getErrorMessage(message);
    EXPECT_STREQ(message, "Device not connected.");
    LONG in = 0, out = 0;
    EXPECT_EQ(driver->getChannels(&in, &out), ASE_NotPresent);
    // Release returns the references left. Zero lets CoFreeUnusedLibraries unload the module.
    EXPECT_EQ(driver->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(u"hvvelmoasio64.so"), nullptr) << "unloaded once nothing holds it";

    ASSERT_EQ(runCommand(tool + "/u " + ComMachine::modulePath(), &output), 0) << output;
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, kDriverListKey));
    // After /u the class is no longer registered, so creating it by the same class id fails.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, &object), REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace asiotest
