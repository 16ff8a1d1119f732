// Windows paths to Linux paths: normalisation (checked against Python's ntpath where it applies),
// Windows' own rules beyond it, lookup without case, and nothing leaving its drive.
#include <hvtest/python_reference.h>
#include "temp_root.h"

#include <win32/internal/drives.h>
#include <win32/internal/path_mapping.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace {

using hv::win32::MapMode;
using hv::win32::MappedPath;
using hv::win32::WindowsPath;
using hv::win32::testing::TempRoot;
namespace fs = std::filesystem;

std::string narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

std::u16string normalized(std::u16string_view path, DWORD* error = nullptr) {
    WindowsPath out;
    DWORD rc = hv::win32::normalizeWindowsPath(path, &out);
    if (error) *error = rc;
    if (rc != ERROR_SUCCESS) return u"<error>";
    return out.text();
}

// Drive C:'s folder (made, with its standard folders, by this first use).
std::string driveC() {
    hv::win32::DriveInfo drive;
    hv::win32::findDrive(u'C', &drive);
    return drive.root;
}

TEST(PathMapping, AbsolutePathsNormaliseAsPythonsNtpath) {
    const std::u16string cases[] = {
        u"C:\\a\\b",
        u"C:/a/b",
        u"c:\\a\\..\\..\\..\\b",
        u"C:\\a\\.\\b\\\\c",
        u"C:\\a\\b\\",
        u"C:\\",
        u"C:\\..\\x",
        u"Z:\\tmp\\..\\etc\\passwd",
        u"C:/Program Files/Halverd/../Common Files/",
        u"C:\\\u00c4rger\\\u4e2d\\\U0001F3B5.txt",
        u"C:\\a\\b\\..",
        u"C:\\a/./b/../../c",
        u"C:\\...\\x",
    };
    std::vector<std::string> inputs;
    for (const auto& c : cases) inputs.push_back(hv::test::jsonString16(c));
    auto expected = hv::test::pythonMap("ntpath.normpath(x)", inputs);
    ASSERT_EQ(expected.size(), std::size(cases)) << "python3 did not answer";
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto reference = hv::test::jsonStrings(expected[i]).at(0);
        reference[0] = static_cast<char16_t>(std::toupper(reference[0]));  // the drive is kept upper case
        EXPECT_EQ(normalized(cases[i]), reference) << narrow(cases[i]);
    }
}

TEST(PathMapping, WindowsRulesBeyondNtpath) {
    ASSERT_TRUE(SetCurrentDirectoryW(u"Z:\\"));
    const std::string previous = fs::current_path();
    struct Case {
        const char16_t* path;
        const char16_t* expected;  // null: the error below
        DWORD error;
    } const cases[] = {
        // Trailing dots and spaces leave the last name; a single trailing dot leaves any name.
        {u"C:\\dir\\name. . ", u"C:\\dir\\name", 0},
        {u"C:\\dir.\\name", u"C:\\dir\\name", 0},
        {u"C:\\dir..\\x", u"C:\\dir..\\x", 0},
        {u"C:\\keep \\x", u"C:\\keep \\x", 0},
        // Device and verbatim prefixes.
        {u"\\\\?\\C:\\a\\b", u"C:\\a\\b", 0},
        {u"\\\\?\\C:\\name.", u"C:\\name.", 0},
        {u"\\\\?\\C:\\a/b", nullptr, ERROR_INVALID_NAME},
        {u"\\\\.\\C:\\a/b", u"C:\\a\\b", 0},
        {u"//./c:/x", u"C:\\x", 0},
        {u"\\\\?\\UNC\\server\\share", nullptr, ERROR_BAD_NETPATH},
        {u"\\\\server\\share\\x", nullptr, ERROR_BAD_NETPATH},
        {u"\\\\?\\Volume{x}\\", nullptr, ERROR_PATH_NOT_FOUND},
        // Relative forms resolve against the current directory (Z:\ here).
        {u"rel\\x", u"Z:\\rel\\x", 0},
        {u"\\rooted", u"Z:\\rooted", 0},
        {u"C:relative", u"C:\\relative", 0},
        {u"Z:relative", u"Z:\\relative", 0},
        {u"..\\..\\up", u"Z:\\up", 0},
        // Names Windows forbids.
        {u"", nullptr, ERROR_PATH_NOT_FOUND},
        {u"C:\\a<b", nullptr, ERROR_INVALID_NAME},
        {u"C:\\a|b", nullptr, ERROR_INVALID_NAME},
        {u"C:\\a*", nullptr, ERROR_INVALID_NAME},
        {u"C:\\a?", nullptr, ERROR_INVALID_NAME},
        {u"C:\\a:stream", nullptr, ERROR_INVALID_NAME},
        {u"C:\\a\x01", nullptr, ERROR_INVALID_NAME},
        {u"C:\\dir\\NUL", nullptr, ERROR_INVALID_NAME},
        {u"C:\\dir\\con.txt", nullptr, ERROR_INVALID_NAME},
        {u"C:\\com1\\x", nullptr, ERROR_INVALID_NAME},
        {u"C:\\lpt9 .log", nullptr, ERROR_INVALID_NAME},
        {u"C:\\console", u"C:\\console", 0},
        {u"C:\\com10", u"C:\\com10", 0},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        std::u16string text = normalized(c.path, &error);
        if (c.expected) {
            EXPECT_EQ(text, c.expected) << narrow(c.path);
        } else {
            EXPECT_EQ(error, c.error) << narrow(c.path);
        }
    }
    fs::current_path(previous);
}

void makeFile(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string mapped(std::u16string_view path, MapMode mode, DWORD* error) {
    MappedPath out;
    *error = hv::win32::mapWindowsPath(path, mode, &out);
    return out.linux;
}

TEST(PathMapping, LookupIgnoresCaseTriesExactFirstAndCreationReusesSpelling) {
    TempRoot root;
    fs::path c = driveC();
    makeFile(c / "Data" / "Skins" / "Logo.PNG");
    makeFile(c / "Data" / "twin.txt", "lower");
    makeFile(c / "Data" / "TWIN.TXT", "upper");
    std::string base = c;
    DWORD error;
    EXPECT_EQ(mapped(u"c:\\DATA\\skins\\logo.png", MapMode::Existing, &error), base + "/Data/Skins/Logo.PNG");
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_EQ(mapped(u"C:\\data\\TWIN.TXT", MapMode::Existing, &error), base + "/Data/TWIN.TXT");
    EXPECT_EQ(mapped(u"C:\\data\\twin.txt", MapMode::Existing, &error), base + "/Data/twin.txt");
    EXPECT_EQ(mapped(u"C:\\data\\Twin.Txt", MapMode::Existing, &error), base + "/Data/TWIN.TXT")
        << "without an exact match the first in upper-case order wins";
    EXPECT_EQ(mapped(u"C:\\DATA\\New File.txt", MapMode::Create, &error), base + "/Data/New File.txt");

    // Through the API: an existing spelling is reused, never doubled.
    HANDLE h =
        CreateFileW(u"C:\\DATA\\SKINS\\LOGO.png", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(h);
    ASSERT_TRUE(CreateDirectoryW(u"c:\\data\\skins\\Sub", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Data\\Skins\\SUB", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(c / "Data" / "Skins"))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Logo.PNG", "Sub"}));

    mapped(u"C:\\Data\\Missing\\x.txt", MapMode::Create, &error);
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    mapped(u"C:\\Data\\missing.txt", MapMode::Existing, &error);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    mapped(u"C:\\Data\\twin.txt\\below", MapMode::Create, &error);
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    mapped(u"Q:\\x", MapMode::Existing, &error);
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

TEST(PathMapping, NothingLeavesItsDrive) {
    TempRoot root;
    fs::path c = driveC();
    std::string base = c;
    makeFile(fs::path(root.path()) / "secret.txt", "outside");
    makeFile(c / "inside.txt", "inside");
    fs::create_directories(c / "dir");
    fs::create_symlink(fs::path(root.path()) / "secret.txt", c / "absolute-out");
    fs::create_symlink("../../secret.txt", c / "dir" / "relative-out");
    fs::create_symlink("../../../../inside.txt", c / "dir" / "relative-clamped");
    fs::create_symlink(base + "/inside.txt", c / "absolute-in");
    fs::create_symlink(base + "/dir/../../secret.txt", c / "absolute-in-then-up");
    fs::create_symlink(base + "/dir/created.txt", c / "dangling-in");
    fs::create_symlink("/tmp/hvwin32-never-created", c / "dangling-out");
    fs::create_symlink("loop-b", c / "loop-a");
    fs::create_symlink("loop-a", c / "loop-b");

    struct Case {
        const char16_t* path;
        MapMode mode;
        const char* expected;  // below the drive's folder; null: the error
        DWORD error;
    } const cases[] = {
        {u"C:\\..\\..\\secret.txt", MapMode::Existing, nullptr, ERROR_FILE_NOT_FOUND},
        {u"C:\\dir\\..\\..\\inside.txt", MapMode::Existing, "/inside.txt", 0},
        {u"C:\\absolute-out", MapMode::Existing, nullptr, ERROR_ACCESS_DENIED},
        {u"C:\\dangling-out", MapMode::Create, nullptr, ERROR_ACCESS_DENIED},
        {u"C:\\dir\\relative-out", MapMode::Existing, nullptr, ERROR_FILE_NOT_FOUND},
        {u"C:\\dir\\relative-clamped", MapMode::Existing, "/inside.txt", 0},
        {u"C:\\absolute-in", MapMode::Existing, "/inside.txt", 0},
        {u"C:\\absolute-in-then-up", MapMode::Existing, nullptr, ERROR_FILE_NOT_FOUND},
        {u"C:\\dangling-in", MapMode::Create, "/dir/created.txt", 0},
        {u"C:\\loop-a", MapMode::Existing, nullptr, ERROR_CANT_RESOLVE_FILENAME},
        {u"C:\\absolute-out", MapMode::ExistingLink, "/absolute-out", 0},
    };
    for (const auto& c : cases) {
        DWORD error;
        std::string linux = mapped(c.path, c.mode, &error);
        if (c.expected) {
            EXPECT_EQ(error, ERROR_SUCCESS) << narrow(c.path);
            EXPECT_EQ(linux, base + c.expected) << narrow(c.path);
        } else {
            EXPECT_EQ(error, c.error) << narrow(c.path);
        }
    }
    // Creating through a link that leads out is refused; the outside stays untouched.
    EXPECT_EQ(CreateFileW(u"C:\\dangling-out", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fs::exists("/tmp/hvwin32-never-created"));
    // Deleting a link deletes the link, not its target.
    ASSERT_TRUE(DeleteFileW(u"C:\\absolute-out"));
    EXPECT_TRUE(fs::exists(fs::path(root.path()) / "secret.txt"));
}

TEST(PathMapping, LinuxPathsHaveAWindowsForm) {
    TempRoot root;
    std::string c = driveC();
    EXPECT_EQ(c, fs::canonical(fs::path(root.path()) / "drive_c").string());
    EXPECT_EQ(hv::win32::windowsPathFromLinux(c), u"C:\\");
    EXPECT_EQ(hv::win32::windowsPathFromLinux(c + "/Program Files/x.dll"), u"C:\\Program Files\\x.dll");
    // A folder that merely starts with the drive's name is not on the drive.
    std::string sibling = c + "x/y";
    std::u16string expected = u"Z:" + std::u16string(sibling.begin(), sibling.end());
    std::replace(expected.begin(), expected.end(), u'/', u'\\');
    EXPECT_EQ(hv::win32::windowsPathFromLinux(sibling), expected);
    EXPECT_EQ(hv::win32::windowsPathFromLinux("/"), u"Z:\\");
    EXPECT_EQ(hv::win32::windowsPathFromLinux("/usr/lib/x.so"), u"Z:\\usr\\lib\\x.so");
    // And back again.
    MappedPath back;
    ASSERT_EQ(hv::win32::mapWindowsPath(u"C:\\Program Files", MapMode::Existing, &back), ERROR_SUCCESS);
    EXPECT_EQ(back.linux, c + "/Program Files");
}

}  // namespace
