/*
 * Tests the IStorage implementations: FileStorage over files in a temporary directory,
 * MemoryStorage over a caller's buffer, ResourceStorage over resources of a loaded module, and
 * RangeLimitingStorage as a window onto another storage. Each test drives open, read, write, seek
 * and close, and checks the returned counts together with tell() and state(), which moves between
 * kOk, kEndOfData, kError and kClosed. The file tests bracket each case with FileTypes::init and
 * shutdown, because opening for writing depends on the path's looked-up file type. Two tests seek
 * past three and four gigabytes to check 64-bit positions.
 */
#include <gp/file_storage.h>
#include <gp/file_types.h>
#include <gp/memory_storage.h>
#include <gp/range_limiting_storage.h>
#include <gp/resource_storage.h>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/windows_path.h"

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

using namespace HV::GP;
using HV::GP::test::TempDir;
using HV::GP::test::windowsPath;

namespace {

constexpr auto kClosed = IStorage::kClosed;
constexpr auto kOk = IStorage::kOk;
constexpr auto kEnd = IStorage::kEndOfData;
constexpr auto kError = IStorage::kError;

class FileStorageTest : public ::testing::Test {
protected:
    void SetUp() override { FileTypes::init(); }
    void TearDown() override { FileTypes::shutdown(); }

    // With typed set, the path's file type is looked up, which the write modes need.
    Path path(const std::string& name, bool typed = false) {
        Path p(windowsPath(dir.file(name)));
        if (typed) p.updateFileType();
        return p;
    }
    void write(const std::string& name, const std::string& bytes) {
        HV::GP::test::writeFile(dir.file(name), bytes);
    }
    std::string contents(const std::string& name) {
        auto bytes = HV::GP::test::readFileBytes(dir.file(name));
        return std::string(bytes.begin(), bytes.end());
    }

    TempDir dir;
};

}  // namespace

TEST_F(FileStorageTest, OpenModes) {
    write("six.wav", "abcdef");
    struct Case {
        const char* name;
        bool typed;
        std::uint32_t mode;
        bool opens;
        std::uint32_t stateAfter;
    };
    // A mode or type that is refused leaves kClosed; a file that cannot be opened leaves kError;
    // after any failed open, mode() is kNoMode. Mode 4 is not one of the known modes.
    const Case cases[] = {
        {"six.wav", true, IStorage::kRead, true, kOk},
        {"missing.wav", true, IStorage::kRead, false, kError},
        {"new.pdf", true, IStorage::kWrite, false, kClosed},   // no type has the extension
        {"new.wav", false, IStorage::kWrite, false, kClosed},  // the type was never looked up
        {"new.wav", true, IStorage::kWrite, true, kOk},
        {"six.wav", true, 4, false, kClosed},
        {"created.wav", true, IStorage::kReadWrite, true, kOk},       // made first
        {"untyped.bin", false, IStorage::kReadWrite, false, kError},  // r+b needs the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        FileStorage storage;
        EXPECT_EQ(storage.open(path(c.name, c.typed), c.mode, FileStorage::kNoLock), c.opens);
        EXPECT_EQ(storage.state(), c.stateAfter);
        EXPECT_EQ(storage.mode(), c.opens ? c.mode : IStorage::kNoMode);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("created.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("untyped.bin")));
}

TEST_F(FileStorageTest, ReadsSetTheStateByWhatArrived) {
    write("six.bin", "abcdef");
    FileStorage storage;
    ASSERT_TRUE(storage.open(path("six.bin"), IStorage::kRead, FileStorage::kNoLock));
    EXPECT_EQ(storage.size(), 6);

    char buffer[16] = {};
    EXPECT_EQ(storage.read(buffer, 10), 6u);  // short: an error, not the end of data
    EXPECT_EQ(storage.state(), kError);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(storage.read(buffer, 1), 0u);  // not readable: nothing

    storage.seek(0, IStorage::kFromCurrent);  // ignored while not readable
    EXPECT_EQ(storage.state(), kError);
    // A seek from the beginning clears the error.
    storage.seek(2, IStorage::kFromBegin);
    EXPECT_EQ(storage.state(), kOk);
    EXPECT_EQ(storage.tell(), 2);
    EXPECT_EQ(storage.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_NE(storage.state(), kError);

    // -2 from the end of 6 bytes gives 4.
    storage.seek(-2, IStorage::kFromEnd);
    EXPECT_EQ(storage.tell(), 4);
    // 4 - 10 = -6, before the start, so the seek fails.
    storage.seek(-10, IStorage::kFromCurrent);
    EXPECT_EQ(storage.state(), kError);
    storage.seek(0, 7);  // no such origin: ignored
    EXPECT_EQ(storage.state(), kError);

    storage.close();
    // Closing resets position, size and path.
    EXPECT_EQ(storage.state(), kClosed);
    EXPECT_EQ(storage.tell(), -1);
    EXPECT_EQ(storage.size(), 0);
    EXPECT_EQ(storage.path().full(), u"");
}

TEST_F(FileStorageTest, WritableSizeFollowsTheFile) {
    FileStorage storage;
    ASSERT_TRUE(storage.open(path("out.xml", true), IStorage::kReadWrite, FileStorage::kNoLock));
    EXPECT_EQ(storage.size(), 0);
    EXPECT_EQ(storage.write("hello", 5), 5u);
    // size() reflects the bytes written before any close.
    EXPECT_EQ(storage.size(), 5);
    storage.seek(0, IStorage::kFromBegin);
    char buffer[5];
    EXPECT_EQ(storage.read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    storage.close();
    EXPECT_EQ(contents("out.xml"), "hello");
}

TEST_F(FileStorageTest, PositionsAndSizesBeyondFourGigabytes) {
    FileStorage storage;
    ASSERT_TRUE(storage.open(path("big.wav", true), IStorage::kWrite, FileStorage::kNoLock));
    const std::int64_t far = (std::int64_t{5} << 30) + 3;  // a sparse file
    // Seeking past the end in write mode and writing one byte gives a size of far + 1 =
    // 5368709124, beyond 32 bits.
    storage.seek(far, IStorage::kFromBegin);
    EXPECT_EQ(storage.tell(), far);
    EXPECT_EQ(storage.write("x", 1), 1u);
    EXPECT_EQ(storage.size(), far + 1);
    storage.close();
    EXPECT_EQ(path("big.wav").getSize(), far + 1);

    ASSERT_TRUE(storage.open(path("big.wav"), IStorage::kRead, FileStorage::kNoLock));
    EXPECT_EQ(storage.size(), far + 1);
    // -1 from the end lands on far, the single byte written.
    storage.seek(-1, IStorage::kFromEnd);
    EXPECT_EQ(storage.tell(), far);
    char c = 0;
    EXPECT_EQ(storage.read(&c, 1), 1u);
    EXPECT_EQ(c, 'x');
}

TEST_F(FileStorageTest, ExclusiveLockHeldUntilClose) {
    write("locked.bin", "data");
    FileStorage first;
    FileStorage second;
    ASSERT_TRUE(first.open(path("locked.bin"), IStorage::kRead, FileStorage::kLockOrFail));
    // The lock is exclusive: the second lock request fails with kError, while kNoLock at 667
    // ignores it; once the first closes, kLockAndWait gets the lock, and the first is then
    // refused.
    EXPECT_FALSE(second.open(path("locked.bin"), IStorage::kRead, FileStorage::kLockOrFail));
    EXPECT_EQ(second.state(), kError);
    EXPECT_TRUE(second.open(path("locked.bin"), IStorage::kRead, FileStorage::kNoLock));
    first.close();
    EXPECT_TRUE(second.open(path("locked.bin"), IStorage::kRead, FileStorage::kLockAndWait));
    EXPECT_FALSE(first.open(path("locked.bin"), IStorage::kRead, FileStorage::kLockOrFail));
}

TEST(MemoryStorage, StateTransitions) {
    std::array<std::uint8_t, 8> block = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Step {
        const char* what;
        int origin;  // -1 reads `amount`, otherwise seeks by `amount` from this origin
        std::int64_t amount;
        std::uint32_t count;  // bytes a read moved
        std::uint32_t state;
        std::int64_t position;
    };
    // Reading or seeking exactly to the end gives kEndOfData; going beyond gives kError and keeps
    // the position at 8. A kFromCurrent seek in error is ignored; otherwise -8 would reach 0.
    // INT64_MAX from the end overflows and is refused.
    const Step steps[] = {
        {"read all", -1, 8, 8, kEnd, 8},
        {"read at the end", -1, 1, 0, kError, 8},
        {"seek to the start", IStorage::kFromBegin, 0, 0, kOk, 0},
        {"seek to the end", IStorage::kFromBegin, 8, 0, kEnd, 8},
        {"seek past the end", IStorage::kFromBegin, 9, 0, kError, 8},
        {"seek from current while failed", IStorage::kFromCurrent, -8, 0, kError, 8},
        {"back to the start", IStorage::kFromBegin, 0, 0, kOk, 0},
        {"read part", -1, 3, 3, kOk, 3},
        {"seek relative", IStorage::kFromCurrent, 2, 0, kOk, 5},
        {"seek before the end", IStorage::kFromEnd, -1, 0, kOk, 7},
        {"read across the end", -1, 10, 1, kError, 8},
        {"seek before the start", IStorage::kFromBegin, -1, 0, kError, 8},
        {"seek with overflow", IStorage::kFromEnd, INT64_MAX, 0, kError, 8},
    };
    MemoryStorage storage(block.data(), block.size());
    EXPECT_EQ(storage.mode(), IStorage::kRead);
    EXPECT_EQ(storage.state(), kOk);
    std::uint8_t buffer[16];
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.origin < 0)
            EXPECT_EQ(storage.read(buffer, static_cast<std::uint32_t>(step.amount)), step.count);
        else
            storage.seek(step.amount, step.origin);
        EXPECT_EQ(storage.state(), step.state);
        EXPECT_EQ(storage.tell(), step.position);
    }
}

TEST(MemoryStorage, WritesStayInTheBlock) {
    std::array<std::uint8_t, 6> block{};
    MemoryStorage storage(block.data(), 4);
    // Six bytes are offered but only four fit; bytes 4 and 5 stay zero.
    EXPECT_EQ(storage.write("abcdef", 6), 4u);
    EXPECT_EQ(storage.state(), kError);
    EXPECT_EQ(std::string(block.begin(), block.end()), std::string("abcd\0\0", 6));

    const char constant[] = "fixed";
    // Built from a const pointer, the storage is read-only.
    MemoryStorage readOnly(static_cast<const void*>(constant), 5);
    EXPECT_EQ(readOnly.write("x", 1), 0u);
    EXPECT_EQ(readOnly.state(), kError);
    EXPECT_STREQ(constant, "fixed");

    // A default-constructed storage is never open, and a seek does not open it.
    MemoryStorage closed;
    closed.seek(0, IStorage::kFromBegin);
    EXPECT_EQ(closed.state(), kClosed);
    EXPECT_EQ(closed.tell(), -1);
}

TEST(ResourceStorage, OpensLinkedResourcesByNameAndNumber) {
    HMODULE module = LoadLibraryA("hvgpresfixture");
    ASSERT_NE(module, nullptr);
    ResourceStorage storage;
    ASSERT_TRUE(storage.openByName(module, "logo", "SKIN"));  // names without case
    EXPECT_EQ(storage.mode(), IStorage::kRead);
    char buffer[64] = {};
    // The resource holds 19 bytes; asking for 64 delivers them and sets kError.
    EXPECT_EQ(storage.read(buffer, sizeof buffer), 19u);
    EXPECT_EQ(std::string(buffer, 19), "PNG-bytes-of-a-logo");
    EXPECT_EQ(storage.state(), kError);  // asked for more than there is
    // 19 - 4 = 15; reading 4 bytes ends exactly at the end, which gives kEndOfData.
    storage.seek(-4, IStorage::kFromEnd);
    EXPECT_EQ(storage.state(), kOk);
    EXPECT_EQ(storage.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "logo");
    EXPECT_EQ(storage.state(), kEnd);
    EXPECT_EQ(storage.write("x", 1), 0u);  // resources are read-only

    // Re-opening replaces the resource; a failed open leaves the storage closed.
    ASSERT_TRUE(storage.openById(module, 7, MAKEINTRESOURCEA(10)));
    EXPECT_EQ(storage.tell(), 0);
    // The failed open also drops the resource that was open before it.
    EXPECT_FALSE(storage.openByName(module, "absent", "SKIN"));
    EXPECT_FALSE(storage.isOpen());
    EXPECT_EQ(storage.tell(), -1);
    EXPECT_EQ(storage.read(buffer, 1), 0u);
    FreeLibrary(module);
}

TEST(RangeLimitingStorage, ReadsAndSeeksStayInTheWindow) {
    std::array<std::uint8_t, 200> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    MemoryStorage inner(bytes.data(), bytes.size());
    inner.seek(120, IStorage::kFromBegin);
    RangeLimitingStorage range;
    // The window is inner bytes 100 to 150, and range positions count from its start, so inner
    // position 120 reads as 20.
    ASSERT_TRUE(range.init(100, 50, &inner, false));
    EXPECT_EQ(range.tell(), 20);

    std::uint8_t buffer[100];
    // Only 30 bytes remain in the window, holding the values 120 to 149.
    EXPECT_EQ(range.read(buffer, 100), 30u);
    EXPECT_EQ(buffer[0], 120);
    EXPECT_EQ(buffer[29], 149);
    EXPECT_EQ(range.read(buffer, 1), 0u);  // at the window's end

    range.seek(10, IStorage::kFromEnd);  // 10 bytes before the window's end
    EXPECT_EQ(inner.tell(), 140);
    // Here a positive amount counts back from the window's end: 50 - 10 = 40, inner 140.
    EXPECT_EQ(range.tell(), 40);
    EXPECT_EQ(range.state(), kOk);
    range.seek(0, IStorage::kFromEnd);
    EXPECT_EQ(range.state(), kEnd);
    // 50 - 51 = -1, before the window.
    range.seek(51, IStorage::kFromEnd);
    EXPECT_EQ(range.state(), kError);
    range.seek(-1, IStorage::kFromBegin);
    EXPECT_EQ(range.state(), kError);
    range.seek(0, IStorage::kFromBegin);
    EXPECT_EQ(range.state(), kOk);
    // Position 0 of the window is inner position 100.
    EXPECT_EQ(inner.tell(), 100);
    range.seek(-10, IStorage::kFromCurrent);  // leaves the window below
    EXPECT_EQ(range.state(), kError);
    // Unlike MemoryStorage, leaving the window makes tell() -1.
    EXPECT_EQ(range.tell(), -1);
    EXPECT_EQ(range.read(buffer, 1), 0u);
}

TEST(RangeLimitingStorage, WritesNeverPassTheWindow) {
    std::array<std::uint8_t, 32> bytes{};
    MemoryStorage inner(bytes.data(), bytes.size());
    inner.seek(8, IStorage::kFromBegin);
    RangeLimitingStorage range;
    ASSERT_TRUE(range.init(8, 4, &inner, false));
    // The window is inner bytes 8 to 12, so 4 of the 8 bytes fit.
    EXPECT_EQ(range.write("abcdefgh", 8), 4u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), std::string("abcd\0\0\0\0", 8));
    EXPECT_EQ(range.write("z", 1), 0u);
    EXPECT_EQ(bytes[12], 0);
}

TEST(RangeLimitingStorage, InitRefusesAnInnerPositionOutsideTheWindow) {
    std::array<std::uint8_t, 16> bytes{};
    struct Case {
        std::int64_t position, offset, length;
        bool accepted;
    };
    // For nonzero lengths, the inner position must lie within the window including its end: 4 and
    // 12 are accepted for 4+8, 3 and 13 are refused. A negative offset, a negative length and an
    // offset plus length that overflows are all refused.
    const Case cases[] = {
        {4, 4, 8, true},  {12, 4, 8, true},  {3, 4, 8, false},  {13, 4, 8, false},
        {13, 4, 0, true}, {0, -1, 4, false}, {0, 0, -1, false}, {0, INT64_MAX, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " in " + std::to_string(c.offset) + "+" +
                     std::to_string(c.length));
        auto* inner = new MemoryStorage(bytes.data(), bytes.size());
        inner->seek(c.position, IStorage::kFromBegin);
        RangeLimitingStorage range;  // owns the inner storage: deleted on failure or with the range
        EXPECT_EQ(range.init(c.offset, c.length, inner, true), c.accepted);
        EXPECT_EQ(range.isOpen(), c.accepted);
        // After a refused init, inner() is null, since the owned storage was released.
        EXPECT_EQ(range.inner() != nullptr, c.accepted);
    }
}

TEST_F(FileStorageTest, RangesBeyondTwoGigabytes) {
    FileStorage file;
    ASSERT_TRUE(file.open(path("far.wav", true), IStorage::kWrite, FileStorage::kNoLock));
    // 3 GiB is 3221225472, above the 32-bit signed maximum.
    const std::int64_t offset = std::int64_t{3} << 30;
    // Writing at offset + 100 makes the file offset + 101 bytes long.
    file.seek(offset + 100, IStorage::kFromBegin);
    file.write("!", 1);
    file.close();

    ASSERT_TRUE(file.open(path("far.wav"), IStorage::kReadWrite, FileStorage::kNoLock));
    file.seek(offset, IStorage::kFromBegin);
    RangeLimitingStorage range;
    ASSERT_TRUE(range.init(offset, 10, &file, false));
    EXPECT_EQ(range.tell(), 0);
    // 13 bytes are offered but the window holds 10.
    EXPECT_EQ(range.write("0123456789abc", 13), 10u);
    range.seek(3, IStorage::kFromEnd);
    // 10 - 3 = 7, so the file sits at offset + 7, and the read of 8 gets only the last 3 bytes.
    EXPECT_EQ(file.tell(), offset + 7);
    char buffer[8] = {};
    EXPECT_EQ(range.read(buffer, 8), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    file.seek(offset + 10, IStorage::kFromBegin);
    EXPECT_EQ(file.read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 0);  // the byte after the window was not written
}
