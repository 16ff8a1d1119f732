// File handles as Windows behaves: dispositions and their last errors, reads and writes at the
// file pointer or at an OVERLAPPED offset, access rules, byte-range locks between handles,
// attributes, directories and the current directory.
#include "temp_root.h"
#include "test_support.h"

#include <win32/internal/drives.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using hv::win32::test::ScopedHandle;
using hv::win32::testing::TempRoot;
namespace fs = std::filesystem;

fs::path driveC() {
    hv::win32::DriveInfo drive;
    hv::win32::findDrive(u'C', &drive);
    return drive.root;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Files, CreationDispositionsAndTheirLastErrors) {
    TempRoot root;
    fs::path c = driveC();
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD lastError;
        const char* contentAfter;  // null: the file does not exist afterwards
    } const cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const auto& k : cases) {
        fs::remove(c / "f.txt");
        if (k.exists) std::ofstream(c / "f.txt") << "old";
        SetLastError(12345);
        HANDLE h = CreateFileW(u"C:\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, k.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string label =
            "disposition " + std::to_string(k.disposition) + (k.exists ? " existing" : " missing");
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, k.opens) << label;
        EXPECT_EQ(GetLastError(), k.lastError) << label;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        bool existsAfter = fs::exists(c / "f.txt");
        EXPECT_EQ(existsAfter, k.contentAfter != nullptr) << label;
        if (existsAfter && k.contentAfter) {
            EXPECT_EQ(readAll(c / "f.txt"), k.contentAfter) << label;
        }
    }
    EXPECT_EQ(CreateFileW(u"C:\\f.txt", GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "truncating needs write access";
    EXPECT_EQ(CreateFileW(u"C:\\no\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFileW(u"C:\\bad|name", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST(Files, ReadWriteSeekAndSize) {
    TempRoot root;
    ScopedHandle h(
        CreateFileW(u"C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_NE(h.get(), INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);

    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "6789");
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr)) << "the end of a file is not an error";
    EXPECT_EQ(done, 0u);

    EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u) << "a failed seek leaves the pointer";

    // Past 4 GiB with the high part: the file grows sparsely when written there.
    LONG highPart = 1;
    EXPECT_EQ(SetFilePointer(h, 2, &highPart, FILE_BEGIN), 2u);
    EXPECT_EQ(highPart, 1);
    ASSERT_TRUE(WriteFile(h, "!", 1, &done, nullptr));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 0x100000003LL);
    LARGE_INTEGER to, at;
    to.QuadPart = 5;
    ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 5);

    to.QuadPart = std::numeric_limits<LONGLONG>::max();
    EXPECT_FALSE(SetFilePointerEx(h, to, &at, FILE_CURRENT)) << "a move past the largest position";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 5u);
}

TEST(Files, OverlappedOffsetsCompleteAtOnceAndSetTheEvent) {
    TempRoot root;
    ScopedHandle h(CreateFileW(u"C:\\o.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_FLAG_OVERLAPPED, nullptr));
    ASSERT_NE(h.get(), INVALID_HANDLE_VALUE);
    ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.Offset = 4;
    ov.hEvent = event;
    ASSERT_TRUE(WriteFile(h, "abcd", 4, nullptr, &ov));
    EXPECT_EQ(ov.InternalHigh, 4u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);

    char buffer[8] = {};
    ov.Offset = 2;
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(h, buffer, 8, &done, &ov));
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(std::string(buffer, 6), std::string("\0\0abcd", 6));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

    ov.Offset = 100;
    EXPECT_FALSE(ReadFile(h, buffer, 8, &done, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));

    // All ones as the offset appends.
    ov.Offset = ov.OffsetHigh = 0xFFFFFFFFu;
    ASSERT_TRUE(WriteFile(h, "Z", 1, &done, &ov));
    EXPECT_EQ(GetFileSize(h, nullptr), 9u);
}

TEST(Files, AccessRulesOfHandlesReadOnlyFilesAndDirectories) {
    TempRoot root;
    fs::path c = driveC();
    std::ofstream(c / "ro.txt") << "data";
    fs::permissions(c / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directories(c / "Folder");

    EXPECT_EQ(CreateFileW(u"C:\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesW(u"C:\\RO.TXT") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(DeleteFileW(u"C:\\ro.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    ScopedHandle reader(
        CreateFileW(u"C:\\ro.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
    DWORD done;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ScopedHandle writer(CreateFileW(u"C:\\w.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    char byte;
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x7FF0), &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // A directory opens only with backup semantics, and never for writing.
    EXPECT_EQ(CreateFileW(u"C:\\folder", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ScopedHandle dir(CreateFileW(u"C:\\folder", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    EXPECT_NE(dir.get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(dir, &byte, 1, &done, nullptr));
}

TEST(Files, ByteRangeLocksBetweenHandles) {
    TempRoot root;
    ScopedHandle a(CreateFileW(u"C:\\lock.bin", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr));
    // A second handle opened for reading only can still take an exclusive lock.
    HANDLE b = CreateFileW(u"C:\\lock.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a.get(), INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    constexpr DWORD kExclusiveNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;

    ASSERT_TRUE(LockFileEx(a, kExclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole));
    EXPECT_FALSE(LockFileEx(b, kExclusiveNow, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_FALSE(LockFileEx(b, LOCKFILE_FAIL_IMMEDIATELY, 0, 10, 0, &whole)) << "a shared lock conflicts too";
    EXPECT_FALSE(LockFileEx(a, kExclusiveNow, 0, 1, 0, &whole)) << "a handle's own locks conflict as well";

    EXPECT_FALSE(UnlockFileEx(a, 0, 10, 0, &whole));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED)) << "unlocking takes the exact range";
    ASSERT_TRUE(UnlockFileEx(a, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole));

    // Shared locks coexist; disjoint ranges do not touch.
    ASSERT_TRUE(LockFileEx(a, LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &whole));
    ASSERT_TRUE(LockFileEx(b, LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &whole));
    OVERLAPPED far{};
    far.Offset = 1000;
    ASSERT_TRUE(LockFileEx(b, kExclusiveNow, 0, 10, 0, &far));
    EXPECT_FALSE(LockFileEx(a, kExclusiveNow, 0, 10, 0, &far));

    // Closing a handle gives up its locks.
    CloseHandle(b);
    EXPECT_TRUE(LockFileEx(a, kExclusiveNow, 0, 10, 0, &far));
}

TEST(Files, AttributesOfFilesFoldersAndHiddenNames) {
    TempRoot root;
    fs::path c = driveC();
    std::ofstream(c / "plain.txt") << "12345";
    std::ofstream(c / ".hidden") << "";
    fs::create_directories(c / "Dir");
    EXPECT_EQ(GetFileAttributesW(u"C:\\plain.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(u"C:\\.hidden"),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\missing.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"C:\\missing\\x.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\PLAIN.TXT", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // FILETIME counts 100 ns from 1601: a file written now is after 2020 (132223104000000000).
    ULONGLONG written = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
    EXPECT_GT(written, 132223104000000000ull);
    EXPECT_FALSE(GetFileAttributesExW(u"C:\\plain.txt", GetFileExMaxInfoLevel, &data));
}

TEST(Files, DirectoriesAndTheCurrentDirectory) {
    TempRoot root;
    const auto previous = fs::current_path();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Work\\a\\b", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\work"));

    WCHAR buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    EXPECT_EQ(std::u16string(buffer, length), u"C:\\Work");
    EXPECT_EQ(GetCurrentDirectoryW(3, buffer), length + 1)
        << "too small a buffer asks for the size with its zero";

    // Relative names resolve against it.
    HANDLE h = CreateFileW(u"rel.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(GetFileAttributesW(u"C:\\WORK\\REL.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(u"..\\Work\\rel.txt"), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(GetLongPathNameW(u"C:\\WORK\\rel.txt", buffer, MAX_PATH), 15u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\WORK\\rel.txt") << "no short names: the path comes back as given";
    EXPECT_EQ(GetLongPathNameW(u"C:\\WORK\\none.txt", buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    fs::current_path(previous);
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work\\rel.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    CloseHandle(h);
    ASSERT_TRUE(DeleteFileW(u"C:\\work\\REL.txt"));
    EXPECT_FALSE(DeleteFileW(u"C:\\work\\REL.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\WORK"));
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\"));
}

}  // namespace
