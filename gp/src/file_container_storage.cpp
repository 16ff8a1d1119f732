#include <gp/file_container_storage.h>

#include <gp/checked_arithmetic.h>
#include <gp/file_types.h>

#include "file_container_format.h"

#include <algorithm>
#include <string>

namespace HV::GP {

namespace Format = ContainerFormat;

namespace {

constexpr std::uint32_t kMaximumPiece = 0xFFFFFFFFu;

// a + b, false when it does not fit.
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !DETAIL::addOverflows(a, b, &out);
}
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !DETAIL::multiplyOverflows(a, b, &out);
}

// Where a block's parts lie, computed without overflow; false when the numbers cannot be a block.
struct BlockExtent {
    std::uint64_t recordSize = 0;
    std::uint64_t idTableSize = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t end = 0;
};

bool blockExtent(std::uint64_t header, std::uint32_t layout, std::uint32_t entryCount, bool idTable,
                 std::uint64_t dataSize, BlockExtent& out) {
    out.recordSize = Format::recordSize(layout);
    out.idTableSize = idTable ? std::uint64_t{Format::kIdEntrySize} * entryCount : 0;
    std::uint64_t records;
    return multiply(out.recordSize, std::uint64_t{entryCount} + 2, records) &&
           add(header, records, out.dataStart) && add(out.dataStart, out.idTableSize, out.dataStart) &&
           add(out.dataStart, dataSize, out.end);
}

bool blockExtent(const BlockInfo& block, BlockExtent& out) {
    return blockExtent(block.headerPosition, block.layout, block.entryCount, block.hasIdTable, block.dataSize,
                       out);
}

bool parseDecimalId(std::u16string_view text, std::uint32_t& id) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
        if (value > 0xFFFFFFFFu) return false;
    }
    id = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

// The best entry found so far in a lookup.
struct FileContainerStorage::Match {
    bool found = false;
    bool exact = false;  // a specific version was asked for and found: stop
    Format::EntryRecord entry;
    const BlockInfo* block = nullptr;
    std::uint64_t size = 0;

    void offer(const Format::EntryRecord& candidate, std::uint64_t candidateSize, const BlockInfo& in,
               std::int64_t version) {
        if (found && candidate.version <= entry.version) return;
        found = true;
        entry = candidate;
        block = &in;
        size = candidateSize;
        exact = version != kAnyVersion;
    }
};

FileContainerStorage::FileContainerStorage(int lockMode)
    : FileContainerParser(this, nullptr, ItemInfo{kContainerRootName}, std::u16string()),
      lockMode_(lockMode) {}

FileContainerStorage::~FileContainerStorage() {
    close();
}

bool FileContainerStorage::readAt(std::uint64_t position, void* buffer, std::uint32_t length) {
    if (position > static_cast<std::uint64_t>(totalSize_)) {
        state_ = kError;
        return false;
    }
    seek(static_cast<std::int64_t>(position), kFromBegin);
    if (!isReadable()) return false;
    if (read(buffer, length) != length) {
        state_ = kError;
        return false;
    }
    return true;
}

bool FileContainerStorage::recognise(const Path& file) {
    metadata_.clear();
    FileStorage storage;
    if (!storage.open(file, kRead, FileStorage::kNoLock)) return false;
    std::uint8_t record[Format::kMetadataSize];
    std::int64_t position = 0;
    // Each round reads a further 256 bytes of a finite file, so this ends.
    while (storage.read(record, sizeof record) == sizeof record && Format::isMetadata(record)) {
        Metadata metadata;
        metadata.type = Format::u32(record + Format::kMetadataTypeOffset);
        metadata.name = Format::text16(record + Format::kMetadataNameOffset, Format::kMetadataNameUnits);
        metadata.maximumPartSize = Format::u32(record + Format::kMetadataMaximumPartSizeOffset);
        metadata.partCount = Format::u32(record + Format::kMetadataPartCountOffset);
        metadata.payloadLength = Format::u32(record + Format::kMetadataPayloadOffset);
        metadata_.push_back(std::move(metadata));
        position += Format::kMetadataSize + std::int64_t{metadata_.back().payloadLength};
        storage.seek(position, kFromBegin);
    }
    if (!metadata_.empty()) return true;
    // No metadata: a block header at the start makes it a container. A file shorter than one
    // metadata record never is one.
    if (storage.size() < Format::kMetadataSize) return false;
    storage.seek(0, kFromBegin);
    std::uint8_t header[Format::kLongRecordSize];
    if (storage.read(header, Format::kShortRecordSize) != Format::kShortRecordSize) return false;
    if (Format::u32(header) == 1 &&
        storage.read(header + Format::kShortRecordSize, Format::kLongRecordSize - Format::kShortRecordSize) !=
            Format::kLongRecordSize - Format::kShortRecordSize)
        return false;
    Format::BlockHeader decoded;
    return Format::decodeHeader(header, decoded);
}

void FileContainerStorage::measureParts() {
    partSizes_.clear();
    totalSize_ = 0;
    // Only the parts present in a row count: data beyond a missing or empty part cannot be
    // reached, and an announced count cannot make this walk further than the files that exist.
    for (std::uint32_t index = 0; index < announcedParts_; ++index) {
        Path part(directory_ + partName(static_cast<std::int32_t>(index)));
        const std::int64_t size = part.kind() == Path::kFile ? part.getSize() : 0;
        if (size <= 0 || DETAIL::addOverflows(totalSize_, size, &totalSize_)) break;
        partSizes_.push_back(size);
    }
    parts_.clear();
    parts_.resize(std::max<std::size_t>(partSizes_.size(), 1));
}

bool FileContainerStorage::open(const Path& path, std::uint32_t flags, std::uint32_t,
                                std::int64_t maximumPartSize) {
    if (isOpen() || !parts_.empty()) close();
    // Only reading is built.
    if ((flags & kOpenRead) == 0 || (flags & kOpenCreateWrite) != 0 || !path.isFile()) return false;
    Path file(path.full());
    const bool container = recognise(file);

    mode_ = kRead;
    maximumPartSize_ = maximumPartSize;
    directory_ = path.getDirectory(true);
    baseName_ = path.name();
    extension_ = path.getExtension();
    fileType_ = path.fileType() != nullptr ? path.fileType() : FileTypes::builtIn(FileTypes::kUnknown);
    announcedParts_ = 1;
    if (container) {
        for (const auto& metadata : metadata_) {
            if (metadata.type == Format::kMetadataPartInfo) {
                announcedParts_ = std::max<std::uint32_t>(metadata.partCount, 1);
                break;
            }
        }
    } else {
        metadata_.clear();
    }
    measureParts();
    state_ = kOk;
    if ((container && !checkIntegrity()) || !openPart(0)) {
        close();
        return false;
    }
    if (!path.subpath().empty() && !openContentFromSubpath(path.subpath(), kAnyVersion)) {
        close();
        return false;
    }
    selectPart(0);
    return true;
}

std::u16string FileContainerStorage::partName(std::int32_t index) const {
    if (baseName_.empty() || index < 0) return {};
    if (index == 0) return extension_.empty() ? baseName_ : baseName_ + u"." + extension_;
    const std::string number = std::to_string(index);
    return baseName_ + u".part" + std::u16string(number.begin(), number.end());
}

bool FileContainerStorage::openPart(std::int32_t index) {
    if (!isOpen() || index < 0 || index >= partCount()) return false;
    if (parts_[index]) return true;
    Path path(directory_ + partName(index));
    // Typed paths keep the rules of FileStorage: the container's type for part 0, Unknown beyond.
    path.setFileType(index == 0 ? fileType_ : FileTypes::builtIn(FileTypes::kUnknown));
    auto part = std::make_unique<FileStorage>();
    if (!part->open(path, mode_, lockMode_) || part->size() == 0) return false;
    parts_[index] = std::move(part);
    current_ = index;
    base_ = partBase(index);
    return true;
}

void FileContainerStorage::close() {
    child_.reset();
    blocks_.clear();
    metadata_.clear();
    directory_.clear();
    baseName_.clear();
    extension_.clear();
    subpath_.clear();
    totalSize_ = 0;
    fileType_ = nullptr;
    announcedParts_ = 0;
    partSizes_.clear();
    MultiPartStorage::close();
}

void FileContainerStorage::flush() {
    if (current_ >= 0 && current_ < partCount() && parts_[current_]) parts_[current_]->flush();
    dirty_ = true;
}

std::int64_t FileContainerStorage::partSize(std::int32_t index) {
    if (!isOpen() || index < 0 || static_cast<std::size_t>(index) >= partSizes_.size()) return 0;
    return partSizes_[index];
}

bool FileContainerStorage::locate(std::int64_t position, std::int32_t& partIndex, std::int64_t& partStart) {
    if (position < 0 || partSizes_.empty()) return false;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < partSizes_.size(); ++i) {
        const std::int64_t end = start + partSizes_[i];
        const bool hasNext = i + 1 < partSizes_.size();
        if (position < end) {
            partIndex = static_cast<std::int32_t>(i);
            partStart = start;
            return true;
        }
        if (position == end && hasNext) {
            partIndex = static_cast<std::int32_t>(i + 1);
            partStart = end;
            return true;
        }
        start = end;
    }
    return false;
}

std::uint32_t FileContainerStorage::read(void* buffer, std::uint32_t length) {
    return MultiPartStorage::read(buffer, length);
}

std::uint32_t FileContainerStorage::write(const void*, std::uint32_t) {
    return 0;
}

std::uint64_t FileContainerStorage::readLarge(void* buffer, std::uint64_t length) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < length) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(length - done, kMaximumPiece));
        const std::uint32_t count = read(out + done, piece);
        done += count;
        if (count < piece) break;
    }
    return done;
}

std::uint64_t FileContainerStorage::writeLarge(const void*, std::uint64_t) {
    return 0;
}

void FileContainerStorage::doSeek(std::int64_t offset, int origin) {
    MultiPartStorage::doSeek(offset, origin);
}

bool FileContainerStorage::getAvailableTocsFromRange() {
    const std::int64_t saved = current_ >= 0 ? tell() : -1;
    blocks_.clear();
    const auto total = static_cast<std::uint64_t>(totalSize_);
    std::uint64_t position = 0;
    bool complete = false;

    // Skip the metadata records; each round moves at least 256 bytes on. Fewer than 256 bytes
    // left cannot be a record and are given back to the block reader.
    std::uint8_t record[Format::kLongRecordSize];
    while (position < total && total - position >= Format::kMetadataSize) {
        if (!readAt(position, record, Format::kMetadataSize)) break;
        if (!Format::isMetadata(record)) break;
        position +=
            Format::kMetadataSize + std::uint64_t{Format::u32(record + Format::kMetadataPayloadOffset)};
    }
    if (position >= total) complete = true;  // the data ends before any block

    // The blocks, one after the other; each round moves at least two records on.
    while (!complete) {
        if (position == total) {
            complete = true;
            break;
        }
        if (!readAt(position, record, Format::kShortRecordSize)) break;  // a header cut short
        layout_ = Format::u32(record);
        const std::uint32_t recordSize = Format::recordSize(layout_);
        if (recordSize > Format::kShortRecordSize &&
            !readAt(position + Format::kShortRecordSize, record + Format::kShortRecordSize,
                    recordSize - Format::kShortRecordSize))
            break;
        Format::BlockHeader header;
        if (!Format::decodeHeader(record, header)) {
            state_ = kError;
            break;
        }
        BlockInfo block;
        block.headerPosition = position;
        block.layout = header.layout;
        block.entryCount = header.entryCount;
        block.dataSize = header.dataSize;
        block.hasIdTable = (header.flags & Format::kFlagIdTable) != 0;
        BlockExtent extent;
        if (!blockExtent(position, header.layout, header.entryCount, block.hasIdTable, header.dataSize,
                         extent)) {
            state_ = kError;
            break;
        }
        if (block.hasIdTable) {
            // The table must lie in the stream before it is given memory.
            std::uint64_t tableEnd;
            if (!add(position + recordSize, extent.idTableSize, tableEnd) || tableEnd > total ||
                extent.idTableSize > kMaximumPiece) {
                state_ = kError;
                break;
            }
            std::vector<std::uint8_t> table(extent.idTableSize);
            if (!table.empty() &&
                !readAt(position + recordSize, table.data(), static_cast<std::uint32_t>(table.size())))
                break;
            block.idTable.resize(header.entryCount);
            for (std::uint32_t i = 0; i < header.entryCount; ++i) {
                block.idTable[i].entryIndex = Format::u32(&table[8 * i]);
                block.idTable[i].id = Format::u32(&table[8 * i + 4]);
            }
        }
        blocks_.push_back(std::move(block));
        if (extent.end > total) {
            // Recorded, so that the integrity check refuses the container.
            state_ = kError;
            break;
        }
        position = extent.end;
    }
    if (complete && saved >= 0) seek(saved, kFromBegin);
    return complete;
}

bool FileContainerStorage::checkIntegrity() {
    getAvailableTocsFromRange();
    const auto total = static_cast<std::uint64_t>(totalSize_);
    for (const auto& block : blocks_) {
        BlockExtent extent;
        if (!blockExtent(block, extent) || extent.end > total) return false;
        for (std::uint64_t position : {block.headerPosition, extent.dataStart, extent.end}) {
            seek(static_cast<std::int64_t>(position), kFromBegin);
            if (!isReadable()) return false;
        }
    }
    state_ = kOk;
    return true;
}

bool FileContainerStorage::searchBlockSequentially(const BlockInfo& block, const std::u16string* name,
                                                   std::uint32_t id, std::int64_t version, Match& best) {
    BlockExtent extent;
    if (!blockExtent(block, extent)) {
        state_ = kError;
        return false;
    }
    const auto recordSize = static_cast<std::uint32_t>(extent.recordSize);
    std::uint8_t record[Format::kLongRecordSize];
    if (!readAt(block.headerPosition + recordSize + extent.idTableSize, record, recordSize)) return false;
    // Records are read in turn; a matching entry learns where it ends from the record after it.
    Format::EntryRecord entry = Format::decodeEntry(record, recordSize);
    for (std::uint32_t i = 0; i < block.entryCount; ++i) {
        const bool versionMatches = version == kAnyVersion || entry.version == version;
        const bool matches = versionMatches && (name != nullptr ? entry.name == *name : entry.id == id);
        if (read(record, recordSize) != recordSize) {
            state_ = kError;
            return false;
        }
        Format::EntryRecord next = Format::decodeEntry(record, recordSize);
        if (matches) {
            const std::uint64_t end = next.offset == 0 ? block.dataSize : next.offset;
            if (entry.offset <= end && end <= block.dataSize) {
                best.offer(entry, end - entry.offset, block, version);
                if (best.exact) return true;
            }
        }
        entry = std::move(next);
    }
    return true;
}

bool FileContainerStorage::searchBlockById(const BlockInfo& block, std::uint32_t id, std::int64_t version,
                                           Match& best) {
    BlockExtent extent;
    if (!blockExtent(block, extent)) {
        state_ = kError;
        return false;
    }
    const auto recordSize = static_cast<std::uint32_t>(extent.recordSize);
    const auto byId = [](const BlockInfo::IdEntry& a, const BlockInfo::IdEntry& b) { return a.id < b.id; };
    const auto [first, last] =
        std::equal_range(block.idTable.begin(), block.idTable.end(), BlockInfo::IdEntry{0, id}, byId);
    std::uint8_t record[2 * Format::kLongRecordSize];
    for (auto it = first; it != last; ++it) {
        if (it->id != id || it->entryIndex >= block.entryCount)
            continue;  // a table that does not keep its order or points past its entries
        const std::uint64_t position = block.headerPosition +
                                       std::uint64_t{recordSize} * (std::uint64_t{it->entryIndex} + 1) +
                                       extent.idTableSize;
        if (!readAt(position, record, 2 * recordSize)) return false;
        const Format::EntryRecord entry = Format::decodeEntry(record, recordSize);
        const Format::EntryRecord next = Format::decodeEntry(record + recordSize, recordSize);
        if (entry.id != id || (version != kAnyVersion && entry.version != version)) continue;
        const std::uint64_t end = next.offset == 0 ? block.dataSize : next.offset;
        if (entry.offset <= end && end <= block.dataSize) {
            best.offer(entry, end - entry.offset, block, version);
            if (best.exact) return true;
        }
    }
    return true;
}

bool FileContainerStorage::findEntry(const std::u16string* name, std::uint32_t id, std::int64_t version,
                                     ItemInfo& out) {
    if (child_ || !isOpen()) return false;
    if (blocks_.empty()) {
        getAvailableTocsFromRange();
        if (blocks_.empty()) return false;
    }
    Match best;
    for (const auto& block : blocks_) {
        const bool searched = name == nullptr && block.hasIdTable
                                  ? searchBlockById(block, id, version, best)
                                  : searchBlockSequentially(block, name, id, version, best);
        if (!searched) return false;
        if (best.exact) break;
    }
    if (!best.found) return false;
    BlockExtent extent;
    blockExtent(*best.block, extent);
    const std::uint64_t position = extent.dataStart + best.entry.offset;
    std::int32_t partIndex = 0;
    std::int64_t partStart = 0;
    if (!locate(static_cast<std::int64_t>(position), partIndex, partStart)) {
        state_ = kError;
        return false;
    }
    out.name = best.entry.name;
    out.id = best.entry.id;
    out.version = best.entry.version;
    out.carried1 = best.entry.carried1;
    out.carried2 = best.entry.carried2;
    out.partIndex = static_cast<std::uint32_t>(partIndex);
    out.dataPosition = position;
    out.size = best.size;
    out.blockHeaderPosition = best.block->headerPosition;
    return true;
}

bool FileContainerStorage::findById(std::uint32_t id, std::int64_t version, ItemInfo& out) {
    return findEntry(nullptr, id, version, out);
}

bool FileContainerStorage::findByName(const std::u16string& name, std::int64_t version, ItemInfo& out) {
    return findEntry(&name, 0, version, out);
}

bool FileContainerStorage::findRangeById(std::uint32_t id, std::int64_t version, ItemRange& out) {
    ItemInfo item;
    return findById(id, version, item) && makeRange(item, out);
}

bool FileContainerStorage::findRangeByName(const std::u16string& name, std::int64_t version, ItemRange& out) {
    ItemInfo item;
    return findByName(name, version, item) && makeRange(item, out);
}

bool FileContainerStorage::makeRange(const ItemInfo& item, ItemRange& range) {
    std::int32_t partIndex = 0;
    std::int64_t partStart = 0;
    range.position = item.dataPosition;
    range.size = item.size;
    range.partIndex = item.partIndex;
    range.partOffset = 0;
    if (locate(static_cast<std::int64_t>(item.dataPosition), partIndex, partStart)) {
        range.partIndex = static_cast<std::uint32_t>(partIndex);
        range.partOffset = item.dataPosition - static_cast<std::uint64_t>(partStart);
    }
    return item.size != 0;
}

FileContainerParser* FileContainerStorage::innermostLevel() const {
    FileContainerParser* level = child_.get();
    while (level != nullptr && level->child() != nullptr) level = level->child();
    return level;
}

bool FileContainerStorage::openContentFromSubpath(const std::u16string& subpath, std::int64_t version) {
    child_.reset();
    subpath_.clear();
    FileContainerParser* level = this;
    std::u16string_view rest(subpath);
    auto fail = [this] {
        child_.reset();
        subpath_.clear();
        return false;
    };
    while (!rest.empty() && rest.front() == u'<') {
        ItemInfo item;
        bool found;
        std::u16string element;
        if (rest.starts_with(u"<<")) {
            const std::size_t close = rest.find(u'>', 2);
            std::uint32_t id = 0;
            if (close == std::u16string_view::npos || !parseDecimalId(rest.substr(2, close - 2), id))
                return fail();
            element.assign(rest.substr(0, close + 1));
            rest.remove_prefix(close + 1);
            found = level->findById(id, version, item);
        } else {
            const std::size_t next = rest.find(u'<', 1);
            const std::u16string name(
                rest.substr(1, next == std::u16string_view::npos ? rest.npos : next - 1));
            element.assign(rest.substr(0, next));
            rest.remove_prefix(next == std::u16string_view::npos ? rest.size() : next);
            found = level->findByName(name, version, item);
        }
        ItemRange range;
        if (!found || !makeRange(item, range)) return fail();
        level->child_ =
            std::make_unique<FileContainerParser>(this, level, std::move(item), std::move(element));
        level = level->child_.get();
    }
    if (!child_) return false;
    level->buildSubpath(subpath_);
    return true;
}

// The plain level.

FileContainerParser::FileContainerParser(FileContainerStorage* owner, FileContainerParser* parent,
                                         ItemInfo item, std::u16string element)
    : item_(std::move(item)), element_(std::move(element)), owner_(owner), parent_(parent) {}

FileContainerParser::~FileContainerParser() = default;

bool FileContainerParser::parentSubpath(std::u16string& out) {
    return parent_ != nullptr && parent_->buildSubpath(out);
}

bool FileContainerParser::buildSubpath(std::u16string& out) {
    const std::size_t before = out.size();
    std::u16string text = u"<" + item_.name;
    for (const FileContainerParser* level = parent_; level != nullptr; level = level->parent_)
        text = u"<" + level->item_.name + text;
    out += text;
    return out.size() > before + 1;
}

}  // namespace HV::GP
