// The C run-time's wide file functions: _wfopen modes and errors, 64-bit positions, the OS handle
// behind a stream with its locks, _fcloseall, and _wsplitpath exactly as the CRT splits.
#include "temp_root.h"

#include <win32/crt.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using hv::win32::testing::TempRoot;

std::u16string at(const WCHAR* text) {
    return text;
}

TEST(CrtFiles, SplitPathAsTheRunTimeDoes) {
    struct Case {
        const char16_t* path;
        const char16_t* drive;
        const char16_t* dir;
        const char16_t* name;
        const char16_t* ext;
    } const cases[] = {
        {u"C:\\Data\\x.PNG", u"C:", u"\\Data\\", u"x", u".PNG"},
        {u"C:/Data/Skins/pack.ctr", u"C:", u"/Data/Skins/", u"pack", u".ctr"},
        {u"C:", u"C:", u"", u"", u""},
        {u"C:\\", u"C:", u"\\", u"", u""},
        {u"C:name", u"C:", u"", u"name", u""},
        {u"C:\\Data", u"C:", u"\\", u"Data", u""},
        {u"C:\\dir\\.cfg", u"C:", u"\\dir\\", u"", u".cfg"},
        {u"C:\\dir.d\\file", u"C:", u"\\dir.d\\", u"file", u""},
        {u"C:\\a.b.c", u"C:", u"\\", u"a.b", u".c"},
        {u"C:\\dir\\..", u"C:", u"\\dir\\", u".", u"."},
        {u"file.", u"", u"", u"file", u"."},
        {u"\\\\srv\\share\\dir\\a.txt", u"", u"\\\\srv\\share\\dir\\", u"a", u".txt"},
        {u"1:x", u"1:", u"", u"x", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
        _wsplitpath(c.path, drive, dir, name, ext);
        std::string label(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        EXPECT_EQ(at(drive), c.drive) << label;
        EXPECT_EQ(at(dir), c.dir) << label;
        EXPECT_EQ(at(name), c.name) << label;
        EXPECT_EQ(at(ext), c.ext) << label;
    }
    // Outputs may be left out; a part that does not fit empties all of them.
    WCHAR name[_MAX_FNAME];
    _wsplitpath(u"C:\\x\\y.z", nullptr, nullptr, name, nullptr);
    EXPECT_EQ(at(name), u"y");
    WCHAR small[3] = {u'?', u'?', u'?'}, drive[_MAX_DRIVE];
    EXPECT_EQ(_wsplitpath_s(u"C:\\long\\name.txt", drive, _MAX_DRIVE, small, 3, nullptr, 0, nullptr, 0),
              ERANGE);
    EXPECT_EQ(drive[0], 0);
    EXPECT_EQ(small[0], 0);
    std::u16string longDir = u"C:\\" + std::u16string(300, u'd') + u"\\f.txt";
    WCHAR dir[_MAX_DIR];
    _wsplitpath(longDir.c_str(), drive, dir, name, nullptr);
    EXPECT_EQ(dir[0], 0) << "a directory longer than _MAX_DIR does not fit";
}

TEST(CrtFiles, OpenModesErrorsAndPositions) {
    TempRoot root;
    errno = 0;
    EXPECT_EQ(_wfopen(u"C:\\missing.bin", u"rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wfopen(u"C:\\x.bin", u"rq"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_wfopen(u"C:\\bad|name.bin", u"wb"), nullptr);
    EXPECT_EQ(errno, EINVAL);

    FILE* out = _wfopen(u"C:\\Data.bin", u"wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fwrite("0123456789", 1, 10, out), 10u);
    char byte;
    EXPECT_EQ(std::fread(&byte, 1, 1, out), 0u) << "a write-only stream does not read";
    std::fclose(out);
    EXPECT_EQ(_wfopen(u"C:\\DATA.BIN", u"wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);

    FILE* in = _wfopen(u"c:\\data.BIN", u"rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(_fseeki64(in, -3, SEEK_END), 0);
    EXPECT_EQ(_ftelli64(in), 7);
    char tail[8] = {};
    EXPECT_EQ(std::fread(tail, 1, 8, in), 3u);
    EXPECT_STREQ(tail, "789");
    EXPECT_TRUE(std::feof(in));
    EXPECT_EQ(std::fwrite("x", 1, 1, in), 0u) << "a read-only stream does not write";
    // Positions beyond 4 GiB.
    ASSERT_EQ(_fseeki64(in, 5000000000LL, SEEK_SET), 0);
    EXPECT_EQ(_ftelli64(in), 5000000000LL);
    std::fclose(in);

    FILE* append = _wfopen(u"C:\\data.bin", u"a+b");
    ASSERT_NE(append, nullptr);
    ASSERT_EQ(_fseeki64(append, 0, SEEK_SET), 0);
    std::fputc('A', append);
    std::fflush(append);
    ASSERT_EQ(_fseeki64(append, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(append), '0') << "appending writes at the end and reads anywhere";
    std::fclose(append);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\data.bin", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 11u);
}

TEST(CrtFiles, TheStreamsHandleLocksAndCloseAll) {
    TempRoot root;
    FILE* create = _wfopen(u"C:\\locked.dat", u"wb");
    ASSERT_NE(create, nullptr);
    std::fclose(create);

    // Two read streams: an exclusive lock through one keeps the other out until it closes.
    FILE* first = _wfopen(u"C:\\locked.dat", u"rb");
    FILE* second = _wfopen(u"C:\\locked.dat", u"rb");
    ASSERT_TRUE(first && second);
    auto handleOf = [](FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); };
    ASSERT_NE(handleOf(first), INVALID_HANDLE_VALUE);
    EXPECT_NE(handleOf(first), handleOf(second));
    OVERLAPPED whole{};
    constexpr DWORD kExclusiveNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    ASSERT_TRUE(LockFileEx(handleOf(first), kExclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole));
    EXPECT_FALSE(LockFileEx(handleOf(second), kExclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole));
    HANDLE firstHandle = handleOf(first);
    std::fclose(first);
    EXPECT_EQ(GetFileSize(firstHandle, nullptr), INVALID_FILE_SIZE) << "fclose closed the handle";
    EXPECT_TRUE(LockFileEx(handleOf(second), kExclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole));

    EXPECT_EQ(_get_osfhandle(-5), -1);
    EXPECT_EQ(errno, EBADF);
    FILE* third = _wfopen(u"C:\\other.dat", u"w+b");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(_fcloseall(), 2);
    EXPECT_EQ(_fcloseall(), 0);
}

}  // namespace
