/*
 * Checks how items are read out of container files through the library's path, storage and stream
 * types. The containers are written into a temporary directory by the support ContainerBuilder. A
 * test writes the bytes as one or more part files, then opens them in one of two ways. A
 * FileContainerItemStorage opens a path carrying an item subpath. A FileContainerStorage exposes
 * metadata, blocks, lookups and the joined parts as one stream. The fixture brackets every test
 * with FileTypes init and shutdown, and ContainerPathTest also starts the critical-section pool
 * and the volume list around its Path queries.
 */
#include <gp/critical_section.h>
#include <gp/file_container_item_storage.h>
#include <gp/file_container_storage.h>
#include <gp/file_stream.h>
#include <gp/file_types.h>
#include <gp/volume_list.h>

#include <hvtest/python_reference.h>
#include "support/container_builder.h"
#include "support/temp_dir.h"
#include "support/windows_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using namespace HV::GP;
using HV::GP::test::ContainerBlock;
using HV::GP::test::ContainerBuilder;
using HV::GP::test::ContainerItem;
using HV::GP::test::TempDir;
using HV::GP::test::windowsPath;

namespace {

// Builds deterministic test bytes: byte i is seed + 7i + i/251, truncated to a char. So pattern(3,
// 'L') is 'L', 'L'+7, 'L'+14, and the i/251 term adds one more from byte 251 on. The same size and
// seed always give the same bytes, which lets a test rebuild the expected content of an item.
std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

// Reads from the current position until a read returns fewer bytes than asked, so a short or zero
// read ends the loop. If the data ends exactly on a chunk boundary, one more read returning 0 is
// needed. With a 300-byte item and the default chunk, one read of 300 returns at once.
std::string readAll(IStorage& storage, std::uint32_t chunk = 4096) {
    std::string out;
    std::string buffer(chunk, '\0');
    for (;;) {
        const std::uint32_t count = storage.read(buffer.data(), chunk);
        out.append(buffer.data(), count);
        if (count < chunk) return out;
    }
}

class ContainerTest : public ::testing::Test {
protected:
    // Init and shutdown pair up once per test, since gtest builds a fresh fixture for each test.
    void SetUp() override { FileTypes::init(); }
    void TearDown() override { FileTypes::shutdown(); }

    // Gives the full Windows-style path of a file in the temporary directory; tests append an item
    // subpath such as u"<name" to it.
    std::u16string pathOf(const std::string& name) { return windowsPath(dir.file(name)); }
    std::string fileBytes(const std::string& name) {
        const auto bytes = HV::GP::test::readFileBytes(dir.file(name));
        return std::string(bytes.begin(), bytes.end());
    }

    // The item's bytes through an item storage, or nothing when it does not open.
    std::optional<std::string> item(const std::string& file, const std::u16string& subpath) {
        // Opens read-only without a file lock; a failed open yields nullopt, so cases compare
        // directly against std::nullopt.
        FileContainerItemStorage storage;
        if (!storage.open(Path(pathOf(file) + subpath), IStorage::kRead, FileStorage::kNoLock))
            return std::nullopt;
        // A freshly opened item storage must start at offset 0 of the item, not of the container
        // file.
        EXPECT_EQ(storage.tell(), 0);
        return readAll(storage);
    }

    // A one-part container of two blocks, one of each record size, the first with an id table.
    void writeSkinPack(const std::string& file = "pack.ctr") {
        // Each block is given as layout, id-table flag and items of name, id, version, data and,
        // for logo.png, two carried values. The offsets checked later show 640-byte records for
        // layout 1 and 160-byte records for layout 2.
        ContainerBuilder builder;
        builder.name(u"Skin pack");
        builder.block({1,
                       true,
                       {{u"logo.png", 12, 1, pattern(300, 'L'), 11, 22},
                        {u"style.txt", 5, 1, "body { color: red }"},
                        {u"\u00e9t\u00e9.txt", 7, 2, "summer"}}});
        // Two items share the name "a": id 40 at version 3, and id 41 at version 7 in the next
        // block. Also, old-logo reuses id 12 at version 0. Lookups must therefore choose among
        // duplicates by version.
        builder.block({2, false, {{u"font.ttf", 30, 1, pattern(1000, 'F')}, {u"a", 40, 3, "version three"}}});
        builder.block({1, false, {{u"a", 41, 7, "version seven"}, {u"old-logo", 12, 0, "zero"}}});
        // Splits the file name at its first dot into base and extension, so "pack.ctr" gives
        // "pack" and "ctr"; with no part size given, the whole container lands in one file.
        ContainerBuilder::writeParts(dir.path(), file.substr(0, file.find('.')),
                                     file.substr(file.find('.') + 1), builder.bytes());
    }

    // Holds every file a test writes; each test gets its own directory through its own fixture
    // instance.
    TempDir dir;
};

}  // namespace

TEST_F(ContainerTest, ItemsResolveByNameAndById) {
    writeSkinPack();
    // canonical is the subpath the opened container reports; it names the item by name even when
    // the lookup was by id.
    struct Case {
        const char16_t* subpath;
        std::optional<std::string> bytes;
        const char16_t* canonical;
    };
    const Case cases[] = {
        {u"<logo.png", pattern(300, 'L'), u"</\\/\\<logo.png"},
        {u"<<12>", pattern(300, 'L'), u"</\\/\\<logo.png"},  // id table, highest version of id 12
        {u"<style.txt", std::string("body { color: red }"), u"</\\/\\<style.txt"},
        {u"<<5>", std::string("body { color: red }"), u"</\\/\\<style.txt"},
        {u"<\u00e9t\u00e9.txt", std::string("summer"), u"</\\/\\<\u00e9t\u00e9.txt"},
        {u"<font.ttf", pattern(1000, 'F'), u"</\\/\\<font.ttf"},
        {u"<<30>", pattern(1000, 'F'), u"</\\/\\<font.ttf"},  // a block without id table
        {u"<a", std::string("version seven"), u"</\\/\\<a"},  // two blocks: the higher version
        {u"<<40>", std::string("version three"), u"</\\/\\<a"},
        {u"<<12>trailing", pattern(300, 'L'), u"</\\/\\<logo.png"},  // text after an element is not one
        {u"<LOGO.PNG", std::nullopt, nullptr},                       // names are compared exactly
        {u"<missing", std::nullopt, nullptr},
        {u"<<99>", std::nullopt, nullptr},
        {u"<<12", std::nullopt, nullptr},  // no closing '>'
        {u"<<x>", std::nullopt, nullptr},  // not a number
        {u"<<>", std::nullopt, nullptr},
        {u"<<-1>", std::nullopt, nullptr},
        {u"<<4294967308>", std::nullopt, nullptr},    // 2^32 + 12 does not wrap to 12
        {u"<logo.png<inner", std::nullopt, nullptr},  // nested items are never found
        {u"<<12><a", std::nullopt, nullptr},
    };
    // Checks each case twice, through an item storage and through a FileContainerStorage opened on
    // the same path; both must agree on whether the item exists.
    for (const auto& c : cases) {
        // Shows the subpath's UTF-16 code units as hex, two bytes each, so non-ASCII names stay
        // readable in a failure trace.
        SCOPED_TRACE(HV::GP::test::toHex(std::string(reinterpret_cast<const char*>(c.subpath),
                                                     2 * std::char_traits<char16_t>::length(c.subpath))));
        EXPECT_EQ(item("pack.ctr", c.subpath), c.bytes);

        FileContainerStorage container;
        const bool opened =
            container.open(Path(pathOf("pack.ctr") + c.subpath), FileContainerStorage::kOpenRead, 0,
                           FileContainerStorage::kUnlimited);
        EXPECT_EQ(opened, c.bytes.has_value());
        if (opened) {
            EXPECT_EQ(container.subpath(), c.canonical);
            ASSERT_NE(container.innermostLevel(), nullptr);
            // The innermost level is the item's level, and its recorded size must equal the
            // expected byte count.
            EXPECT_EQ(container.innermostLevel()->item().size, c.bytes->size());
        } else {
            // A failed open must leave the storage closed.
            EXPECT_FALSE(container.isOpen());
        }
    }
}

TEST_F(ContainerTest, ItemRecordsCarryTheirFields) {
    writeSkinPack();
    FileContainerStorage container;
    ASSERT_TRUE(container.open(Path(pathOf("pack.ctr")), FileContainerStorage::kOpenRead, 0,
                               FileContainerStorage::kUnlimited));
    ASSERT_EQ(container.metadata().size(), 1u);
    EXPECT_EQ(container.metadata()[0].name, u"Skin pack");
    EXPECT_EQ(container.blocks().size(), 3u);
    EXPECT_EQ(container.announcedPartCount(), 1u);
    EXPECT_EQ(container.partName(0), u"pack.ctr");
    EXPECT_EQ(container.partName(2), u"pack.part2");

    ItemInfo info;
    // findByName fills every field of the record; logo.png lies in the first block, in part 0.
    ASSERT_TRUE(container.findByName(u"logo.png", FileContainerParser::kAnyVersion, info));
    EXPECT_EQ(info.id, 12u);
    EXPECT_EQ(info.version, 1u);
    EXPECT_EQ(info.carried1, 11u);
    EXPECT_EQ(info.carried2, 22u);
    EXPECT_EQ(info.size, 300u);
    EXPECT_EQ(info.partIndex, 0u);
    // Metadata record, then header, id table (3 entries) and four 640-byte records.
    EXPECT_EQ(info.blockHeaderPosition, 256u);
    // The data area follows the header, which takes one record's size, then the id table at 8
    // bytes per entry, then three item records plus an end record: 256 + 640 + 24 + 4 * 640.
    EXPECT_EQ(info.dataPosition, 256u + 640 * 5 + 24);

    // A specific version ends the search with that version.
    ASSERT_TRUE(container.findByName(u"a", 3, info));
    EXPECT_EQ(info.id, 40u);
    // Version 5 of "a" does not exist, and a specific version never falls back to another one.
    EXPECT_FALSE(container.findByName(u"a", 5, info));
    // Version 0 picks old-logo even though id 12 also exists at version 1.
    ASSERT_TRUE(container.findById(12, 0, info));
    EXPECT_EQ(info.name, u"old-logo");
    ItemRange range;
    ASSERT_TRUE(container.findRangeByName(u"font.ttf", FileContainerParser::kAnyVersion, range));
    EXPECT_EQ(range.size, 1000u);
    // In a one-part container, the offset within the part equals the position in the whole stream.
    EXPECT_EQ(range.partOffset, range.position);

    // Lookups belong to the root only while no item level hangs below it.
    ASSERT_TRUE(container.openContentFromSubpath(u"<style.txt", FileContainerParser::kAnyVersion));
    // While style.txt is open as an item level, root lookups fail.
    EXPECT_FALSE(container.findByName(u"logo.png", FileContainerParser::kAnyVersion, info));
    // The empty subpath reports failure, yet the empty canonical subpath and the working lookup
    // after it show that the item level is gone.
    EXPECT_FALSE(container.openContentFromSubpath(u"", FileContainerParser::kAnyVersion));
    EXPECT_EQ(container.subpath(), u"");
    EXPECT_TRUE(container.findByName(u"logo.png", FileContainerParser::kAnyVersion, info));
}

TEST_F(ContainerTest, ItemSizesComeFromTheNextRecord) {
    struct Case {
        bool endOffsetZero;
        std::size_t slack;
        std::uint32_t layout;
        std::size_t secondSize;
    };
    // An item's size is the next record's offset minus its own. Take second, which starts at 100
    // in a data area of 100 + 150 + slack bytes. An end record at 250 gives 150. An end offset of
    // 0 means the data area's end, so with 50 slack bytes the size is 300 - 100 = 200.
    const Case cases[] = {
        {false, 0, 2, 150},   // end record at 250
        {true, 50, 2, 200},   // end record 0: to the end of the 300-byte data area
        {false, 50, 1, 150},  // bytes no item claims are not the last item's
        {true, 0, 1, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondSize);
        ContainerBuilder builder;
        builder.block({c.layout,
                       false,
                       {{u"first", 1, 1, pattern(100, 'a')}, {u"second", 2, 1, pattern(150, 'b')}},
                       c.endOffsetZero,
                       c.slack});
        ContainerBuilder::writeParts(dir.path(), "sizes", "ctr", builder.bytes());
        // Path reports an item's size directly from the container, without opening a storage.
        EXPECT_EQ(Path(pathOf("sizes.ctr") + u"<first").getSize(), 100);
        EXPECT_EQ(Path(pathOf("sizes.ctr") + u"<second").getSize(), static_cast<std::int64_t>(c.secondSize));
        const auto second = item("sizes.ctr", u"<second");
        ASSERT_TRUE(second.has_value());
        // Only the first 150 bytes are the item's own data; any slack bytes counted into its size
        // are not compared.
        EXPECT_EQ(second->substr(0, 150), pattern(150, 'b'));
    }
}

TEST_F(ContainerTest, PartsReadAsOneStream) {
    ContainerBuilder builder;
    builder.partInfo(3, 1000);
    builder.block({2, true, {{u"head", 1, 1, pattern(200, 'h')}, {u"big", 2, 1, pattern(1500, 'B')}}});
    const std::string whole = builder.bytes();
    // writeParts returns how many part files it wrote; 1000-byte parts cut the container into
    // three.
    ASSERT_EQ(ContainerBuilder::writeParts(dir.path(), "pack", "ctr", whole, 1000), 3u);

    // The big item starts in part 0 and ends in part 2.
    EXPECT_EQ(item("pack.ctr", u"<big"), pattern(1500, 'B'));
    // Id 1 is found through the block's id table even though the block spans several parts.
    EXPECT_EQ(item("pack.ctr", u"<<1>"), pattern(200, 'h'));

    FileContainerStorage container;
    ASSERT_TRUE(container.open(Path(pathOf("pack.ctr")), FileContainerStorage::kOpenRead, 0,
                               FileContainerStorage::kUnlimited));
    EXPECT_EQ(container.announcedPartCount(), 3u);
    EXPECT_EQ(container.totalSize(), static_cast<std::int64_t>(whole.size()));
    // Reading in 333-byte chunks crosses both part boundaries at offsets that are not chunk
    // multiples, and the joined bytes must equal the unsplit container.
    EXPECT_EQ(readAll(container, 333), whole);
    EXPECT_EQ(container.state(), IStorage::kEndOfData);

    // A read that ends exactly at the end of part 0, and the next, which goes on in part 1.
    container.seek(900, IStorage::kFromBegin);
    std::string buffer(100, '\0');
    EXPECT_EQ(container.read(buffer.data(), 100), 100u);
    EXPECT_EQ(buffer, whole.substr(900, 100));
    EXPECT_EQ(container.tell(), 1000);
    EXPECT_EQ(container.read(buffer.data(), 100), 100u);
    EXPECT_EQ(buffer, whole.substr(1000, 100));
    // The read that started at 1000 moved the stream into part 1.
    EXPECT_EQ(container.currentPart(), 1);

    struct Seek {
        std::int64_t offset;
        int origin;
        std::int64_t position;  // -1: the seek fails
        std::int32_t part;
    };
    const Seek seeks[] = {
        {1000, IStorage::kFromBegin, 1000, 0},  // a boundary belongs to the lower part
        {1001, IStorage::kFromBegin, 1001, 1},
        {5, IStorage::kFromCurrent, 1006, 1},
        {0, IStorage::kFromEnd, static_cast<std::int64_t>(whole.size()), 2},
        {10, IStorage::kFromEnd, static_cast<std::int64_t>(whole.size()) - 10, 2},  // 10 before the end
        {0, IStorage::kFromBegin, 0, 0},
        {static_cast<std::int64_t>(whole.size()) + 1, IStorage::kFromBegin, -1, 0},
        {-1, IStorage::kFromBegin, -1, 0},
        {INT64_MAX, IStorage::kFromCurrent, -1, 0},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(std::to_string(s.offset) + " from " + std::to_string(s.origin));
        // Every seek starts from offset 1001 in part 1, so relative seeks have a known base. For
        // example, 1001 + 5 gives 1006, and INT64_MAX from there overflows and must fail instead
        // of wrapping.
        container.seek(0, IStorage::kFromBegin);
        container.seek(1001, IStorage::kFromBegin);
        container.seek(s.offset, s.origin);
        if (s.position < 0) {
            // A failed seek leaves the storage in the error state; position and part are not
            // checked then.
            EXPECT_EQ(container.state(), IStorage::kError);
            continue;
        }
        EXPECT_TRUE(container.isReadable());
        EXPECT_EQ(container.tell(), s.position);
        EXPECT_EQ(container.currentPart(), s.part);
        // At the very end there is no byte to read, so the single-byte read check is skipped.
        if (s.position < static_cast<std::int64_t>(whole.size())) {
            char c = 0;
            EXPECT_EQ(container.read(&c, 1), 1u);
            EXPECT_EQ(c, whole[s.position]);
        }
    }

    std::string large(whole.size(), '\0');
    container.seek(0, IStorage::kFromBegin);
    // Asking for 10 bytes more than the stream holds returns only what it holds.
    EXPECT_EQ(container.readLarge(large.data(), large.size() + 10), whole.size());
    EXPECT_EQ(large, whole);
}

TEST_F(ContainerTest, MissingAndEmptyParts) {
    // Every block lies in part 0; the container announces three parts.
    ContainerBuilder small;
    small.partInfo(3);
    small.block({2, false, {{u"x", 1, 1, "xx"}}});
    ContainerBuilder::writeParts(dir.path(), "small", "ctr", small.bytes());
    EXPECT_EQ(item("small.ctr", u"<x"), "xx");
    FileContainerStorage container;
    ASSERT_TRUE(container.open(Path(pathOf("small.ctr")), FileContainerStorage::kOpenRead, 0,
                               FileContainerStorage::kUnlimited));
    // Only one part file exists, while three parts are announced.
    EXPECT_EQ(container.partCount(), 1);
    // One byte past totalSize is out of range even though more parts are announced.
    container.seek(container.totalSize() + 1, IStorage::kFromBegin);  // beyond part 0
    EXPECT_EQ(container.state(), IStorage::kError);

    // A block that reaches into a missing part refuses the container.
    ContainerBuilder split;
    split.partInfo(3);
    split.block({2, false, {{u"y", 1, 1, pattern(600, 'y')}}});
    // Split at 500 bytes, the 600-byte item continues into split.part1, which is then removed.
    ContainerBuilder::writeParts(dir.path(), "split", "ctr", split.bytes(), 500);
    EXPECT_EQ(item("split.ctr", u"<y"), pattern(600, 'y'));
    std::filesystem::remove(dir.file("split.part1"));
    EXPECT_EQ(item("split.ctr", u"<y"), std::nullopt);
    // The same object is reused after its earlier successful open, and the failed open must leave
    // it closed.
    EXPECT_FALSE(container.open(Path(pathOf("split.ctr")), FileContainerStorage::kOpenRead, 0,
                                FileContainerStorage::kUnlimited));
    EXPECT_FALSE(container.isOpen());

    // An empty part counts as missing, and an empty container file is refused.
    HV::GP::test::writeFile(dir.file("split.part1"), "");
    EXPECT_EQ(item("split.ctr", u"<y"), std::nullopt);
    HV::GP::test::writeFile(dir.file("empty.ctr"), "");
    EXPECT_FALSE(container.open(Path(pathOf("empty.ctr")), FileContainerStorage::kOpenRead, 0,
                                FileContainerStorage::kUnlimited));
}

TEST_F(ContainerTest, RecognitionAndPlainFiles) {
    // Metadata alone: a container without blocks, so nothing is found in it.
    ContainerBuilder metadataOnly;
    // This gives two metadata records, the name and one of type 9, matching the count the case
    // table expects.
    metadataOnly.name(u"Nothing").metadata({9, {}, 0, 0, "payload of a record type readers skip"});
    HV::GP::test::writeFile(dir.file("meta.ctr"), metadataOnly.bytes());
    // A block header first, without metadata.
    ContainerBuilder headerFirst;
    headerFirst.block({1, false, {{u"only", 1, 1, "only item"}}});
    HV::GP::test::writeFile(dir.file("bare.ctr"), headerFirst.bytes());
    // Shorter than one metadata record: never a container, even with a marker.
    HV::GP::test::writeFile(dir.file("short.ctr"), metadataOnly.bytes().substr(0, 255));
    HV::GP::test::writeFile(dir.file("plain.txt"), "just some text");

    struct Case {
        const char* file;
        bool opensWhole;
        std::size_t metadata;
        std::size_t blocks;
    };
    // A missing file is the only case that fails to open. Plain text and the too-short file open
    // as containers with no metadata and no blocks.
    const Case cases[] = {
        {"meta.ctr", true, 2, 0},  {"bare.ctr", true, 0, 1},    {"short.ctr", true, 0, 0},
        {"plain.txt", true, 0, 0}, {"absent.ctr", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FileContainerStorage container;
        ASSERT_EQ(container.open(Path(pathOf(c.file)), FileContainerStorage::kOpenRead, 0,
                                 FileContainerStorage::kUnlimited),
                  c.opensWhole);
        if (!c.opensWhole) continue;
        EXPECT_EQ(container.metadata().size(), c.metadata);
        EXPECT_EQ(container.blocks().size(), c.blocks);
        // Every file reads whole as a one-part stream.
        EXPECT_EQ(readAll(container), fileBytes(c.file));
        ItemInfo info;
        EXPECT_FALSE(container.findByName(u"none", FileContainerParser::kAnyVersion, info));
    }
    EXPECT_EQ(item("bare.ctr", u"<only"), "only item");
    EXPECT_EQ(item("plain.txt", u"<only"), std::nullopt);
    EXPECT_EQ(item("plain.txt", u""), std::nullopt);  // an item storage needs an item
    // The container's name is metadata, not an item.
    EXPECT_EQ(item("meta.ctr", u"<Nothing"), std::nullopt);

    // Writing is not built.
    FileContainerStorage container;
    // Asking for create-write together with read makes the open fail.
    EXPECT_FALSE(container.open(Path(pathOf("bare.ctr")),
                                FileContainerStorage::kOpenRead | FileContainerStorage::kOpenCreateWrite, 0,
                                FileContainerStorage::kUnlimited));
}

TEST_F(ContainerTest, FileStreamsReadItems) {
    writeSkinPack();
    FileStream stream;
    // An item path makes the stream read through its item storage and a plain path through its
    // file storage; the same stream object is reopened from one to the other.
    ASSERT_TRUE(stream.open(Path(pathOf("pack.ctr") + u"<style.txt"), IStorage::kRead));
    EXPECT_EQ(stream.storage(), &stream.itemStorage());
    std::string text(64, '\0');
    text.resize(stream.read(text.data(), 64));
    EXPECT_EQ(text, "body { color: red }");
    EXPECT_TRUE(stream.open(Path(pathOf("pack.ctr")), IStorage::kRead));
    EXPECT_EQ(stream.storage(), &stream.fileStorage());
    // A missing item fails the open rather than falling back to the whole file.
    EXPECT_FALSE(stream.open(Path(pathOf("pack.ctr") + u"<absent"), IStorage::kRead));
}

namespace {

// Crafted containers: one field of a sound container set to a hostile value.
struct Craft {
    const char* what;
    std::size_t at;  // byte offset in the stream
    // A width of 0 writes nothing, which is how the unchanged "sound" case is expressed.
    int width;       // 4 or 8
    std::uint64_t value;
    bool opens;      // the container opens
    bool itemOpens;  // "<target" opens
};

}  // namespace

TEST_F(ContainerTest, CraftedNumbersAreCheckedAgainstTheFile) {
    // Layout: metadata (part info) at 0; block header at 256 (160-byte records, id table of 2);
    // entries at 256 + 160 + 16.
    ContainerBuilder builder;
    builder.partInfo(1);
    builder.block({2, true, {{u"target", 3, 1, pattern(64, 't')}, {u"next", 4, 1, pattern(32, 'n')}}});
    // Each case patches its own copy of these bytes, so the cases do not affect one another.
    const std::string sound = builder.bytes();
    const std::size_t header = 256;
    // The header takes one 160-byte record, and the two id-table entries take 16 bytes.
    const std::size_t table = header + 160;
    const std::size_t entries = table + 16;
    // The data area is 64 + 32 = 96 bytes, so a data size of 97 is one over. An entry count of 3
    // is one more than the two items.
    const Craft crafts[] = {
        {"sound", 0, 0, 0, true, true},
        {"part count 2^32 - 1 with one part file", 144, 4, 0xFFFFFFFFu, true, true},
        {"part count 0", 144, 4, 0, true, true},
        {"metadata payload past the end", 148, 4, 0xFFFFFFFFu, true, false},
        // A block that fails its checks before it is recorded ends the list: the container opens
        // with the blocks before it.
        {"entry count 2^32 - 1 with an id table", header + 16, 4, 0xFFFFFFFFu, true, false},
        {"entry count one too many", header + 16, 4, 3, false, false},
        {"data size 2^63", header + 24, 8, std::uint64_t{1} << 63, false, false},
        {"data size 2^64 - 1", header + 24, 8, ~std::uint64_t{0}, true, false},
        {"data size one too many", header + 24, 8, 97, false, false},
        {"entry offset past the data", entries, 8, 1000, true, false},
        {"next offset before the entry", entries + 160, 8, 0, true, true},  // 0: to the data's end
        {"end offset past the data", entries + 320, 8, 97, true, true},     // "target" ends at "next"
        {"id table index past the entries", table, 4, 7, true, true},       // a lookup by name still works
        {"bad marker", header + 40, 4, 0, true, false},
        {"non-zero field 4", header + 4, 4, 1, true, false},
        {"layout 1 with short records", header, 4, 1, false, false},
    };
    for (const auto& c : crafts) {
        SCOPED_TRACE(c.what);
        std::string bytes = sound;
        if (c.width == 4) ContainerBuilder::putU32(bytes, c.at, static_cast<std::uint32_t>(c.value));
        if (c.width == 8) ContainerBuilder::putU64(bytes, c.at, c.value);
        HV::GP::test::writeFile(dir.file("craft.ctr"), bytes);
        FileContainerStorage container;
        EXPECT_EQ(container.open(Path(pathOf("craft.ctr")), FileContainerStorage::kOpenRead, 0,
                                 FileContainerStorage::kUnlimited),
                  c.opens);
        // The item storage opens independently of the container open above, so target is checked
        // in every case.
        const auto target = item("craft.ctr", u"<target");
        EXPECT_EQ(target.has_value(), c.itemOpens);
        if (target) {
            // Only 64 bytes are compared because a patched next offset of 0 stretches target to
            // the data's end, 96 bytes.
            EXPECT_EQ(target->substr(0, 64), pattern(64, 't'));
        }
    }

    // An id table entry that points past the entries is ignored by lookups by id.
    std::string bytes = sound;
    ContainerBuilder::putU32(bytes, table, 7);
    HV::GP::test::writeFile(dir.file("craft.ctr"), bytes);
    // Id 3's table entry now holds index 7, past the two entries, so id 3 is not found; id 4's
    // entry still leads to next.
    EXPECT_EQ(item("craft.ctr", u"<<3>"), std::nullopt);
    EXPECT_EQ(item("craft.ctr", u"<<4>"), pattern(32, 'n'));
}

namespace {

class ContainerPathTest : public ContainerTest {
protected:
    // Starts the base fixture first, then the critical-section pool and the volume list; TearDown
    // stops them in reverse order.
    void SetUp() override {
        ContainerTest::SetUp();
        DETAIL::startCriticalSectionPool();
        ASSERT_TRUE(VolumeList::DETAIL::start());
    }
    void TearDown() override {
        VolumeList::DETAIL::stop();
        DETAIL::stopCriticalSectionPool();
        ContainerTest::TearDown();
    }
};

}  // namespace

TEST_F(ContainerPathTest, ExistenceAndSizeOfItems) {
    writeSkinPack();
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::u16string path;
        bool exists;
        std::int64_t size;
    };
    // A container path exists with the file's own size. An item path exists with the item's size,
    // 19 for the text of id 5. Anything missing, and a directory, reports false with size 0.
    const Case cases[] = {
        {pathOf("pack.ctr"), true,
         static_cast<std::int64_t>(std::filesystem::file_size(dir.file("pack.ctr")))},
        {pathOf("pack.ctr") + u"<font.ttf", true, 1000},
        {pathOf("pack.ctr") + u"<<5>", true, 19},
        {pathOf("pack.ctr") + u"<absent", false, 0},
        {pathOf("missing.ctr") + u"<font.ttf", false, 0},
        {pathOf("missing.ctr"), false, 0},
        {pathOf("folder") + u"\\", false, 0},
        {u"Q:\\pack.ctr", false, 0},  // no such volume
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hv::test::jsonString16(c.path));
        Path path(c.path);
        EXPECT_EQ(path.exists(), c.exists);
        EXPECT_EQ(path.getSize(), c.size);
    }
    EXPECT_TRUE(Path(pathOf("folder") + u"\\").directoryExists());
    EXPECT_TRUE(Path(pathOf("pack.ctr")).directoryExists());  // its directory
    EXPECT_FALSE(Path(pathOf("nowhere") + u"\\x.txt").directoryExists());
    EXPECT_FALSE(Path(u"Q:\\").directoryExists());
    // A default Path names nothing, so no directory exists for it.
    EXPECT_FALSE(Path().directoryExists());
}
