/*
 * Exercises Stream's byte-order handling over in-memory storage, the zero results it gives on
 * short or detached reads and writes, and the ResourceStream and FileStream wrappers over a module
 * resource and a plain file. Each Stream reads and writes through the IStorage it is given. The
 * tests therefore seek and check state on the storage directly, while the byte order is set on the
 * stream. The FileStream test calls FileTypes::init before the stream is made and shutdown after
 * the stream's scope ends.
 */
#include <gp/file_stream.h>
#include <gp/file_types.h>
#include <gp/memory_storage.h>
#include <gp/resource_stream.h>
#include <gp/stream.h>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/windows_path.h"

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace HV::GP;

TEST(Stream, TypedValuesInBothByteOrders) {
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0xF0, 0xFF, 0xFF, 0xFF, 0xAB};
    struct Case {
        std::uint32_t byteOrder;
        std::uint16_t u16;
        std::uint32_t u32;
        std::int32_t i32;
    };
    // Byte order 1 takes bytes as stored, so 0x12,0x34 give 0x3412, and any other value swaps them
    // to 0x1234. The int32 is read from offset 4, where F0 FF FF FF taken as stored is 0xFFFFFFF0,
    // which is -16.
    const Case cases[] = {
        {1, 0x3412, 0xFFF07856u, -16},         // stored order: least significant byte first
        {0, 0x1234, 0x5678F0FFu, -251658241},  // any other value reverses
        {2, 0x1234, 0x5678F0FFu, -251658241},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byteOrder);
        MemoryStorage storage(static_cast<const void*>(bytes), sizeof bytes);
        Stream stream(&storage);
        stream.setByteOrder(c.byteOrder);
        EXPECT_EQ(stream.readUInt16(), c.u16);
        EXPECT_EQ(stream.readUInt32(), c.u32);
        // The test relies on a seek on the storage moving where the stream reads next.
        storage.seek(4, IStorage::kFromBegin);
        EXPECT_EQ(stream.readInt32(), c.i32);
        // The last byte alone, then nothing: a short value reads as 0 and the storage shows why.
        EXPECT_EQ(stream.readUInt8(), 0xAB);
        EXPECT_EQ(storage.state(), IStorage::kEndOfData);
        EXPECT_EQ(stream.readUInt16(), 0);
        EXPECT_EQ(storage.state(), IStorage::kError);
    }
}

TEST(Stream, ShortValuesReadAsZero) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03};
    MemoryStorage storage(static_cast<const void*>(bytes), sizeof bytes);
    Stream stream(&storage);
    EXPECT_EQ(stream.readUInt32(), 0u);
    EXPECT_EQ(storage.state(), IStorage::kError);

    // A Stream made with no storage gives 0 for the typed read, the write and the raw read tried
    // here.
    Stream detached;
    EXPECT_EQ(detached.readUInt32(), 0u);
    EXPECT_EQ(detached.writeUInt32(7), 0u);
    std::uint8_t buffer[1];
    EXPECT_EQ(detached.read(buffer, 1), 0u);
}

TEST(Stream, WritesInTheStreamsByteOrder) {
    std::array<std::uint8_t, 10> block{};
    MemoryStorage storage(block.data(), block.size());
    Stream stream(&storage);
    EXPECT_EQ(stream.writeUInt32(0x11223344u), 4u);
    stream.setByteOrder(Stream::kSwappedOrder);
    EXPECT_EQ(stream.writeInt32(-2), 4u);
    EXPECT_EQ(stream.writeBool(true), 1u);
    EXPECT_EQ(stream.writeBool(false), 1u);
    // The first word is written least significant byte first in the default order. After the
    // switch, -2 goes out most significant first as FF FF FF FE, and each bool takes one byte, 1
    // or 0.
    const std::array<std::uint8_t, 10> expected = {0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFE, 1, 0};
    EXPECT_EQ(block, expected);
    EXPECT_EQ(stream.writeBool(true), 0u);  // the block is full
    EXPECT_EQ(storage.state(), IStorage::kError);

    // What was written reads back the same in either order.
    for (std::uint32_t order : {Stream::kStoredOrder, Stream::kSwappedOrder}) {
        std::array<std::uint8_t, 4> word{};
        MemoryStorage out(word.data(), word.size());
        Stream writer(&out, order);
        writer.writeInt32(-123456789);
        out.seek(0, IStorage::kFromBegin);
        EXPECT_EQ(writer.readInt32(), -123456789);
    }
}

TEST(ResourceStream, ReadsALinkedResource) {
    HMODULE module = LoadLibraryA("hvgpresfixture");
    ASSERT_NE(module, nullptr);
    ResourceStream stream;
    // One stream is used for a failing open and then a succeeding one, so a failed open must not
    // stop a later open from working.
    EXPECT_FALSE(stream.openById(module, 8, MAKEINTRESOURCEA(10)));
    ASSERT_TRUE(stream.openById(module, 7, MAKEINTRESOURCEA(10)));
    EXPECT_EQ(stream.byteOrder(), Stream::kStoredOrder);
    // Read as stored, the bytes 12 34 56 78 give 0x78563412; after the switch, the next four bytes
    // are taken most significant first.
    EXPECT_EQ(stream.readUInt32(), 0x78563412u);
    stream.setByteOrder(Stream::kSwappedOrder);
    EXPECT_EQ(stream.readUInt32(), 0x9ABCDEF0u);
    FreeLibrary(module);
}

TEST(FileStream, ReadsAPlainFile) {
    FileTypes::init();
    HV::GP::test::TempDir dir;
    // Five bytes: a little-endian 1 read as a uint32, then 2 read as a single byte.
    HV::GP::test::writeFile(dir.file("a.bin"), std::string("\x01\x00\x00\x00\x02", 5));
    {
        FileStream stream;
        // The stream's storage is its own file storage, so nothing has to be attached before open.
        EXPECT_EQ(stream.storage(), &stream.fileStorage());
        ASSERT_TRUE(stream.open(Path(HV::GP::test::windowsPath(dir.file("a.bin"))), IStorage::kRead));
        EXPECT_EQ(stream.readUInt32(), 1u);
        EXPECT_EQ(stream.readUInt8(), 2u);
        EXPECT_FALSE(stream.open(Path(HV::GP::test::windowsPath(dir.file("missing.bin"))), IStorage::kRead));
        EXPECT_EQ(stream.readUInt8(), 0u);
    }
    FileTypes::shutdown();
}
