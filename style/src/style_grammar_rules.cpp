// The rules of the style-sheet language, their expectation points and their error recovery. This
// is the only translation unit that compiles the parser library: keep it that way, it is the
// slowest file of the library to build.
//
// The parser backtracks, takes the first branch of a choice that matches and skips nothing
// implicitly. A failed expectation point (a > b) throws; the innermost rule with a handler reports
// it, skips to its resynchronisation character and either accepts or retries, so a parse always
// reaches the end of the text.
#include "style_grammar.h"
#include "style_real_number.h"

#include <style/style_parser2.h>

#include <gp/text_conversion.h>

#include <boost/spirit/include/qi.hpp>

#include <cmath>
#include <map>

namespace HV::GWD {

namespace qi = boost::spirit::qi;

namespace {

using Iterator = const char*;
using Range = boost::iterator_range<Iterator>;
using Rule = qi::rule<Iterator>;
using TextRule = qi::rule<Iterator, Range()>;

std::string text(const Range& range) {
    return std::string(range.begin(), range.end());
}

// What the parser expected, by the key of the element that failed.
const std::map<std::string, std::u16string> kExpectationTexts = {
    {"eoi", u"statement, whitespace or eoi"},
    {"{", u"selector relation operator or {"},
    {"}", u"} or ;"},
    {"symbols", u"keyword"},
    {"ConstIdentifier", u"const identifier"},
    {"Value", u"value declaration"},
    {"Attribute", u"attribute declaration"},
    {"QuotedString", u"string"},
};

// A rule reports its name, a literal its character, anything else its kind.
std::string expectationKey(const boost::spirit::info& what) {
    // A literal character such as '{' gives that character as the key, and anything else gives its
    // tag, which for a named rule is its name.
    if (what.tag == "literal-char") {
        if (const auto* character = boost::get<boost::spirit::utf8_string>(&what.value)) return *character;
    }
    return what.tag;
}

}  // namespace

// Holds every rule of the grammar, the scratch values that the semantic actions fill through this,
// and the error handlers attached to five of the rules.
struct StyleGrammar::Rules {
    explicit Rules(StyleGrammar& grammar);

    // Skips from the error position to `resync` as the recovery of a rule; see recover().
    struct Recovery {
        Rules* rules;
        char resync;
        bool leaveInPlace;
        template <class Arguments, class Context>
        void operator()(Arguments& arguments, Context&, qi::error_handler_result&) const {
            using boost::fusion::at_c;
            rules->recover(at_c<0>(arguments), at_c<1>(arguments), at_c<2>(arguments), at_c<3>(arguments),
                           resync, leaveInPlace);
        }
    };

    void recover(Iterator& first, Iterator last, Iterator errorAt, const boost::spirit::info& what,
                 char resync, bool leaveInPlace);

    StyleGrammar& g;
    std::vector<std::uint32_t> colorComponents;
    std::string constantName;
    // Holds the text between the quotes of the last quoted string read; URLProperty and Import
    // take it from here.
    std::string quoted;
    tAttrSelector attribute;
    tStateSelector stateTest;
    tPropertyValue value;  // the value being read, fresh for each Property

    // Operators of an attribute test, read by a symbol table that takes the longest match.
    qi::symbols<char, AttibuteSelector::eRule> attributeOperators;
    qi::symbols<char, GWD::Property::eUnit> units;

    Rule Stylesheet, Statement, ATDeclaration, Import, Constant, ConstantDef, Style, Selectors, Properties,
        Declaration, Selector, SelectorRelations, ChildRelation, DescendantRelation, SimpleSelector,
        TypeSelector, StyleSelector, ElementSelector, AttributeSelector, Attribute, AttrOp, StateSelector,
        StateTest, Property, NumericProperty, Number, Integer, Real, Unit, BoolProperty, URLProperty,
        ColorProperty, ConstantProperty, StringProperty, URL, Color, RGBA, RGB, ColorArgs, ColorArgsAlpha,
        ColorNumbers, HexColor, QuotedString, Comma, Semicolon, OpenParen, CloseParen, WS, WSQuiet,
        LineComment, BlockComment, BlockCommentQuiet, EOL, NotEol, LineEnd;
    TextRule Identifier, IdentRest, TypeName, TemplateArg, ConstIdentifier, DoubleQuoted, SingleQuoted,
        RealText;
};

StyleGrammar::Rules::Rules(StyleGrammar& grammar) : g(grammar) {
    using qi::char_;
    using qi::eps;
    using qi::lit;
    using qi::raw;
    using qi::standard::no_case;

    attributeOperators.add("=", AttibuteSelector::kEquals)("^=", AttibuteSelector::kBeginsWith)(
        "$=", AttibuteSelector::kEndsWith)("*=", AttibuteSelector::kContains)("!=",
                                                                              AttibuteSelector::kNotEquals);
    units.add("px", GWD::Property::kPixels)("%", GWD::Property::kPercent);

    const qi::int_parser<std::int32_t> int32;
    const qi::uint_parser<std::uint32_t> uint32;
    const qi::uint_parser<std::uint32_t, 16> hex32;
    const auto digit = char_("0-9");
    const auto blank = char_(" \t");

    // Whitespace and comments. The quiet forms read the same texts without counting lines; they
    // serve where the same text may be read twice.
    LineEnd = lit("\r\n") | '\r' | '\n';
    // Passes the position just past the line end, the form lineEnds_ holds; "\r\n" is tried first
    // so the pair counts as one end.
    EOL = raw[LineEnd][([this](const Range& r) { g.newLine(r.end()); })];
    NotEol = !LineEnd >> char_;
    LineComment = lit("//") >> *NotEol;
    BlockComment = lit("/*") >> *((!lit("*/") >> NotEol) | EOL) >> "*/";
    BlockCommentQuiet = lit("/*") >> *((!lit("*/") >> NotEol) | LineEnd) >> "*/";
    WS = +(blank | LineComment | BlockComment | EOL);
    WSQuiet = +(blank | LineComment | BlockCommentQuiet | LineEnd);
    Comma = ',' >> -WS;
    Semicolon = ';' >> -WS;
    OpenParen = '(' >> -WS;
    CloseParen = -WS >> ')';

    // Identifiers start with a letter or underscore and go on with letters, digits, '_' and '-'.
    // IdentRest has no rule for the first character, so a class or id may start with a digit.
    Identifier = raw[char_("_A-Za-z") >> *char_("A-Za-z0-9_-")];
    IdentRest = raw[*char_("A-Za-z0-9_-")];
    ConstIdentifier = lit('$') > Identifier;

    // Statements.
    Stylesheet = *(Statement | WS) > qi::eoi;
    // A complete style is handed over as soon as its closing brace is read.
    Statement = Style[([this] { g.commitStyle(); })] | ATDeclaration;
    ATDeclaration = (Import | Constant) > -WS > ';';
    // The imported sheet is parsed right here, so its styles and constants reach the front end
    // before the rest of this sheet.
    Import = lit("@import") > WS > URL[([this] { g.frontEnd->import(g.line(), quoted); })];
    Constant = lit("@define") > WS > ConstantDef[([this] {
                   g.frontEnd->defineConstant(g.line(), {constantName, value});
               })];
    // The constant takes the value the Property rule read, so "@define $gap 4px;" stores 4 with
    // the unit px.
    ConstantDef = ConstIdentifier[([this](const Range& r) { constantName = text(r); })] > WS > Property;

    // Styles.
    Style = Selectors > -WS > '{' > -WS > -Properties > -lit(';') > -WSQuiet > '}';
    // Each selector is committed as soon as it ends, so the list "a, b" gives two selectors of the
    // same style.
    Selectors = Selector[([this] { g.commitSelector(); })] % Comma;
    Properties = Declaration[([this] { g.commitProperty(); })] % Semicolon;
    // Property only fills the scratch value; it is copied to propertyValue once it has matched,
    // and commitProperty records it when the whole declaration is read.
    Declaration = Identifier[([this](const Range& r) { g.propertyName = text(r); })] > -WS > ':' > -WS >
                  (Property[([this] { g.propertyValue = value; })] >> -WS);

    // Selectors.
    Selector = (SimpleSelector[([this] { g.commitSimpleSelector(); })] % SelectorRelations) >> -WS;
    // The relation is set on the simple selector that is about to start. Child is tried first
    // because the descendant form would also take the spaces in "a :: b" and then fail on "::".
    SelectorRelations = ChildRelation[([this] { g.simpleSelector.relation = true; })] |
                        DescendantRelation[([this] { g.simpleSelector.relation = false; })];
    // Looks ahead with the quiet whitespace, so a failed look counts no lines, then reads the same
    // text again while counting them.
    ChildRelation = &(-WSQuiet >> "::") >> -WS >> "::" >> -WS;
    // Whitespace is a descendant relation only when no ',' or '{' follows it, so "a {" and "a , b"
    // end or split the selector instead.
    DescendantRelation = !(WSQuiet >> char_(",{")) >> WS;
    // The type is required ("*" for any) and the parts come in a fixed order, as in
    // "Button.main#ok[title=Save]:!hover".
    SimpleSelector =
        TypeSelector >> -StyleSelector >> -ElementSelector >> *AttributeSelector >> *StateSelector;
    TypeName = raw[lit('*') | Identifier];
    TypeSelector = TypeName[([this](const Range& r) { g.simpleSelector.type = text(r); })] >>
                   -TemplateArg[([this](const Range& r) { g.simpleSelector.templateArgument = text(r); })];
    TemplateArg = lit('<') > -WS > Identifier > -WS > '>';
    StyleSelector = lit('.') > IdentRest[([this](const Range& r) { g.simpleSelector.styleClass = text(r); })];
    ElementSelector = lit('#') > IdentRest[([this](const Range& r) { g.simpleSelector.id = text(r); })];
    AttributeSelector =
        lit('[') > -WS > Attribute[([this] { g.addAttributeSelector(attribute); })] > -WS > ']';
    Attribute = Identifier[([this](const Range& r) { attribute.name = text(r); })] > AttrOp >
                Identifier[([this](const Range& r) { attribute.value = text(r); })];
    AttrOp = attributeOperators[([this](AttibuteSelector::eRule rule) { attribute.rule = rule; })];
    // A single ':' starts a state test; "::" is left to ChildRelation, so "a::b" is read as a
    // child relation.
    StateSelector = (!lit("::") >> ':') > StateTest[([this] { g.addStateSelector(stateTest); })];
    // The negation flag is reset for each test because stateTest is reused: "a:!hover:focus" gives
    // hover negated and focus plain.
    StateTest =
        (eps[([this] { stateTest.negated = false; })] >> -lit('!')[([this] { stateTest.negated = true; })]) >
        Identifier[([this](const Range& r) { stateTest.name = text(r); })];

    // Values, tried in order; each fills `value` only once it has matched.
    Property =
        eps[([this] { value = tPropertyValue{}; })] >>
        (NumericProperty | BoolProperty | URLProperty | ColorProperty | ConstantProperty | StringProperty);
    // The unit is optional, so a bare number keeps the unit of the freshly reset value.
    NumericProperty = Number >> -WS >> Unit;
    // In "12px;" the integer form matches and reads 12, while in "12.5px;" its lookahead stops at
    // '.' and Real reads 12.5.
    Number = Integer | Real;
    // An integer only when the declaration ends after it (and its unit); otherwise a real.
    Integer = &(int32 >> -WSQuiet >> -units >> -WSQuiet >> char_(";}")) >>
              int32[([this](std::int32_t v) { value.value = v; })];
    // "infinity" is tried before "inf" so the longer word is consumed; nan may carry a
    // parenthesised tail, as in "-nan(x)".
    RealText =
        raw[-char_("+-") >>
            (no_case[lit("infinity")] | no_case[lit("inf")] |
             (no_case[lit("nan")] >> (('(' >> *(char_ - ')') >> ')') | !lit('('))) |
             (((+digit >> -('.' >> *digit)) | ('.' >> +digit)) >> -(char_("eE") >> -char_("+-") >> +digit)))];
    // Setting pass to false when readRealNumber rejects the text, as with 1e99, which overflows a
    // float, fails the match, so the next kind of value is tried.
    Real = RealText[([this](const Range& r, auto&, bool& pass) {
        float number = 0;
        pass = readRealNumber(std::string_view(r.begin(), r.size()), number);
        if (pass) value.value = number;
    })];
    Unit = -units[([this](GWD::Property::eUnit unit) { value.unit = unit; })];
    BoolProperty =
        (lit("true")[([this] { value.value = true; })] | lit("false")[([this] { value.value = false; })]) >>
        eps[([this] { value.unit = GWD::Property::kBool; })];
    // Takes the text from quoted, which QuotedString filled while URL matched.
    URLProperty = URL[([this] { value = {quoted, GWD::Property::kUrl}; })];
    ColorProperty = Color[([this] { value.unit = GWD::Property::kColour; })];
    // A constant is resolved while parsing, so it must be defined earlier in this sheet or in a
    // sheet read before; an undefined one is reported by the front end.
    ConstantProperty = ConstIdentifier[([this](const Range& r) { value = g.getConstant(text(r)); })];
    // Tried last, so an identifier not taken as a number, boolean, url, colour or constant, such
    // as "bold", is a string.
    StringProperty = Identifier[([this](const Range& r) { value = {text(r), GWD::Property::kString}; })];

    URL = no_case[lit("url")] > -WS > OpenParen > QuotedString > CloseParen;
    // Either quote may be used; the text can contain neither that quote nor a line end, and no
    // escapes are read.
    QuotedString = (lit('"') > DoubleQuoted[([this](const Range& r) { quoted = text(r); })] > '"') |
                   (lit('\'') > SingleQuoted[([this](const Range& r) { quoted = text(r); })] > '\'');
    DoubleQuoted = raw[*(char_ - '"' - LineEnd)];
    SingleQuoted = raw[*(char_ - '\'' - LineEnd)];

    // rgba is tried before rgb because "rgb" followed by an expectation point would throw on
    // "rgba(" instead of backtracking.
    Color = RGBA | RGB | HexColor;
    RGBA = no_case[lit("rgba")] > -WS > OpenParen > ColorArgsAlpha > CloseParen;
    RGB = no_case[lit("rgb")] > -WS > OpenParen > ColorArgs > CloseParen;
    // Collects any number of unsigned components; makeColor checks the count afterwards, so
    // "rgb(1,2)" is reported and yields the colour 0.
    ColorNumbers = eps[([this] { colorComponents.clear(); })] >>
                   ((uint32[([this](std::uint32_t c) { colorComponents.push_back(c); })] >> -WS) % Comma);
    ColorArgs = ColorNumbers[([this] { value.value = g.makeColor(colorComponents, false); })];
    ColorArgsAlpha = ColorNumbers[([this] { value.value = g.makeColor(colorComponents, true); })];
    // The alpha byte is forced to FF and only the low 24 bits of the number are kept: "#ff8000"
    // gives 0xFFFF8000.
    HexColor =
        lit('#') > hex32[([this](std::uint32_t hex) { value.value = 0xFF000000u | (hex & 0x00FFFFFFu); })];

    // Names in error messages; the others stay "unnamed-rule".
    for (auto [rule, name] : std::initializer_list<std::pair<Rule*, const char*>>{
             {&Stylesheet, "Stylesheet"},
             {&Statement, "Statement"},
             {&ATDeclaration, "ATDeclaration"},
             {&Import, "Import"},
             {&Constant, "Constant"},
             {&Style, "Style"},
             {&Selectors, "Selectors"},
             {&Properties, "Properties"},
             {&Declaration, "Declaration"},
             {&Selector, "Selector"},
             {&SelectorRelations, "SelectorRelations"},
             {&SimpleSelector, "SimpleSelector"},
             {&TypeSelector, "TypeSelector"},
             {&StyleSelector, "StyleSelector"},
             {&ElementSelector, "ElementSelector"},
             {&AttributeSelector, "AttributeSelector"},
             {&Attribute, "Attribute"},
             {&StateSelector, "StateSelector"},
             {&Property, "Property"},
             {&NumericProperty, "NumericProperty"},
             {&BoolProperty, "BoolProperty"},
             {&URLProperty, "URLProperty"},
             {&ColorProperty, "ColorProperty"},
             {&ConstantProperty, "ConstantProperty"},
             {&StringProperty, "StringProperty"},
             {&URL, "URL"},
             {&Color, "Color"},
             {&HexColor, "HexColor"},
             {&QuotedString, "QuotedString"},
             {&Semicolon, ";"},
             {&OpenParen, "("},
             {&CloseParen, ")"},
             {&WS, "WS"},
             {&EOL, "EOL"},
         })
        rule->name(name);
    // Both quoted-text rules share the name "String".
    for (auto [rule, name] :
         std::initializer_list<std::pair<TextRule*, const char*>>{{&Identifier, "Identifier"},
                                                                  {&ConstIdentifier, "ConstIdentifier"},
                                                                  {&DoubleQuoted, "String"},
                                                                  {&SingleQuoted, "String"}})
        rule->name(name);

    // An attribute error skips past the next ']' and the simple selector goes on.
    qi::on_error<qi::accept>(AttributeSelector, Recovery{this, ']', false});
    // A selector error skips past the end of its line and accepts.
    qi::on_error<qi::accept>(Selector, Recovery{this, '\n', false});
    // A declaration error skips to the next '}' and steps back onto it, so Style can still read
    // its closing brace.
    qi::on_error<qi::accept>(Declaration, Recovery{this, '}', true});
    // A style error skips past the next '}' and tries Style again from there.
    qi::on_error<qi::retry>(Style, Recovery{this, '}', false});
    // Any other error skips past the next newline and restarts the sheet rule from there.
    qi::on_error<qi::retry>(Stylesheet, Recovery{this, '\n', false});
}

// Reports what was expected at the line of the failure, so a missing '{' gives "Expecting selector
// relation operator or {". It then moves first past the resync character and counts the line ends
// it passes.
void StyleGrammar::Rules::recover(Iterator& first, Iterator last, Iterator errorAt,
                                  const boost::spirit::info& what, char resync, bool leaveInPlace) {
    const std::string key = expectationKey(what);
    const auto known = kExpectationTexts.find(key);
    const std::u16string expected =
        known != kExpectationTexts.end() ? known->second : GP::asciiToWide(key.data(), key.size());
    g.reportAt(g.lineAt(errorAt), u"Expecting " + expected);

    // Skip to the resynchronisation character outside comments; quotes are not recognised.
    Iterator position = errorAt;
    bool lineComment = false;
    bool blockComment = false;
    while (position != last) {
        const char c = *position;
        if (c == '\r' || c == '\n') {
            // A CR LF pair is one line end: both of its characters name the position after the LF.
            const bool pairedCr = c == '\r' && position + 1 != last && position[1] == '\n';
            g.newLine(pairedCr ? position + 2 : position + 1);
            // The newline is handled before the resync test, so the line comment it ends cannot
            // hide a '\n' resync character.
            if (c == '\n') lineComment = false;
        }
        if (c == resync && !lineComment && !blockComment) {
            ++position;
            break;
        }
        // When the last character is reached without a match, the scan ends at the end of the
        // text.
        if (position + 1 == last) {
            position = last;
            break;
        }
        const char next = position[1];
        if (!lineComment && !blockComment) {
            if (c == '/' && next == '/')
                lineComment = true;
            else if (c == '/' && next == '*')
                blockComment = true;
        } else if (blockComment && c == '*' && next == '/') {
            blockComment = false;
        }
        ++position;
    }
    // leaveInPlace steps back onto the resync character so the enclosing rule reads it, never
    // stepping back past the start of the text.
    if (leaveInPlace && position != g.begin_) --position;
    first = position;
}

StyleGrammar::StyleGrammar(StyleParser2* frontEnd, std::string sourceName)
    : frontEnd(frontEnd), sourceName(std::move(sourceName)), rules_(std::make_unique<Rules>(*this)) {}

StyleGrammar::~StyleGrammar() = default;

// Records the position just past each line end before parsing, where an end is "\n" or a '\r'
// without a '\n' after it: "a\r\nb\rc" gives offsets 3 and 5. stop advances to where the match
// ended, and the caller compares it with end.
bool StyleGrammar::parse(const char* begin, const char* end, const char*& stop) {
    begin_ = begin;
    lineEnds_.clear();
    for (const char* p = begin; p != end; ++p) {
        if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) lineEnds_.push_back(p + 1);
    }
    counted_.assign(lineEnds_.size(), false);
    stop = begin;
    return qi::parse(stop, end, rules_->Stylesheet);
}

}  // namespace HV::GWD
