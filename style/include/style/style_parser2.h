// Turns style-sheet text into parsed style blocks for one load of one sheet: decodes the buffer,
// runs the grammar, keeps the @define constants, carries out @import statements through the same
// parser, and formats every parse error into one message for the widget library's error handlers.
// Parse errors never reach the caller: the process calls report them and go on.
#pragma once

#include <gwd/style_records.h>
#include <style/style_stream_source.h>

#include <gp/path.h>
#include <gp/stream.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace HV::GWD {

class StyleParser2 : public StyleParseRecords {
public:
    enum eEncoding : std::int32_t {
        kNoMark = 0,
        kUtf8 = 1,
        kUtf16BigEndian = 2,
        kUtf16LittleEndian = 3,
        kUtf32BigEndian = 4,
        kUtf32LittleEndian = 5,
    };

    // Imports nest at most this deep; a deeper one is reported as a failed import.
    static constexpr int kMaxImportDepth = 32;
    // A stream claiming more bytes than this is not read.
    static constexpr std::int64_t kMaxSheetBytes = 16 * 1024 * 1024;

    // `owner` opens relatively named imports; null refuses them.
    explicit StyleParser2(StyleStreamSource* owner);

    // Each is true when the text parsed and was consumed to its end.
    bool processString(const std::string& text);
    bool processStream(GP::Stream& stream, const std::string& sourceName);
    bool processBuffer(const std::string& bytes, const std::string& sourceName);
    void detectEncoding(const std::string& bytes);

    // Called by the grammar, with the line of the sheet being parsed.
    void defineConstant(std::uint32_t line, const tConstant& constant);
    void getConstant(tPropertyValue& result, const std::string& name, std::uint32_t line);
    void import(std::uint32_t line, const std::string& name);
    void addStyle(const tStyle& style);
    void reportError(std::uint32_t line, const std::u16string& text);

    // Formats "Stylesheet error: source:line - text" and hands it to every error handler.
    void reportError(const std::u16string& source, std::int64_t line, const std::u16string& text);

    // Opens a file, or an item inside a file container, for an import and parses it.
    bool importFile(const GP::Path& path);

    const std::vector<tStyle>& styles() const { return styles_; }
    const std::set<std::u16string>& imported() const { return imported_; }
    const std::map<std::string, tPropertyValue>& constants() const { return constants_; }
    eEncoding encoding() const { return encoding_; }

private:
    bool parseText(const char* begin, const char* end, const std::string& sourceName);
    // Imports one sheet with the current source path already set; false when it failed.
    bool importSheet(const std::string& name);

    StyleStreamSource* owner_;
    std::vector<tStyle> styles_;
    std::map<std::string, tPropertyValue> constants_;
    eEncoding encoding_ = kNoMark;
    GP::Path currentSource_;
    std::set<std::u16string> imported_;
    int importDepth_ = 0;
};

}  // namespace HV::GWD
