// The registry as Windows behaves: names without case, typed values with exact bytes, Windows' size
// and error rules, hives shared between processes, and damaged hives reported and kept aside.
#include "temp_root.h"

#include "../src/registry_hive.h"

#include <win32/internal/machine_registry.h>

#include <win32/windows.h>

#include <hvtest/test_programs.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

using hv::win32::testing::TempRoot;

std::vector<BYTE> bytesOf(const void* data, size_t size) {
    auto p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

std::vector<BYTE> wideBytes(std::u16string_view text) {
    return bytesOf(text.data(), text.size() * 2);
}

struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h) RegCloseKey(h);
    }
    operator HKEY() const { return h; }
    HKEY* operator&() { return &h; }
};

LSTATUS create(HKEY root, const char16_t* path, Key& key, REGSAM access = KEY_ALL_ACCESS,
               DWORD* disposition = nullptr) {
    return RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, disposition);
}

std::vector<BYTE> query(HKEY key, const char16_t* name, DWORD* type) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    return data;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TypedValue {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<TypedValue> everyKindOfValue() {
    DWORD dword = 0x01020304;
    ULONGLONG qword = 0x1122334455667788ull;
    const char16_t multi[] = u"one\0two\0\0";
    const char16_t lone[] = {u'a', 0xD800, u'\\', u'"', u'\n', 0};
    return {
        {u"", REG_SZ, wideBytes(std::u16string_view(u"default\0", 8))},
        {u"Text", REG_SZ, wideBytes(std::u16string_view(u"Korvane Velmo \u00e9\u4e2d\U0001F3B5\0", 19))},
        {u"Empty", REG_SZ, wideBytes(std::u16string_view(u"\0", 1))},
        {u"Expand", REG_EXPAND_SZ, wideBytes(std::u16string_view(u"%ProgramFiles%\\x\0", 17))},
        {u"Multi", REG_MULTI_SZ, wideBytes(std::u16string_view(multi, 9))},
        {u"Dword", REG_DWORD, bytesOf(&dword, 4)},
        {u"Qword", REG_QWORD, bytesOf(&qword, 8)},
        {u"Binary", REG_BINARY, {0x00, 0xFF, 0x0A, 0x0D, 0x22, 0x5C}},
        {u"NoData", REG_BINARY, {}},
        {u"ShortDword", REG_DWORD, {1, 2}},
        {u"OddString", REG_SZ, {0x41, 0x00, 0x42}},
        {u"LoneSurrogate", REG_SZ, wideBytes(std::u16string_view(lone, 6))},
        {u"Other", 0x12345678u, {9, 8, 7}},
        {u"Name with \"quotes\" and \\ and \ttab", REG_NONE, {1}},
    };
}

TEST(Registry, EveryValueTypeRoundTripsExactlyThroughTheHiveFile) {
    TempRoot root;
    auto values = everyKindOfValue();
    {
        Key key;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halverd\\Types", key), ERROR_SUCCESS);
        for (const auto& v : values)
            ASSERT_EQ(
                RegSetValueExW(key, v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())),
                ERROR_SUCCESS);
        for (const auto& v : values) {
            DWORD type = 0;
            EXPECT_EQ(query(key, v.name, &type), v.data);
            EXPECT_EQ(type, v.type);
        }
    }
    // What is on disk reads back as the same tree, and the file is text.
    std::string text = readFile(root.path() + "/registry/HKLM.hive");
    std::string reason;
    auto tree = hv::win32::parseHive(text, &reason);
    ASSERT_TRUE(tree) << reason;
    const auto* key = hv::win32::findKeyPath(*tree, {u"software", u"HALVERD", u"types"});
    ASSERT_TRUE(key);
    ASSERT_EQ(key->values().size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(key->values()[i].name, values[i].name);
        EXPECT_EQ(key->values()[i].type, values[i].type);
        EXPECT_EQ(key->values()[i].data, values[i].data);
    }
    EXPECT_NE(text.find("value \"Dword\" dword 0x01020304"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Korvane Velmo \xc3\xa9"), std::string::npos) << text;
}

TEST(Registry, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    TempRoot root;
    Key created;
    DWORD disposition = 0;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Halverd\\Korvane \u00c4", created, KEY_ALL_ACCESS,
                     &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));

    Key again;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"SOFTWARE\\halverd\\KORVANE \u00e4\\", again, KEY_ALL_ACCESS,
                     &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    DWORD one = 1, two = 2;
    ASSERT_EQ(RegSetValueExW(created, u"ShowTooltips", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(again, u"SHOWTOOLTIPS", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4),
              ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(query(created, u"showtooltips", &type), bytesOf(&two, 4));

    WCHAR name[64];
    DWORD length = 64;
    ASSERT_EQ(RegEnumValueW(again, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"ShowTooltips");

    Key parent;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\HALVERD", 0, KEY_READ | KEY_WOW64_64KEY, &parent),
              ERROR_SUCCESS);
    length = 64;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"Korvane \u00c4");
}

TEST(Registry, QuerySizesFollowWindowsRules) {
    TempRoot root;
    Key key;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Sizes", key), ERROR_SUCCESS);
    const char16_t text[] = u"abc";
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // A null name and an empty name both are the default value; a null buffer asks for the size.
    ASSERT_EQ(RegQueryValueExW(key, u"", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    BYTE small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Narrow calls convert string data and report the narrow size.
    const char narrow[] =
        "Stra\xc3\x9f"
        "e";
    ASSERT_EQ(RegSetValueExA(key, "Street", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), sizeof narrow),
              ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"street", &type), wideBytes(std::u16string_view(u"Stra\u00dfe\0", 7)));
    char back[16] = {};
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExA(key, "STREET", nullptr, &type, reinterpret_cast<BYTE*>(back), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof narrow);
    EXPECT_STREQ(back, narrow);
    DWORD number = 7;
    ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    DWORD readBack = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "number", nullptr, &type, reinterpret_cast<BYTE*>(&readBack), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(readBack, 7u);
}

TEST(Registry, NarrowAndOlderFormsWorkOnTheSameKeys) {
    TempRoot root;
    Key asio;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", &asio), ERROR_SUCCESS);
    Key driver;
    ASSERT_EQ(RegCreateKeyA(asio, "Korvane Velmo \xc3\xa9", &driver), ERROR_SUCCESS);
    const char clsid[] = "{8E1C5F0A-3F7B-4C1E-9A55-2B6D0C4E7A11}";
    ASSERT_EQ(RegSetValueExA(driver, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof clsid),
              ERROR_SUCCESS);

    char name[64];
    DWORD length = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(asio, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Korvane Velmo \xc3\xa9");
    EXPECT_EQ(length, 16u) << "bytes of the narrow name";
    EXPECT_EQ(RegEnumKeyA(asio, 0, name, 16), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyA(asio, 1, name, sizeof name), ERROR_NO_MORE_ITEMS);
    WCHAR wide[64];
    ASSERT_EQ(RegEnumKeyW(asio, 0, wide, 64), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"Korvane Velmo \u00e9");

    char data[64];
    DWORD size = sizeof data, type = 0;
    length = sizeof name;
    ASSERT_EQ(RegEnumValueA(driver, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "CLSID");
    EXPECT_STREQ(data, clsid);
    EXPECT_EQ(size, sizeof clsid);

    Key again;
    ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"software\\asio\\KORVANE VELMO \u00c9", &again),
              ERROR_SUCCESS);
    Key other;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Other", &other), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, AccessRightsPathsAndHandlesAreChecked) {
    TempRoot root;
    {
        Key key;
        ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halverd\\Korvane Velmo Driver", key), ERROR_SUCCESS);
    }
    Key readOnly;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halverd\\Korvane Velmo Driver", 0,
                            KEY_READ | KEY_WOW64_64KEY, &readOnly),
              ERROR_SUCCESS);
    DWORD value = 1;
    EXPECT_EQ(RegSetValueExW(readOnly, u"X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnly, u"X"), ERROR_ACCESS_DENIED);
    Key sub;
    EXPECT_EQ(create(readOnly, u"Sub", sub), ERROR_ACCESS_DENIED);

    Key missing;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nowhere", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.h, nullptr);
    struct {
        const char16_t* path;
        LONG expected;
    } const paths[] = {
        {u"\\SOFTWARE", ERROR_BAD_PATHNAME},
        {u"SOFTWARE\\\\Halverd", ERROR_BAD_PATHNAME},
        {u"SOFTWARE\\Halverd\\", ERROR_SUCCESS},
        {u"", ERROR_SUCCESS},
    };
    for (const auto& p : paths) {
        Key k;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, p.path, 0, KEY_READ, &k), p.expected)
            << std::string(p.path, p.path + std::char_traits<char16_t>::length(p.path));
    }
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7FF0));
    EXPECT_EQ(RegSetValueExW(bogus, u"X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST(Registry, ClassesRootIsTheMachineClassesKey) {
    TempRoot root;
    Key clsid;
    ASSERT_EQ(
        create(HKEY_CLASSES_ROOT, u"CLSID\\{8E1C5F0A-3F7B-4C1E-9A55-2B6D0C4E7A11}\\InprocServer32", clsid),
        ERROR_SUCCESS);
    Key same;
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      u"Software\\Classes\\clsid\\{8e1c5f0a-3f7b-4c1e-9a55-2b6d0c4e7a11}\\InprocServer32", 0,
                      KEY_READ, &same),
        ERROR_SUCCESS);
}

TEST(Registry, DeletingKeysAndValues) {
    TempRoot root;
    Key parent, child;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Del", parent), ERROR_SUCCESS);
    ASSERT_EQ(create(parent, u"Child", child), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Del"), ERROR_ACCESS_DENIED)
        << "it still has a subkey";
    EXPECT_EQ(RegDeleteKeyW(parent, u"Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(parent, u"CHILD"), ERROR_SUCCESS);

    // A handle to a deleted key fails with ERROR_KEY_DELETED.
    DWORD value = 1;
    EXPECT_EQ(RegSetValueExW(child, u"X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExW(child, u"X", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);

    ASSERT_EQ(RegSetValueExW(parent, u"Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(parent, u"VALUE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(parent, u"Value"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(parent, u""), ERROR_SUCCESS) << "an empty subkey deletes the handle's own key";
    Key gone;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Del", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, EnumerationOrderAndBufferRules) {
    TempRoot root;
    Key key;
    ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Enum", key), ERROR_SUCCESS);
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"_under"}) {
        Key sub;
        ASSERT_EQ(create(key, name, sub), ERROR_SUCCESS);
    }
    for (const char16_t* name : {u"z", u"a", u"m"}) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1),
                  ERROR_SUCCESS);
    }
    // Subkeys in the order of their upper-case names ('_' sorts after letters there), values as set.
    std::vector<std::u16string> keys, values;
    WCHAR name[32];
    DWORD length;
    for (DWORD i = 0;; ++i) {
        length = 32;
        LONG rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        keys.emplace_back(name, length);
    }
    for (DWORD i = 0;; ++i) {
        length = 32;
        LONG rc = RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        values.emplace_back(name, length);
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma", u"_under"}));
    EXPECT_EQ(values, (std::vector<std::u16string>{u"z", u"a", u"m"}));

    length = 5;  // "Alpha" needs room for its terminating zero
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    BYTE data[1];
    DWORD size = 0;
    length = 32;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 1u);

    DWORD subKeys = 0, valueCount = 0, longestKey = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longestKey, nullptr, &valueCount,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    EXPECT_EQ(valueCount, 3u);
    EXPECT_EQ(longestKey, 6u);
}

TEST(Registry, TheKernelSideSeesTheSameMachineKeys) {
    TempRoot root;
    namespace machine = hv::win32::machine_registry;
    machine::Result result;
    std::unique_ptr<machine::Key> driverKey(
        machine::Key::open(u"SYSTEM/CurrentControlSet/Control/Class/{guid}/0000", true, &result));
    ASSERT_TRUE(driverKey);
    DWORD rate = 48000;
    ASSERT_EQ(driverKey->set(u"SampleRate", REG_DWORD, &rate, 4), machine::Result::Ok);

    Key user;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"system\\currentcontrolset\\control\\class\\{GUID}\\0000", 0,
                            KEY_ALL_ACCESS, &user),
              ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(query(user, u"samplerate", &type), bytesOf(&rate, 4));
    const char16_t text[] = u"1.0";
    ASSERT_EQ(RegSetValueExW(user, u"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    std::uint32_t kernelType = 0;
    std::vector<std::uint8_t> data;
    ASSERT_EQ(driverKey->query(u"VERSION", &kernelType, &data), machine::Result::Ok);
    EXPECT_EQ(kernelType, static_cast<std::uint32_t>(REG_SZ));
    EXPECT_EQ(data, wideBytes(std::u16string_view(text, 4)));
    EXPECT_EQ(driverKey->remove(u"Missing"), machine::Result::NotFound);
    EXPECT_FALSE(machine::Key::open(u"SYSTEM\\Nowhere", false, &result));
    EXPECT_FALSE(machine::Key::exists(u"SYSTEM\\Nowhere"));
    EXPECT_TRUE(machine::Key::exists(u"SYSTEM\\CurrentControlSet"));
}

void corruptHiveAndCheck(const std::function<void(std::string&)>& damage) {
    TempRoot root;
    {
        Key key;
        ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Kept", key), ERROR_SUCCESS);
        DWORD value = 5;
        ASSERT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
    }
    std::string hive = root.path() + "/registry/HKCU.hive";
    std::string text = readFile(hive);
    damage(text);
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << text;

    testing::internal::CaptureStderr();
    Key key;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, KEY_READ, &key);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(err.find("HKCU.hive is damaged"), std::string::npos) << err;

    // The damaged file is kept, byte for byte, beside a fresh hive.
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(root.path() + "/registry")) {
        if (entry.path().filename().string().rfind("HKCU.hive.damaged-", 0) == 0)
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), text);
    Key fresh;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, KEY_READ, &fresh), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(create(HKEY_CURRENT_USER, u"Software\\New", fresh), ERROR_SUCCESS);
}

TEST(Registry, DamagedHivesAreReportedAndKeptAside) {
    corruptHiveAndCheck([](std::string& text) { text.resize(text.size() / 2); });
    corruptHiveAndCheck([](std::string& text) { text[text.find("Kept") + 1] = 'X'; });
    corruptHiveAndCheck([](std::string& text) { text = "garbage\n"; });
    corruptHiveAndCheck([](std::string& text) { text.clear(); });
}

TEST(Registry, WritersInSeveralProcessesAndThreadsLoseNothing) {
    TempRoot root;
    std::string writer = hv::test::testProgram("hvwin32_registry_writer");
    constexpr int kCount = 60;
    std::vector<pid_t> children;
    for (const char* prefix : {"a", "b"}) {
        std::string count = std::to_string(kCount);
        char* argv[] = {writer.data(), const_cast<char*>(prefix), count.data(), nullptr};
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
    }
    auto writeHere = [](const char* prefix) {
        Key key;
        ASSERT_EQ(create(HKEY_CURRENT_USER, u"Software\\Concurrency", key), ERROR_SUCCESS);
        for (int i = 0; i < kCount; ++i) {
            std::string name = prefix + std::to_string(i);
            DWORD value = static_cast<DWORD>(i);
            ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
                      ERROR_SUCCESS);
        }
    };
    std::thread t1(writeHere, "c"), t2(writeHere, "d");
    t1.join();
    t2.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Key key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Concurrency", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0, subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 4u * kCount);
    EXPECT_EQ(subKeys, 2u * kCount / 5);
    for (const char* prefix : {"a", "b", "c", "d"}) {
        for (int i = 0; i < kCount; ++i) {
            std::string name = prefix + std::to_string(i);
            DWORD value = 0, size = 4;
            ASSERT_EQ(
                RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                ERROR_SUCCESS)
                << name;
            EXPECT_EQ(value, static_cast<DWORD>(i));
        }
    }
}

}  // namespace
