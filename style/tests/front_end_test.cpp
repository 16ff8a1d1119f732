// The parser front end: byte-order marks, streams, constants, imports and the message format.
#include "style_test_support.h"

#include "support/container_builder.h"

#include <gp/file_types.h>
#include <hvtest/built_files.h>
#include <hvtest/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>

namespace HV::GWD::test {
namespace {

using namespace std::string_literals;

// Each case checks the encoding that detectEncoding reads from the leading bytes, and then whether
// processBuffer accepts the same bytes. Any encoding ranked above kUtf8 is refused with exactly
// one message.
TEST(StyleFrontEnd, ByteOrderMarks) {
    struct Case {
        std::string bytes;
        StyleParser2::eEncoding encoding;
    };
    // The escapes "\xEF" and "\xFF\xFE" are closed off before "ABC" and "A". Otherwise the greedy
    // hex escape would swallow those hex digits into a single out-of-range character.
    const Case cases[] = {
        {"\xEF\xBB\xBF", StyleParser2::kNoMark},  // shorter than 4 bytes: text
        {"\xEF\xBB\xBF \n", StyleParser2::kUtf8},
        {"\xEF"
         "ABC",
         StyleParser2::kNoMark},
        {"\xFE\xFF\0A"s, StyleParser2::kUtf16BigEndian},
        {"\xFF\xFE"
         "A\0"s,
         StyleParser2::kUtf16LittleEndian},
        {"\xFF\xFE\0\0"s, StyleParser2::kUtf32LittleEndian},
        {"\0\0\xFE\xFF"s, StyleParser2::kUtf32BigEndian},
        {"A { a: b; }", StyleParser2::kNoMark},
        {"", StyleParser2::kNoMark},
    };
    for (const Case& c : cases) {
        ErrorLog log;
        StyleParser2 parser(nullptr);
        parser.detectEncoding(c.bytes);
        EXPECT_EQ(parser.encoding(), c.encoding) << testing::PrintToString(c.bytes);
        const bool parsed = parser.processBuffer(c.bytes, "sheet.txt");
        // This relies on the enum order: both UTF-16 and both UTF-32 values compare greater than
        // kUtf8, while kNoMark and kUtf8 do not.
        if (c.encoding > StyleParser2::kUtf8) {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(log.messages,
                      std::vector<std::string>{"Stylesheet error: :0 - Unsupported buffer encoding"});
        } else {
            // Errors never end a parse; "\xEF\xBB\xBF" alone is text, and not a statement.
            EXPECT_TRUE(parsed);
            // One error is expected only when a leading 0xEF was not taken as a mark, which covers
            // the lone three-byte mark and "\xEF""ABC". For the empty case, bytes[0] reads the
            // terminating null, so the count is 0.
            EXPECT_EQ(log.messages.size(),
                      c.bytes[0] == '\xEF' && c.encoding == StyleParser2::kNoMark ? 1u : 0u)
                << testing::PrintToString(c.bytes);
        }
    }
}

// The three mark bytes never reach the grammar, so "A { a: b; }" yields one style and no error.
// Its selector carries the name given to processBuffer.
TEST(StyleFrontEnd, AByteOrderMarkIsSkippedAndTheSourceNameStamped) {
    ErrorLog log;
    StyleParser2 parser(nullptr);
    const std::string bytes =
        "\xEF\xBB\xBF"
        "A { a: b; }";
    parser.detectEncoding(bytes);
    EXPECT_TRUE(parser.processBuffer(bytes, "DefaultStyles.txt"));
    ASSERT_EQ(parser.styles().size(), 1u);
    EXPECT_EQ(*parser.styles()[0].selectors[0].source, "DefaultStyles.txt");
    EXPECT_TRUE(log.messages.empty());
}

TEST(StyleFrontEnd, ErrorsNameTheCurrentSourceNeverTheBufferName) {
    ErrorLog log;
    StyleParser2 parser(nullptr);
    EXPECT_TRUE(parser.processBuffer("\n\n\n\n\n\n$", "given-name.txt"));
    EXPECT_EQ(log.messages,
              std::vector<std::string>{
                  "Stylesheet error: :7 - PARSER ERROR at line 7: Expecting statement, whitespace or eoi"});
}

// The second definition only logs an error, so $a keeps 1. $nope logs its name and resolves to
// integer 0.
TEST(StyleFrontEnd, ConstantsFirstDefinitionWinsAndUndefinedIsZero) {
    ErrorLog log;
    StyleParser2 parser(nullptr);
    parser.processString("@define $a 1;\n@define $a 2;\nA { x: $a; y: $nope; }");
    EXPECT_EQ(log.messages,
              (std::vector<std::string>{
                  "Stylesheet error: :2 - PARSER ERROR at line 2: constant already defined",
                  "Stylesheet error: :3 - PARSER ERROR at line 3: use of undefined constant nope"}));
    ASSERT_EQ(parser.styles().size(), 1u);
    EXPECT_EQ(describe(parser.styles()[0].properties[0].value, parser.styles()[0].properties[0].unit), "i:1");
    EXPECT_EQ(describe(parser.styles()[0].properties[1].value, parser.styles()[0].properties[1].unit), "i:0");
}

// The statement fails on the following "X" line, yet $a still exists. Its value comes out as float
// 1, not the integer a complete definition gives.
TEST(StyleFrontEnd, AConstantIsDefinedEvenWhenItsSemicolonIsMissing) {
    ErrorLog log;
    StyleParser2 parser(nullptr);
    parser.processString("@define $a 1\nX\nA { x: $a; }");
    ASSERT_EQ(parser.styles().size(), 1u);
    EXPECT_EQ(describe(parser.styles()[0].properties[0].value, parser.styles()[0].properties[0].unit), "f:1");
}

// Imports through a fake skin; every sheet name maps to its text.
class StyleImports : public testing::Test {
protected:
    // Imports resolve through skin_.sheets, and every name the skin is asked for is appended to
    // skin_.opened.
    ParseResult run(const std::string& top) { return parseText(top, &skin_); }
    FakeSkin skin_;
};

// The imported block lands between A and C in text order. The constant defined in the import is
// visible after it, and #102030 gains the opaque alpha FF.
TEST_F(StyleImports, RelativeImportsComeFromTheSkinInTextOrder) {
    skin_.sheets["colours.txt"] = "@define $c #102030;\nB { b: 1; }";
    const ParseResult result = run("A { a: 0; }\n@import url( \"colours.txt\" );\nC { c: $c; }");
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.styles, (std::vector<std::string>{"line 0: A { a=i:0; }", "line 2: B { b=i:1; }",
                                                       "line 3: C { c=c:FF102030; }"}));
    EXPECT_EQ(skin_.opened, std::vector<std::string>{"colours.txt"});
}

// The error names the imported path with its '/' turned into '\', and the line counted within that
// sheet.
TEST_F(StyleImports, ErrorsInsideAnImportNameItsPath) {
    skin_.sheets["sub/bad.txt"] = "\n$";
    const ParseResult result = run("@import url('sub/bad.txt');");
    EXPECT_EQ(result.errors, std::vector<std::string>{"Stylesheet error: sub\\bad.txt:2 - PARSER ERROR at "
                                                      "line 2: Expecting statement, whitespace or eoi"});
}

TEST_F(StyleImports, ACycleIsRefusedAtTheRepeatedImport) {
    skin_.sheets["a.txt"] = "A { a: 1; }\n@import url('b.txt');";
    skin_.sheets["b.txt"] = "B { b: 1; }\n\n@import url('a.txt');";
    const ParseResult result = run("@import url('a.txt');");
    EXPECT_EQ(
        result.errors,
        std::vector<std::string>{
            "Stylesheet error: b.txt:3 - PARSER ERROR at line 3: recursive import of stylesheet a.txt"});
    EXPECT_EQ(result.styles.size(), 2u);
}

// The imported set keeps every sheet read so far, not only the current chain. So right.txt's
// import of base.txt is refused as recursive even though it forms no cycle.
TEST_F(StyleImports, ADiamondParsesTheSharedSheetOnce) {
    skin_.sheets["left.txt"] = "@import url('base.txt');";
    skin_.sheets["right.txt"] = "@import url('base.txt');";
    skin_.sheets["base.txt"] = "Base { a: 1; }";
    const ParseResult result = run("@import url('left.txt');\n@import url('right.txt');");
    EXPECT_EQ(result.styles, std::vector<std::string>{"line 0: Base { a=i:1; }"});
    EXPECT_EQ(result.errors, std::vector<std::string>{"Stylesheet error: right.txt:1 - PARSER ERROR at line "
                                                      "1: recursive import of stylesheet base.txt"});
}

// A failed import is not added to the imported set, so the skin is asked again. The error has an
// empty source and the line of the top-level @import.
TEST_F(StyleImports, AMissingSheetIsTriedAgainEachTime) {
    const ParseResult result = run("@import url('gone.txt');\n@import url('gone.txt');");
    EXPECT_EQ(result.errors,
              (std::vector<std::string>{
                  "Stylesheet error: :1 - PARSER ERROR at line 1: Failed to import stylesheet gone.txt",
                  "Stylesheet error: :2 - PARSER ERROR at line 2: Failed to import stylesheet gone.txt"}));
    EXPECT_EQ(skin_.opened, (std::vector<std::string>{"gone.txt", "gone.txt"}));
}

// The top-level name passed to processStream is not in the imported set at the start. Its
// self-import therefore reads it a second time, giving two T styles, and only the copy's import is
// refused.
TEST_F(StyleImports, ATopLevelSheetImportingItselfIsReadOnceMore) {
    skin_.sheets["top.txt"] = "T { a: 1; }\n@import url('top.txt');";
    ErrorLog log;
    StyleParser2 parser(&skin_);
    OwnedMemoryStream stream(skin_.sheets["top.txt"]);
    EXPECT_TRUE(parser.processStream(stream, "top.txt"));
    EXPECT_EQ(parser.styles().size(), 2u);
    EXPECT_EQ(
        log.messages,
        std::vector<std::string>{
            "Stylesheet error: top.txt:2 - PARSER ERROR at line 2: recursive import of stylesheet top.txt"});
    EXPECT_EQ(parser.imported(), std::set<std::u16string>{u"top.txt"});
}

// Names are compared after normalising the separators, so "dir\\x.txt" and "dir/x.txt" are one
// sheet and the second import counts as recursive.
TEST_F(StyleImports, ImportedSetUsesForwardSlashes) {
    skin_.sheets["dir\\x.txt"] = "X { a: 1; }";
    const ParseResult result = run("@import url('dir\\x.txt');\n@import url('dir/x.txt');");
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find("recursive import"), std::string::npos);
}

// "../secret.txt" and "a\\..\\..\\b.txt" both climb above the skin root, so they are refused
// without asking the skin. "a/../ok.txt" stays inside and is opened under its own spelling.
TEST_F(StyleImports, ARelativeNameMayNotClimbOutOfTheSkin) {
    skin_.sheets["../secret.txt"] = "S { a: 1; }";
    skin_.sheets["a/../ok.txt"] = "O { a: 1; }";
    const ParseResult result =
        run("@import url('../secret.txt');\n@import url('a/../ok.txt');\n@import url('a\\..\\..\\b.txt');");
    EXPECT_EQ(result.styles, std::vector<std::string>{"line 0: O { a=i:1; }"});
    EXPECT_EQ(skin_.opened, std::vector<std::string>{"a/../ok.txt"});
    ASSERT_EQ(result.errors.size(), 2u);
    // The refused name is reported with backslashes.
    EXPECT_NE(result.errors[0].find("Failed to import stylesheet ..\\secret.txt"), std::string::npos);
}

// Each of the 100 sheets imports the next one. The skin is asked exactly kMaxImportDepth times
// before nesting stops with an error.
TEST_F(StyleImports, DeepChainsStopAtTheNestingLimit) {
    for (int i = 0; i < 100; ++i)
        skin_.sheets["s" + std::to_string(i) + ".txt"] = "@import url('s" + std::to_string(i + 1) + ".txt');";
    const ParseResult result = run("@import url('s0.txt');");
    EXPECT_FALSE(result.errors.empty());
    EXPECT_EQ(skin_.opened.size(), std::size_t(StyleParser2::kMaxImportDepth));
}

// Absolute names bypass the skin, which stays unopened. A plain path reads the file, and
// "container<item" reads an item of the container.
TEST(StyleFrontEnd, AbsoluteImportsReadFilesAndContainerItems) {
    hv::test::TempDir dir;
    std::ofstream(dir.file("plain.txt")) << "P { a: 1; }";
    GP::FileTypes::init();
    GP::test::ContainerBuilder builder;
    builder.block({1, false, {{u"inner.txt", 1, 1, "I { b: 2; }\n$"}}});
    GP::test::ContainerBuilder::writeParts(dir.path(), "pack", "ctr", builder.bytes());
    const std::string plain = GP::wideToUtf8(hv::test::windowsFormOf(dir.file("plain.txt")));
    const std::string item = GP::wideToUtf8(hv::test::windowsFormOf(dir.file("pack.ctr"))) + "<inner.txt";
    const std::string missing = GP::wideToUtf8(hv::test::windowsFormOf(dir.file("missing.txt")));
    FakeSkin skin;
    const ParseResult result = parseText(
        "@import url('" + plain + "');\n@import url('" + item + "');\n@import url('" + missing + "');",
        &skin);
    EXPECT_EQ(result.styles, (std::vector<std::string>{"line 0: P { a=i:1; }", "line 0: I { b=i:2; }"}));
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0], "Stylesheet error: " + item +
                                    ":2 - PARSER ERROR at line 2: Expecting statement, whitespace or eoi");
    EXPECT_EQ(result.errors[1],
              "Stylesheet error: :3 - PARSER ERROR at line 3: Failed to import stylesheet " + missing);
    EXPECT_TRUE(skin.opened.empty());
}

// A storage that lies about its size.
class LyingStorage : public GP::IStorage {
public:
    // The state is set to open and readable so that the stream will try to use this storage.
    explicit LyingStorage(std::int64_t size) : size_(size) {
        state_ = kOk;
        mode_ = kRead;
    }
    // Reads deliver nothing, so whatever the parser expects to read, zero bytes arrive.
    std::uint32_t read(void*, std::uint32_t) override { return 0; }
    std::uint32_t write(const void*, std::uint32_t) override { return 0; }

protected:
    // Seeks are ignored and tell always answers size_. Any size measured by seeking to the end and
    // telling is therefore this value.
    std::int64_t doTell() override { return size_; }
    void doSeek(std::int64_t, int) override {}

private:
    std::int64_t size_;
};

TEST(StyleFrontEnd, AStreamWithANegativeOrAbsurdSizeIsNotRead) {
    // The sizes are a negative one, 1 << 40 (1,099,511,627,776 bytes), and one byte over
    // kMaxSheetBytes. processStream rejects each of them before reading.
    for (std::int64_t size : {std::int64_t{-1}, std::int64_t{1} << 40, StyleParser2::kMaxSheetBytes + 1}) {
        LyingStorage storage(size);
        GP::Stream stream(&storage);
        StyleParser2 parser(nullptr);
        EXPECT_FALSE(parser.processStream(stream, "x")) << size;
    }
    // A short read parses what arrived.
    LyingStorage storage(100);
    GP::Stream stream(&storage);
    StyleParser2 parser(nullptr);
    EXPECT_TRUE(parser.processStream(stream, "x"));
}

}  // namespace
}  // namespace HV::GWD::test
