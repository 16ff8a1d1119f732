// GetFullPathNameW: relative paths joined to the current directory as Python's ntpath joins and
// normalises them, and the call's own rules for buffers, file parts and trailing separators.
#include <hvtest/python_reference.h>

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::u16string fullPath(const std::u16string& path, std::u16string* filePart = nullptr) {
    WCHAR buffer[512];
    LPWSTR part = nullptr;
    DWORD n = GetFullPathNameW(path.c_str(), 512, buffer, &part);
    if (filePart) *filePart = part ? std::u16string(part) : u"(none)";
    return n ? std::u16string(buffer, n) : u"(error)";
}

class FullPathName : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetCurrentDirectoryW(u"Z:\\tmp")); }
    void TearDown() override { std::filesystem::current_path(previous_); }
    std::filesystem::path previous_ = std::filesystem::current_path();
};

TEST_F(FullPathName, RelativePathsJoinTheCurrentDirectoryAsNtpathDoes) {
    const std::u16string cases[] = {u"a\\b.txt",    u"..\\x",      u".\\a\\..\\c", u"\\etc\\hosts",
                                    u"a/b/../../c", u"Z:relative", u"C:\\a\\b"};
    std::vector<std::string> inputs;
    for (const auto& c : cases) inputs.push_back(hv::test::jsonString16(c));
    auto expected = hv::test::pythonMap("ntpath.normpath(ntpath.join('Z:\\\\tmp', x))", inputs);
    ASSERT_EQ(expected.size(), std::size(cases)) << "python3 did not answer";
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fullPath(cases[i]), hv::test::jsonStrings(expected[i]).at(0));
}

TEST_F(FullPathName, FilePartTrailingSeparatorAndBufferSize) {
    std::u16string part;
    EXPECT_EQ(fullPath(u"C:\\dir\\name.txt", &part), u"C:\\dir\\name.txt");
    EXPECT_EQ(part, u"name.txt");
    EXPECT_EQ(fullPath(u"C:\\dir\\sub\\", &part), u"C:\\dir\\sub\\");
    EXPECT_EQ(part, u"(none)");
    EXPECT_EQ(fullPath(u"C:\\", &part), u"C:\\");
    EXPECT_EQ(part, u"(none)");
    EXPECT_EQ(fullPath(u"C:\\dir\\name. . "), u"C:\\dir\\name");

    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetFullPathNameW(u"C:\\abc", 4, small, nullptr), 7u);  // the length with its zero
    EXPECT_EQ(small[0], u'x');
    EXPECT_EQ(GetFullPathNameW(u"C:\\abc", 0, nullptr, nullptr), 7u);
    WCHAR exact[7];
    EXPECT_EQ(GetFullPathNameW(u"C:\\abc", 7, exact, nullptr), 6u);
    EXPECT_EQ(GetFullPathNameW(u"", 7, exact, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
