// One level of a file container: the blocks of its range and the item it stands for. The root
// level is the container storage itself and reads the whole logical stream; a lower level stands
// for an item found in its parent. Only the root level can look items up, so a subpath resolves
// one element deep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace HV::GP {

class FileContainerStorage;

// One block of items as its header describes it; positions are in the logical stream.
struct BlockInfo {
    struct IdEntry {
        std::uint32_t entryIndex = 0;
        std::uint32_t id = 0;
    };
    std::uint64_t headerPosition = 0;
    std::uint32_t entryCount = 0;
    std::uint64_t dataSize = 0;
    bool hasIdTable = false;
    std::vector<IdEntry> idTable;  // sorted by id when the writer kept its promise
    std::uint32_t layout = 1;
};

struct ItemInfo {
    std::u16string name;
    std::uint32_t id = 0;
    std::uint32_t version = 0;
    std::uint64_t carried1 = 0;
    std::uint64_t carried2 = 0;
    std::uint32_t partIndex = 0;  // the part that holds the item's first byte
    std::uint64_t dataPosition = 0;
    std::uint64_t size = 0;
    std::uint64_t blockHeaderPosition = 0;
};

// Where an item's bytes lie: in the logical stream and in the part that holds the first one.
struct ItemRange {
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    std::uint32_t partIndex = 0;
    std::uint64_t partOffset = 0;
};

// The root level's name in canonical subpaths.
inline constexpr char16_t kContainerRootName[] = u"/\\/\\";

class FileContainerParser {
public:
    // Any version: the highest one found.
    static constexpr std::int64_t kAnyVersion = -1;

    FileContainerParser(FileContainerStorage* owner, FileContainerParser* parent, ItemInfo item,
                        std::u16string element);
    FileContainerParser(const FileContainerParser&) = delete;
    FileContainerParser& operator=(const FileContainerParser&) = delete;
    virtual ~FileContainerParser();

    // Reads the block list of this level's range; a plain level has none.
    virtual bool getAvailableTocsFromRange() { return false; }
    virtual bool findById(std::uint32_t, std::int64_t, ItemInfo&) { return false; }
    virtual bool findByName(const std::u16string&, std::int64_t, ItemInfo&) { return false; }
    virtual bool findRangeById(std::uint32_t, std::int64_t, ItemRange&) { return false; }
    virtual bool findRangeByName(const std::u16string&, std::int64_t, ItemRange&) { return false; }
    // The subpath of the parent level; false without a parent.
    virtual bool parentSubpath(std::u16string& out);
    // "<" + the names of the levels from the root down, each after a '<'.
    virtual bool buildSubpath(std::u16string& out);

    const ItemInfo& item() const { return item_; }
    const std::u16string& element() const { return element_; }
    FileContainerParser* parent() const { return parent_; }
    FileContainerParser* child() const { return child_.get(); }
    const std::vector<BlockInfo>& blocks() const { return blocks_; }

protected:
    friend class FileContainerStorage;

    std::vector<BlockInfo> blocks_;
    ItemInfo item_;
    std::u16string element_;
    FileContainerStorage* owner_;
    FileContainerParser* parent_;
    std::unique_ptr<FileContainerParser> child_;
    std::uint32_t layout_ = 1;
};

}  // namespace HV::GP
