// The language as a table: text in, the errors reported (line and text after "PARSER ERROR at
// line N: ") and the blocks handed over. Every parse must reach the end of its text.
#include "sample_sheet.h"
#include "style_test_support.h"

#include <gtest/gtest.h>

namespace HV::GWD::test {
namespace {

struct Case {
    const char* text;
    std::vector<std::string> errors;  // "line:text"
    std::vector<std::string> styles;
};

// "line:text" back to the message the handlers hear from a top-level sheet (empty source).
std::string fullMessage(const std::string& error) {
    const std::string line = error.substr(0, error.find(':'));
    return "Stylesheet error: :" + line + " - PARSER ERROR at line " + line + ": " +
           error.substr(line.size() + 1);
}

void expectParse(const Case& c) {
    SCOPED_TRACE(c.text);
    const ParseResult result = parseText(c.text);
    EXPECT_TRUE(result.ok);
    std::vector<std::string> expected;
    for (const std::string& error : c.errors) expected.push_back(fullMessage(error));
    EXPECT_EQ(result.errors, expected);
    EXPECT_EQ(result.styles, c.styles);
}

TEST(StyleLanguage, WhitespaceCommentsAndStatementBoundaries) {
    const Case cases[] = {
        {"", {}, {}},
        {"  \n\t// c\n/* x\n*/ // last", {}, {}},
        {"/* x */", {}, {}},
        {"A { a: 1 }", {}, {"line 0: A { a=i:1; }"}},
        {"A { a: 1; }", {}, {"line 0: A { a=i:1; }"}},
        {"A { a: 1 }\n/* open", {"2:Expecting statement, whitespace or eoi"}, {"line 0: A { a=i:1; }"}},
        {"A { a: 1 /* open }", {"1:Expecting } or ;"}, {}},
        {"A { a: 1;; }", {"1:Expecting } or ;"}, {}},
        {"A { a: b", {"1:Expecting } or ;"}, {}},
        {"A { a: 1 b: 2; }", {"1:Expecting } or ;"}, {}},
        {"A { a: 1 }}\nB { c: d; }",
         {"1:Expecting statement, whitespace or eoi"},
         {"line 0: A { a=i:1; }", "line 2: B { c=s:d; }"}},
        // B is cut at the inner '}', which closes A; its value was never read.
        {"A { B { c: d; } }",
         {"1:Expecting :", "1:Expecting statement, whitespace or eoi"},
         {"line 0: A { B=f:0; }"}},
        // Block comments do not nest.
        {"/* a /* b */ c */", {"1:Expecting selector relation operator or {"}, {}},
        {"A { }", {}, {}},
    };
    for (const Case& c : cases) expectParse(c);
}

TEST(StyleLanguage, SelectorErrorsAndWhatTheyCost) {
    const Case cases[] = {
        {"Label[icon = error] { a: b; }", {"1:Expecting unnamed-rule"}, {"line 0: Label { a=s:b; }"}},
        {"Label[ icon=error ] { a: b; }", {}, {"line 0: Label { a=s:b; }"}},
        {"Label[x=1] { a: b; }", {"1:Expecting Identifier"}, {"line 0: Label { a=s:b; }"}},
        {".cls { a: b; }\nB { c: d; }",
         {"1:Expecting statement, whitespace or eoi"},
         {"line 2: B { c=s:d; }"}},
        {"Button#id.cls { a: b; }", {"1:Expecting selector relation operator or {"}, {}},
        {"Button :over { a: b; }", {"1:Expecting selector relation operator or {"}, {}},
        {"A > B { a: b; }", {"1:Expecting selector relation operator or {"}, {}},
        {"A,\n{ a: b; }", {"1:Expecting selector relation operator or {"}, {}},
        // The selector being read when the state test failed is neither committed nor kept.
        {"Button:1\n{ a: b; }", {"1:Expecting Identifier"}, {}},
        {"Button:1 { a: b; }\nLabel { c: d; }\nM { e: f; }",
         {"1:Expecting Identifier", "2:Expecting selector relation operator or {"},
         {"line 3: M { e=s:f; }"}},
        {"A<x { a: b; }\nB { c: d; }", {"1:Expecting >", "2:Expecting selector relation operator or {"}, {}},
        {"Button. { a: b; }", {}, {"line 0: Button { a=s:b; }"}},
        {"A.2col { a: b; }", {}, {"line 0: A.2col { a=s:b; }"}},
        {"A#-x { a: b; }", {}, {"line 0: A#-x { a=s:b; }"}},
        {"A\n,\nB { a: b; }", {}, {"line 0: A, B { a=s:b; }"}},
        {"Vector<Button>::Bar#widgets::Button:over { a: b; }",
         {},
         {"line 0: Vector<Button>::Bar::Button { a=s:b; }"}},
        {"*#DesignWidget * { a: b; }", {}, {"line 0: * * { a=s:b; }"}},
    };
    for (const Case& c : cases) expectParse(c);
}

TEST(StyleLanguage, ValueErrorsKeepTheDeclarationWithoutItsValue) {
    const Case cases[] = {
        {"A { image: url(about.png); }", {"1:Expecting string"}, {"line 0: A { image=f:0; }"}},
        {"A { align: urlish; }", {"1:Expecting ("}, {"line 0: A { align=f:0; }"}},
        {"A { c: rgbx; }", {"1:Expecting ("}, {"line 0: A { c=f:0; }"}},
        {"A { c: rgb(1,2,3,); }", {"1:Expecting )"}, {"line 0: A { c=f:0; }"}},
        {"A { c: rgb(); }", {"1:Expecting unnamed-rule"}, {"line 0: A { c=f:0; }"}},
        {"A { a: ; }", {"1:Expecting sequence"}, {"line 0: A { a=f:0; }"}},
        {"A { c: #; }", {"1:Expecting unsigned-integer"}, {"line 0: A { c=f:0; }"}},
        {"A { c: #123456789; }", {"1:Expecting unsigned-integer"}, {"line 0: A { c=f:0; }"}},
        {"A { c: $; }", {"1:Expecting Identifier"}, {"line 0: A { c=f:0; }"}},
        // After the first committed property a lost value is the cleared record, integer 0.
        {"A { a: 1; f: 1e39; }", {"1:Expecting sequence"}, {"line 0: A { a=i:1; f=i:0; }"}},
        {"A { width: 12PX; }", {"1:Expecting } or ;"}, {}},
        {"X { e: 12 px x; }", {"1:Expecting } or ;"}, {}},
        {"A { f: trueish; }", {"1:Expecting } or ;"}, {}},
        {"A { n: nantes; }", {"1:Expecting } or ;"}, {}},
        {"A { a: 1e; }", {"1:Expecting } or ;"}, {}},
        // A quoted string ends at its line end.
        {"A { i: url('ab\n'); }", {"1:Expecting '"}, {"line 0: A { i=f:0; }"}},
        {"A { i: url(\"ab\n\"); }", {"1:Expecting \""}, {"line 0: A { i=f:0; }"}},
        {"X { e: rgb(1,2); f: rgba(1,2,3); }",
         {"1:invalid color declaration", "1:invalid color declaration"},
         {"line 0: X { e=c:00000000; f=c:00000000; }"}},
    };
    for (const Case& c : cases) expectParse(c);
}

TEST(StyleLanguage, StatementErrorsLoseTheRestOfTheirLine) {
    const Case cases[] = {
        {"@import \"x.txt\";", {"1:Expecting URL"}, {}},
        {"@define a 1;", {"1:Expecting unnamed-rule"}, {}},
        {"@define $a;", {"1:Expecting WS"}, {}},
        {"@define $a 1\nA { a: b; }\nB { c: $a; }",
         {"2:Expecting ;"},
         {"line 3: B { c=f:1; }"}},  // no ';' after the 1
        {"@define $a url( 'x' ) ; A { a: $a; }", {}, {"line 0: A { a=u:x; }"}},
        {"@define\n$a\n1;\n\nA { a: $a; }", {}, {"line 5: A { a=i:1; }"}},
    };
    for (const Case& c : cases) expectParse(c);
}

TEST(StyleLanguage, RecoverySkipsCommentsButNotQuotes) {
    const Case cases[] = {
        // The '}' in the comment does not end the skip; the block's records stay pending and go
        // out with the next block that completes.
        {"A { a: b /* } */ c }\nB { d: e; }", {"1:Expecting } or ;"}, {"line 0: A, B { a=s:b; d=s:e; }"}},
        {"A { a: b // }\n c }\nB { d: e; }", {"2:Expecting } or ;"}, {"line 0: A, B { a=s:b; d=s:e; }"}},
        {"A { a: b \"}\" c: d; }\nB { d: e; }",
         {"1:Expecting } or ;", "1:Expecting statement, whitespace or eoi"},
         {"line 0: A, B { a=s:b; d=s:e; }"}},
    };
    for (const Case& c : cases) expectParse(c);
}

TEST(StyleLanguage, LineEndsCountOnceWhateverTheirForm) {
    const Case cases[] = {
        {"A {\r\n a: b;\r c: d;\n}\r\nB { e: f }\r\n$",
         {"6:Expecting statement, whitespace or eoi"},
         {"line 0: A { a=s:b; c=s:d; }", "line 5: B { e=s:f; }"}},
        // The look-ahead of an integer reads the line ends before ';' a first time.
        {"A { a: 1\n\n\n; }\n$", {"5:Expecting statement, whitespace or eoi"}, {"line 0: A { a=i:1; }"}},
        // An error's skip counts the line ends it passes, also inside comments.
        {"A { a: 1 x /* \n\n */ }\n\nB { c: d; }\n$",
         {"1:Expecting } or ;", "6:Expecting statement, whitespace or eoi"},
         {"line 0: A, B { a=f:1; c=s:d; }"}},
        {"A { a: b; } B { c: d; }\n\nC { e: f; }",
         {},
         {"line 0: A { a=s:b; }", "line 0: B { c=s:d; }", "line 3: C { e=s:f; }"}},
        {"\n\nA { a: b; }", {}, {"line 3: A { a=s:b; }"}},
        // A line end read before the '}' by the quiet whitespace only still counts in later lines.
        {"A { ;\n}\n$", {"3:Expecting statement, whitespace or eoi"}, {}},
    };
    for (const Case& c : cases) expectParse(c);
}

TEST(StyleLanguage, TheSampleSheetParsesWithoutErrors) {
    const std::string text = sampleSheet();
    ASSERT_GT(text.size(), 2000u);
    ErrorLog log;
    StyleParser2 parser(nullptr);
    EXPECT_TRUE(parser.processString(text));
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
    EXPECT_EQ(parser.styles().size(), 12u);
    EXPECT_EQ(parser.constants().size(), 7u);
    EXPECT_EQ(parser.styles().front().startLine, 13);
    EXPECT_EQ(parser.styles().back().startLine, 95);
}

}  // namespace
}  // namespace HV::GWD::test
