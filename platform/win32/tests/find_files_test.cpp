// Finding files: Windows' wildcard rules, and what a directory search returns.
#include "temp_root.h"

#include <win32/internal/drives.h>
#include <win32/internal/wildcards.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using hv::win32::testing::TempRoot;
namespace fs = std::filesystem;

TEST(FindFiles, WildcardsMatchAsWindowsMatchesThem) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    } const cases[] = {
        {u"*", u"a.txt", true},
        {u"*.*", u"noext", true},  // "*.*" is everything
        {u"*.*", u".", true},
        {u"*.", u"noext", true},  // "*." is names without an extension
        {u"*.", u"a.txt", false},
        {u"*.txt", u"a.txt", true},
        {u"*.TXT", u"a.txt", true},
        {u"*.txt", u"a.b.txt", true},
        {u"*.txt", u"a.txt.bak", false},
        {u"*.txt", u"atxt", false},
        {u"a.*", u"a", true},  // ".*" may match nothing at the end
        {u"a.*", u"a.b", true},
        {u"a.*", u"ab", false},
        {u"?", u"a", true},
        {u"?", u"ab", false},
        {u"??", u"a", true},                // '?' before the end may match nothing
        {u"file?.txt", u"file.txt", true},  // ... and before a dot
        {u"file?.txt", u"file1.txt", true},
        {u"file?.txt", u"file12.txt", false},
        {u"*.t?t", u"x.txt", true},
        {u"*.t?t", u"x.tt", false},
        {u"a*b*c", u"aXXbYc", true},
        {u"*a*", u"bab", true},
        {u"*a", u"bab", false},
        {u"Logo.png", u"LOGO.PNG", true},
        {u"Logo.png", u"Logo.pngx", false},
        {u"\u00e4*", u"\u00c4rger", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hv::win32::matchesFindPattern(c.name, c.pattern), c.matches)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)) << " ~ "
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
}

std::vector<std::pair<std::u16string, DWORD>> findAll(const char16_t* pattern, DWORD* error) {
    std::vector<std::pair<std::u16string, DWORD>> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return found;
    }
    do {
        found.emplace_back(data.cFileName, data.dwFileAttributes);
    } while (FindNextFileW(find, &data));
    *error = GetLastError();
    EXPECT_TRUE(FindClose(find));
    return found;
}

TEST(FindFiles, DirectorySearchesListEntriesInWindowsOrder) {
    TempRoot root;
    hv::win32::DriveInfo c;
    hv::win32::findDrive(u'C', &c);
    fs::path dir = fs::path(c.root) / "Docs";
    fs::create_directories(dir / "sub");
    for (const char* name : {"b.png", "A.PNG", ".hidden", "manual.pdf", "c.png.bak", "bad:name"})
        std::ofstream(dir / name) << "1234";

    DWORD error = 0;
    auto all = findAll(u"C:\\docs\\*", &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    std::vector<std::u16string> names;
    for (const auto& [name, attributes] : all) names.push_back(name);
    // "." and ".." first, then by upper-case name; a name Windows cannot show is left out.
    EXPECT_EQ(names, (std::vector<std::u16string>{u".", u"..", u".hidden", u"A.PNG", u"b.png", u"c.png.bak",
                                                  u"manual.pdf", u"sub"}));
    EXPECT_EQ(all[0].second, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(all[2].second, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(all[7].second, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

    auto pngs = findAll(u"C:/DOCS/*.png", &error);
    ASSERT_EQ(pngs.size(), 2u);
    EXPECT_EQ(pngs[0].first, u"A.PNG");
    EXPECT_EQ(pngs[1].first, u"b.png");

    WIN32_FIND_DATAW data;
    HANDLE one = FindFirstFileW(u"C:\\docs\\MANUAL.PDF", &data);
    ASSERT_NE(one, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"manual.pdf") << "the name as it is on disk";
    EXPECT_EQ(data.nFileSizeLow, 4u);
    FindClose(one);

    // A drive root has no "." and "..".
    auto rootEntries = findAll(u"C:\\*", &error);
    ASSERT_FALSE(rootEntries.empty());
    EXPECT_NE(rootEntries[0].first, u".");

    struct Failure {
        const char16_t* pattern;
        DWORD error;
    } const failures[] = {
        {u"C:\\docs\\*.xyz", ERROR_FILE_NOT_FOUND},
        {u"C:\\docs\\", ERROR_FILE_NOT_FOUND},
        {u"C:\\nowhere\\*", ERROR_PATH_NOT_FOUND},
        {u"C:\\do*\\*", ERROR_INVALID_NAME},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(FindFirstFileW(f.pattern, &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), f.error);
    }
    EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x7FF0)));
}

}  // namespace
