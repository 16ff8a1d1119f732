/*
 * Tests RegistryKey against the live registry. Each test opens keys under the current-user or
 * local-machine root by flag bits, writes through the class or plants raw values with putRaw's
 * direct system calls, and checks what reads, writes and deletes return and how state() and path()
 * follow. SetUp creates the registry lock before any key is opened and TearDown deletes it
 * afterwards, so every test, including the four-thread one, runs while the lock exists. Reads are
 * checked to accept only their own value types and to leave the output untouched when they refuse.
 */
#include <gp/registry_key.h>

#include "support/temp_root.h"

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace HV::GP;

namespace {

// Current-user key that the tests open writable and create when missing.
const std::u16string kSettings = u"Software\\Halverd\\Korvane Velmo Control Panel";
// Local-machine key that the tests only read through RegistryKey; putRaw writes it directly.
const std::u16string kDriver = u"SOFTWARE\\Halverd\\Korvane Velmo";

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override { DETAIL::createRegistryLock(); }
    void TearDown() override { DETAIL::deleteRegistryLock(); }

    // Writes a value of any type straight through the system, as another program would.
    static void putRaw(HKEY root, const std::u16string& path, const char16_t* name, DWORD type,
                       const void* data, DWORD size) {
        // Creates the key when it is missing, so a value can be planted before any RegistryKey
        // exists; KEY_WOW64_64KEY picks the 64-bit view whatever the test's own bitness.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Constructed before SetUp and destroyed after TearDown, so it spans the whole test.
    HV::GP::test::TempRoot root_;
};

}  // namespace

TEST_F(RegistryKeyTest, OpeningByFlags) {
    RegistryKey key;
    EXPECT_EQ(key.state(), RegistryKey::kClosed);
    // A missing key is not created without the create bit.
    EXPECT_FALSE(key.open(kSettings, RegistryKey::kRead | RegistryKey::kCurrentUser));
    // A failed open leaves the key kClosed with an empty path.
    EXPECT_EQ(key.state(), RegistryKey::kClosed);
    EXPECT_TRUE(key.path().empty());
    // The control panel's settings key: read, write, create, current user.
    EXPECT_TRUE(key.open(kSettings, 0x0F));
    EXPECT_EQ(key.state(), RegistryKey::kOpenCurrentUser);
    EXPECT_EQ(key.path(), kSettings);
    EXPECT_TRUE(key.writeBool("ShowTooltips", true));
    // Now it exists, read-only opening finds it, and the value written before.
    RegistryKey reader;
    // A second, independent object sees the value, with no flush before it.
    EXPECT_TRUE(reader.open(kSettings, RegistryKey::kRead | RegistryKey::kCurrentUser));
    bool tooltips = false;
    EXPECT_TRUE(reader.readBool("ShowTooltips", tooltips));
    EXPECT_TRUE(tooltips);
    // Neither root bit: nothing opens.
    EXPECT_FALSE(reader.open(kSettings, RegistryKey::kRead | RegistryKey::kWrite));
    EXPECT_EQ(reader.state(), RegistryKey::kClosed);
    EXPECT_FALSE(reader.readBool("ShowTooltips", tooltips));
}

TEST_F(RegistryKeyTest, LocalMachineInstallDirectory) {
    const std::u16string dir = u"C:\\Program Files\\Halverd\\Korvane Velmo";
    // Size is in bytes: (characters plus terminator) times two, so a 3-character string would give
    // (3+1)*2 = 8.
    putRaw(HKEY_LOCAL_MACHINE, kDriver, u"InstallDir", REG_SZ, dir.c_str(),
           static_cast<DWORD>((dir.size() + 1) * 2));
    RegistryKey key;
    // kLocalMachine alone, with no kRead bit, still opens for reading, and state() records which
    // root was used.
    ASSERT_TRUE(key.open(kDriver, RegistryKey::kLocalMachine));
    EXPECT_EQ(key.state(), RegistryKey::kOpenLocalMachine);
    std::u16string read;
    EXPECT_TRUE(key.readText("InstallDir", read));
    EXPECT_EQ(read, dir);
    // Opened for reading only: writes are refused by the system and reported as false.
    EXPECT_FALSE(key.writeDword("Other", 1));
    key.flush();  // no write access: nothing to flush, and no fault
    RegistryKey missing;
    // A missing key under the local-machine root fails to open and stays closed.
    EXPECT_FALSE(missing.open(u"SOFTWARE\\Nobody", RegistryKey::kLocalMachine));
    EXPECT_EQ(missing.state(), RegistryKey::kClosed);
}

TEST_F(RegistryKeyTest, ReadsAcceptOnlyTheirTypes) {
    const DWORD dword = 48000;
    const std::uint64_t qword = 7;
    const char16_t text[] = u"96000";
    // sizeof covers the implicit terminator: 5+1+6+1+1 = 14 units, 28 bytes, ending in the double
    // zero of a multi-string.
    const char16_t multi[] = u"first\0second\0";
    const char16_t expandable[] = u"%ProgramFiles%\\Halverd";
    const char16_t odd[] = u"ab";  // stored with an odd byte count: no terminator, half a unit
    putRaw(HKEY_CURRENT_USER, kSettings, u"Rate", REG_DWORD, &dword, 4);
    putRaw(HKEY_CURRENT_USER, kSettings, u"Big", REG_QWORD, &qword, 8);
    putRaw(HKEY_CURRENT_USER, kSettings, u"Text", REG_SZ, text, sizeof text);
    putRaw(HKEY_CURRENT_USER, kSettings, u"Multi", REG_MULTI_SZ, multi, sizeof multi);
    putRaw(HKEY_CURRENT_USER, kSettings, u"Expand", REG_EXPAND_SZ, expandable, sizeof expandable);
    // Five bytes: two whole units plus one stray byte.
    putRaw(HKEY_CURRENT_USER, kSettings, u"Odd", REG_SZ, odd, 5);
    putRaw(HKEY_CURRENT_USER, kSettings, u"Blob", REG_BINARY, "xy", 2);
    // A REG_SZ value with zero bytes of data.
    putRaw(HKEY_CURRENT_USER, kSettings, u"Empty", REG_SZ, "", 0);

    RegistryKey key;
    ASSERT_TRUE(key.open(kSettings, RegistryKey::kRead | RegistryKey::kCurrentUser));
    std::int32_t number = -1;
    EXPECT_TRUE(key.readDword(u"Rate", number));
    EXPECT_EQ(number, 48000);
    number = -1;
    // readDword takes only REG_DWORD: the text "96000", the 8-byte QWORD and an absent name are
    // all refused, and none of the failed reads touch number.
    EXPECT_FALSE(key.readDword(u"Text", number));
    EXPECT_FALSE(key.readDword(u"Big", number));
    EXPECT_FALSE(key.readDword(u"Missing", number));
    EXPECT_EQ(number, -1);

    std::u16string out = u"unchanged";
    // Non-string types are refused, and out keeps its old text.
    EXPECT_FALSE(key.readString(u"Rate", out));
    EXPECT_FALSE(key.readString(u"Blob", out));
    EXPECT_EQ(out, u"unchanged");
    EXPECT_TRUE(key.readString(u"Text", out));
    EXPECT_EQ(out, u"96000");
    // A multi-string reads back as its first string only.
    EXPECT_TRUE(key.readString(u"Multi", out));
    EXPECT_EQ(out, u"first");
    // An expandable string comes back as stored, with the variable not expanded.
    EXPECT_TRUE(key.readString(u"Expand", out));
    EXPECT_EQ(out, u"%ProgramFiles%\\Halverd");
    // The stray byte may add one unit after "ab", so the check allows up to three.
    EXPECT_TRUE(key.readString(u"Odd", out));
    EXPECT_EQ(out.substr(0, 2), u"ab");
    EXPECT_LE(out.size(), 3u);

    struct Has {
        const char16_t* name;
        bool expected;
    } has[] = {{u"Rate", true}, {u"Text", true},  {u"Multi", true},  {u"Expand", true},
               {u"Big", false}, {u"Blob", false}, {u"Empty", false}, {u"Missing", false}};
    // True only for the DWORD and the string values with data; the QWORD, the binary value, the
    // zero-byte REG_SZ and an absent name give false.
    for (const Has& h : has) EXPECT_EQ(key.hasValue(h.name), h.expected);
}

TEST_F(RegistryKeyTest, WritesAndDeletes) {
    RegistryKey key;
    ASSERT_TRUE(key.open(kSettings, 0x0F));
    EXPECT_TRUE(key.writeString("Empty", u""));
    EXPECT_TRUE(key.writeText("Skin", u"Dark \u00C9dition"));
    EXPECT_TRUE(key.writeDword("BufferSize", 0xFFFFFFFFu));
    EXPECT_TRUE(key.writeBool("StartMinimized", false));

    DWORD type = 0, size = 0;
    // handle() exposes the raw HKEY, so the stored type and byte size can be checked with the
    // system call itself.
    ASSERT_EQ(RegQueryValueExW(key.handle(), u"Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 2u);  // the terminating zero alone
    std::u16string text;
    EXPECT_TRUE(key.readString(u"Skin", text));
    EXPECT_EQ(text, u"Dark \u00C9dition");
    std::int32_t number = 0;
    EXPECT_TRUE(key.readDword(u"BufferSize", number));
    // 0xFFFFFFFF comes back through the signed 32-bit output as -1, the same bits.
    EXPECT_EQ(number, -1);
    bool flag = true;
    EXPECT_TRUE(key.readBoolValue("StartMinimized", flag));
    EXPECT_FALSE(flag);

    EXPECT_TRUE(key.deleteValue(u"Skin"));
    // The first delete removed the value, so the second fails; both delete calls and both has
    // calls act on the same value name.
    EXPECT_FALSE(key.deleteNamedValue(u"Skin"));
    EXPECT_FALSE(key.hasValueNamed(u"Skin"));
    key.flush();

    // A key whose open failed refuses everything.
    RegistryKey closed;
    // Without the create bit, a missing key fails to open, and every later call on it returns
    // false.
    EXPECT_FALSE(closed.open(u"Software\\Missing", RegistryKey::kCurrentUser));
    EXPECT_FALSE(closed.writeString("x", u"y"));
    EXPECT_FALSE(closed.writeDword("x", 1));
    EXPECT_FALSE(closed.deleteValue(u"x"));
    EXPECT_FALSE(closed.hasValue(u"x"));
}

TEST_F(RegistryKeyTest, ReopeningClosesThePreviousKey) {
    RegistryKey key;
    ASSERT_TRUE(key.openPath(kSettings, 0x0F));
    EXPECT_TRUE(key.writeDword("A", 1));
    // Opening again closes the previous key first; the new subkey is empty, so A is not found in
    // it.
    ASSERT_TRUE(key.open(kSettings + u"\\Sub", 0x0F));
    EXPECT_EQ(key.path(), kSettings + u"\\Sub");
    std::int32_t a = 0;
    EXPECT_FALSE(key.readDword(u"A", a));
    // kCurrentUser alone reopens the existing key for reading.
    ASSERT_TRUE(key.open(kSettings, RegistryKey::kCurrentUser));
    EXPECT_TRUE(key.readDword(u"A", a));
    EXPECT_EQ(a, 1);
}

TEST_F(RegistryKeyTest, ThreadsShareTheRegistryThroughTheLock) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own RegistryKey and writes 20 names of its own, 80 in all, so no
        // write overwrites another thread's.
        threads.emplace_back([t] {
            RegistryKey key;
            ASSERT_TRUE(key.open(kSettings, 0x0F));
            for (int i = 0; i < 20; ++i) {
                const std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_TRUE(key.writeDword(name.c_str(), static_cast<std::uint32_t>(i)));
            }
        });
    }
    for (auto& t : threads) t.join();
    RegistryKey key;
    ASSERT_TRUE(key.open(kSettings, RegistryKey::kCurrentUser));
    for (int t = 0; t < 4; ++t) {
        std::int32_t v = -1;
        // u'0' + t gives the digit, so t = 2 builds "T2_19", the last value thread 2 wrote.
        EXPECT_TRUE(key.readDword(u"T" + std::u16string(1, char16_t(u'0' + t)) + u"_19", v));
        EXPECT_EQ(v, 19);
    }
}
