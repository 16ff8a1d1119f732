/*
 * Reads style sheets from strings, streams and files, skips a UTF-8 byte-order mark and runs a
 * fresh StyleGrammar over each text. While it parses, the grammar calls back into this object:
 * styles are appended, constants are defined and looked up, errors are reported, and an @import
 * parses the named sheet on the spot through importSheet. Constants, the imported set and the
 * collected styles live on this object, so an imported sheet shares them with the sheet that
 * imports it. import() saves and restores currentSource_ and encoding_ around the nested parse
 * because that parse changes them, and importDepth_ bounds the nesting.
 */
#include <style/style_parser2.h>

#include "style_grammar.h"

#include <gp/file_stream.h>
#include <gp/text_conversion.h>
#include <gwd/error_handlers.h>

#include <algorithm>
#include <array>
#include <string>

namespace HV::GWD {

namespace {

std::u16string widen(const std::string& text) {
    return GP::asciiToWide(text.data(), text.size());
}

std::u16string lineText(std::uint32_t line) {
    return widen(std::to_string(line));
}

// The byte-order mark length of each encoding; only the first two are parsed.
constexpr std::array<std::size_t, 6> kMarkLength = {0, 3, 2, 2, 4, 4};

// True when a relative import name climbs out of the folder it is looked up in ("../x", "a/../../x").
bool leavesSkinFolder(const std::u16string& name) {
    // Tracks the folder depth part by part, splitting on both slash kinds: "a/../../x" goes 1, 0,
    // -1 and returns true, while "./a/../b" never drops below 0. Empty and "." parts leave the
    // depth unchanged.
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(u"/\\", start);
        if (end == std::u16string::npos) end = name.size();
        const std::u16string_view part(name.data() + start, end - start);
        if (part == u"..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != u".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// The whole text of a path, with the container item it names.
std::u16string pathText(const GP::Path& path) {
    return path.full() + path.subpath();
}

}  // namespace

StyleParser2::StyleParser2(StyleStreamSource* owner) : owner_(owner) {}

bool StyleParser2::processString(const std::string& text) {
    return parseText(text.data(), text.data() + text.size(), "(StyleParser2::processString)");
}

bool StyleParser2::processStream(GP::Stream& stream, const std::string& sourceName) {
    GP::IStorage* storage = stream.storage();
    if (storage == nullptr) return false;
    // The size is found by seeking to the end, and the storage is rewound before reading.
    storage->seek(0, GP::IStorage::kFromEnd);
    const std::int64_t size = storage->tell();
    // A storage that cannot tell its size, or claims an absurd one, is not read.
    if (size < 0 || size > kMaxSheetBytes) return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    storage->seek(0, GP::IStorage::kFromBegin);
    // The text is cut to the count the read returned.
    bytes.resize(stream.read(bytes.data(), static_cast<std::uint32_t>(size)));
    detectEncoding(bytes);
    return processBuffer(bytes, sourceName);
}

bool StyleParser2::processBuffer(const std::string& bytes, const std::string& sourceName) {
    if (encoding_ > kUtf8) {
        reportError(pathText(currentSource_), 0, u"Unsupported buffer encoding");
        return false;
    }
    // The mark is skipped by its length, capped at the buffer size.
    const std::size_t skip = std::min(kMarkLength[encoding_], bytes.size());
    return parseText(bytes.data() + skip, bytes.data() + bytes.size(), sourceName);
}

void StyleParser2::detectEncoding(const std::string& bytes) {
    encoding_ = kNoMark;
    // Texts under four bytes are treated as having no mark.
    if (bytes.size() < 4) return;
    const auto b = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (b(0) == 0xEF) {
        if (b(1) == 0xBB && b(2) == 0xBF) encoding_ = kUtf8;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
        encoding_ = kUtf16BigEndian;
    } else if (b(0) == 0xFF && b(1) == 0xFE) {
        // FF FE starts both little-endian marks; two zero bytes after it choose UTF-32.
        encoding_ = b(2) == 0 && b(3) == 0 ? kUtf32LittleEndian : kUtf16LittleEndian;
    } else if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) {
        encoding_ = kUtf32BigEndian;
    }
}

bool StyleParser2::parseText(const char* begin, const char* end, const std::string& sourceName) {
    StyleGrammar grammar(this, sourceName);
    const char* stop = begin;
    const bool matched = grammar.parse(begin, end, stop);
    // True only when the grammar matched and stopped at the end of the text.
    return matched && stop == end;
}

void StyleParser2::defineConstant(std::uint32_t line, const tConstant& constant) {
    // The first definition wins; a later one with the same name is reported and dropped.
    if (!constants_.emplace(constant.name, constant.value).second)
        reportError(line, u"PARSER ERROR at line " + lineText(line) + u": constant already defined");
}

void StyleParser2::getConstant(tPropertyValue& result, const std::string& name, std::uint32_t line) {
    const auto found = constants_.find(name);
    if (found != constants_.end()) {
        result = found->second;
        return;
    }
    // An undefined constant reads as integer 0 with kNone, so the declaration still gets a value.
    result = {std::int32_t{0}, Property::kNone};
    reportError(line,
                u"PARSER ERROR at line " + lineText(line) + u": use of undefined constant " + widen(name));
}

void StyleParser2::import(std::uint32_t line, const std::string& name) {
    const GP::Path importing = currentSource_;
    const eEncoding encoding = encoding_;
    currentSource_.setPath(GP::utf8ToWide(name.c_str()));
    const std::u16string text = pathText(currentSource_);
    std::u16string key = text;
    // Backslashes become slashes in the key, so both spellings of a path name one sheet.
    std::replace(key.begin(), key.end(), u'\\', u'/');
    // Both reports name the importing sheet as their source.
    if (!imported_.insert(key).second) {
        reportError(pathText(importing), line,
                    u"PARSER ERROR at line " + lineText(line) + u": recursive import of stylesheet " + text);
    } else if (!importSheet(name)) {
        reportError(pathText(importing), line,
                    u"PARSER ERROR at line " + lineText(line) + u": Failed to import stylesheet " + text);
        imported_.erase(key);
    }
    currentSource_ = importing;
    encoding_ = encoding;
}

bool StyleParser2::importSheet(const std::string& name) {
    // Refuses once kMaxImportDepth imports are in progress; the counter is lowered again on every
    // path.
    if (importDepth_ >= kMaxImportDepth) return false;
    ++importDepth_;
    bool parsed = false;
    // A complete path is opened as a file; a partial one is asked of owner_, when there is one,
    // and only when the name does not climb out of its folder.
    if (!currentSource_.isPartial()) {
        parsed = importFile(currentSource_);
    } else if (owner_ != nullptr && !leavesSkinFolder(GP::utf8ToWide(name.c_str()))) {
        if (const std::shared_ptr<GP::Stream> stream = owner_->openStream(name))
            parsed = processStream(*stream, name);
    }
    --importDepth_;
    return parsed;
}

void StyleParser2::addStyle(const tStyle& style) {
    styles_.push_back(style);
}

void StyleParser2::reportError(std::uint32_t line, const std::u16string& text) {
    reportError(pathText(currentSource_), line, text);
}

void StyleParser2::reportError(const std::u16string& source, std::int64_t line, const std::u16string& text) {
    // Every message takes the form "Stylesheet error: source:line - text".
    GWD::reportError(u"Stylesheet error: " + source + u":" + widen(std::to_string(line)) + u" - " + text);
}

bool StyleParser2::importFile(const GP::Path& path) {
    GP::FileStream stream;
    stream.open(path, GP::IStorage::kRead, GP::FileStorage::kNoLock);
    // A file that could not be opened for reading is not parsed; the sheet is named after its file
    // name.
    if (!stream.storage()->isReadable()) return false;
    return processStream(stream, GP::wideToAscii(path.getFileName(true)));
}

}  // namespace HV::GWD
