// The style-sheet grammar and the parse state its actions fill. One object serves one parse of
// one text. The rules live in their own translation unit (the only one that sees the parser
// library); the actions that assemble selectors, declarations and blocks are plain members.
#pragma once

#include <gwd/style_records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace HV::GWD {

class StyleParser2;

class StyleGrammar : public StyleParseRecords {
public:
    StyleGrammar(StyleParser2* frontEnd, std::string sourceName);
    ~StyleGrammar();
    StyleGrammar(const StyleGrammar&) = delete;
    StyleGrammar& operator=(const StyleGrammar&) = delete;

    // Runs the start rule over [begin, end); true when it matched. `stop` is where it stopped.
    bool parse(const char* begin, const char* end, const char*& stop);

    // Actions, run by the rules as soon as the part they follow has matched.
    // `after` is the position just after the line end; each line end counts once however often
    // the parser reads it.
    void newLine(const char* after);
    void addAttributeSelector(const tAttrSelector& test);
    void addStateSelector(const tStateSelector& test);
    std::uint32_t makeColor(const std::vector<std::uint32_t>& components, bool withAlpha);
    tPropertyValue getConstant(const std::string& name);
    void commitSimpleSelector();
    void commitSelector();
    void commitProperty();
    void commitStyle();

    // 1 plus the number of line ends before the position.
    std::uint32_t lineAt(const char* position) const;
    // "PARSER ERROR at line <line>: " followed by the text, to the front end.
    void reportAt(std::uint32_t line, const std::u16string& text);

    std::uint32_t line() const { return line_; }

    // Parse state. The captures of the rules write here directly.
    StyleParser2* frontEnd;
    std::string sourceName;
    tSimpleSelector simpleSelector;
    std::vector<tSimpleSelector> chain;
    std::string propertyName;
    tPropertyValue propertyValue;
    tStyle pendingStyle;

private:
    struct Rules;

    std::uint32_t line_ = 1;
    const char* begin_ = nullptr;
    // The position after each line end of the text, in order, and whether newLine has run for it.
    std::vector<const char*> lineEnds_;
    std::vector<bool> counted_;
    std::unique_ptr<Rules> rules_;
};

}  // namespace HV::GWD
