// A file container opened for reading: recognised from its leading metadata records or its first
// block header, its part files (pack.ctr, pack.part1, pack.part2, ...) read as one logical stream,
// its blocks listed, and a container subpath resolved to an item.
//
// Everything read from the file is checked against the file before it is used: counts, offsets
// and sizes that point outside the parts present refuse the container or the item, so no crafted
// container makes this allocate more than its own size or loop.
#pragma once

#include <gp/file_container_parser.h>
#include <gp/file_storage.h>
#include <gp/multi_part_storage.h>
#include <gp/path.h>

#include <string>
#include <vector>

namespace HV::GP {

class FileType;

class FileContainerStorage : public MultiPartStorage<FileStorage>, public FileContainerParser {
public:
    // Open flags.
    static constexpr std::uint32_t kOpenRead = 1;
    static constexpr std::uint32_t kOpenCreateWrite = 2;  // not built: refused

    // A metadata record as found at the start of the container file.
    struct Metadata {
        std::uint32_t type = 0;  // 1 name, 2 part information
        std::u16string name;
        std::uint32_t maximumPartSize = 0;
        std::uint32_t partCount = 0;
        std::uint32_t payloadLength = 0;
    };

    // `lockMode` is the FileStorage lock used for the part files.
    explicit FileContainerStorage(int lockMode = FileStorage::kNoLock);
    ~FileContainerStorage() override;

    // Opens the container (or a plain file, as a one-part stream) and resolves the path's
    // subpath, when it has one. False leaves the storage closed.
    virtual bool open(const Path& path, std::uint32_t flags, std::uint32_t reserved,
                      std::int64_t maximumPartSize);
    // Resolves a subpath from the root: "<name" or "<<decimal id>". Version kAnyVersion takes the
    // highest. On success the item's level hangs below the root and subpath() is canonical.
    bool openContentFromSubpath(const std::u16string& subpath, std::int64_t version);

    bool isOpen() const override { return !baseName_.empty(); }
    std::uint32_t read(void* buffer, std::uint32_t length) override;
    std::uint32_t write(const void* buffer, std::uint32_t length) override;
    // Transfers split into pieces of at most 2^32 - 1 bytes.
    virtual std::uint64_t readLarge(void* buffer, std::uint64_t length);
    virtual std::uint64_t writeLarge(const void* buffer, std::uint64_t length);
    // pack.ctr for part 0, pack.part<k> for part k; empty while closed.
    virtual std::u16string partName(std::int32_t index) const;
    // False for an item of size 0.
    virtual bool makeRange(const ItemInfo& item, ItemRange& range);

    bool openPart(std::int32_t index) override;
    void close() override;
    void flush() override;
    bool locate(std::int64_t position, std::int32_t& partIndex, std::int64_t& partStart) override;
    std::int64_t partSize(std::int32_t index) override;
    std::int64_t totalSize() override { return totalSize_; }

    bool getAvailableTocsFromRange() override;
    bool findById(std::uint32_t id, std::int64_t version, ItemInfo& out) override;
    bool findByName(const std::u16string& name, std::int64_t version, ItemInfo& out) override;
    bool findRangeById(std::uint32_t id, std::int64_t version, ItemRange& out) override;
    bool findRangeByName(const std::u16string& name, std::int64_t version, ItemRange& out) override;

    // The level of the resolved item (the innermost below the root), or null.
    FileContainerParser* innermostLevel() const;
    const std::u16string& subpath() const { return subpath_; }
    const std::vector<Metadata>& metadata() const { return metadata_; }
    FileType* fileType() const { return fileType_; }
    // The number of parts the container announces (1 without a part-information record).
    std::uint32_t announcedPartCount() const { return announcedParts_; }

protected:
    std::int64_t doTell() override { return MultiPartStorage::doTell(); }
    void doSeek(std::int64_t offset, int origin) override;

private:
    struct Match;

    // True when the file is a container; fills metadata_.
    bool recognise(const Path& file);
    // The parts present in a row from part 0, at most the announced number, with their sizes.
    void measureParts();
    bool checkIntegrity();
    bool readAt(std::uint64_t position, void* buffer, std::uint32_t length);
    bool findEntry(const std::u16string* name, std::uint32_t id, std::int64_t version, ItemInfo& out);
    bool searchBlockSequentially(const BlockInfo& block, const std::u16string* name, std::uint32_t id,
                                 std::int64_t version, Match& best);
    bool searchBlockById(const BlockInfo& block, std::uint32_t id, std::int64_t version, Match& best);

    std::u16string directory_;
    std::u16string baseName_;
    std::u16string extension_;
    std::u16string subpath_;
    FileType* fileType_ = nullptr;
    std::int64_t totalSize_ = 0;
    int lockMode_;
    std::uint32_t announcedParts_ = 0;
    std::vector<std::int64_t> partSizes_;
    std::vector<Metadata> metadata_;
};

}  // namespace HV::GP
