/*
 * Checks the GP conversions between UTF-8, UTF-16 and plain ASCII. The decoding tests take
 * Python's codecs as the reference: each input is hex-encoded onto a python3 command line, Python
 * converts it and prints the result as hex, one line per input, and the lines are decoded back for
 * comparison; those tests skip when python3 is not found. The rest cover long texts, null and
 * empty input, explicit lengths and embedded zeros, and the widening and narrowing of plain ASCII.
 */
#include <gp/text_conversion.h>

#include "support/run_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace HV::GP;
using HV::GP::test::fromHex;
using HV::GP::test::runCommand;
using HV::GP::test::toHex;
using HV::GP::test::toolAvailable;

namespace {

// Python's codecs as the reference: UTF-8 decoded with replacement (one U+FFFD per maximal
// invalid subpart), UTF-16 with each unpaired surrogate replaced.
std::vector<std::string> pythonConvert(const char* expression, const std::vector<std::string>& inputs) {
    // Builds a short program that, for each argument, decodes hex into bytes b, applies the
    // expression and prints the result as hex. Inputs travel as hex in single quotes, so no byte
    // of the test data reaches the shell unescaped; for example "\x80" is passed as '80'.
    std::string command =
        "python3 -c \"import sys\nfor h in sys.argv[1:]:\n    b=bytes.fromhex(h)\n    print(";
    command += expression;
    command += ".hex())\"";
    for (const std::string& in : inputs) command += " '" + toHex(in) + "'";
    std::string out;
    // A failed command is reported but its partial output is still parsed, so the caller's size
    // check then fails as well.
    EXPECT_TRUE(runCommand(command, &out));
    std::vector<std::string> results;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) results.push_back(fromHex(line));
    return results;
}

// Little-endian, low byte first: U+20AC becomes the bytes 0xAC, 0x20.
std::string utf16leBytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

}  // namespace

TEST(TextConversion, Utf8ToWideMatchesPythonOnValidAndInvalidInput) {
    if (!toolAvailable("python3")) GTEST_SKIP() << "python3 missing";
    const std::vector<std::string> inputs = {
        "Interface connected.",
        "Gr\xC3\xB6\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x8E\xB5",  // two-, three- and four-byte forms
        "\x80",                             // stray continuation byte
        "a\xFFz",                           // byte that never occurs
        "\xC0\x80",                         // overlong zero
        "\xE0\x80\xAF",                     // overlong slash
        "\xED\xA0\x80",                     // encoded high surrogate
        "\xED\xA0\xBD\xED\xB2\xA9",         // encoded surrogate pair
        "\xF4\x90\x80\x80",                 // above U+10FFFF
        "\xE2\x82",                         // truncated at the end
        "\xE2\x82x",                        // truncated before ASCII
        "\xF0\x9F\x8E",                     // truncated four-byte form
    };
    const auto expected = pythonConvert("b.decode('utf-8','replace').encode('utf-16-le')", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Comparing hex strings makes a mismatch readable, and the input's hex is printed
        // alongside it.
        EXPECT_EQ(toHex(utf16leBytes(utf8ToWide(inputs[i].c_str()))), toHex(expected[i])) << toHex(inputs[i]);
        std::u16string appended = u">";
        // appendUtf8 with an explicit length must give the same units as utf8ToWide on the
        // zero-terminated text, placed after what the string already holds.
        appendUtf8(appended, inputs[i].c_str(), static_cast<std::ptrdiff_t>(inputs[i].size()));
        EXPECT_EQ(appended, u">" + utf8ToWide(inputs[i].c_str()));
    }
}

TEST(TextConversion, WideToUtf8MatchesPythonOnUnpairedSurrogates) {
    if (!toolAvailable("python3")) GTEST_SKIP() << "python3 missing";
    const std::vector<std::u16string> inputs = {
        u"Audio Settings",
        u"Gr\u00F6\u00DFe \u20AC \U0001F3B5",
        std::u16string(1, char16_t(0xD800)),                                   // lone high at the end
        std::u16string{char16_t(0xDC00), u'A'},                                // lone low
        std::u16string{char16_t(0xDC00), char16_t(0xD800)},                    // pair in the wrong order
        std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDFB5)},  // high, then a pair
    };
    // Python decodes bytes, so each UTF-16 input is passed as its little-endian bytes.
    std::vector<std::string> bytes;
    for (const auto& in : inputs) bytes.push_back(utf16leBytes(in));
    const auto expected = pythonConvert("b.decode('utf-16-le','replace').encode('utf-8')", bytes);
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(toHex(wideToUtf8(inputs[i])), toHex(expected[i])) << toHex(bytes[i]);
}

// Every third of the 70000 characters is the two-byte é, so 23334 of them, at i = 0 and at i =
// 69999 among others; the 93334 bytes become 70000 units, more than 65536, and converting back
// must restore the bytes exactly.
TEST(TextConversion, LongTextsConvertWhole) {
    std::string narrow;
    for (int i = 0; i < 70000; ++i)
        narrow += (i % 3 == 0) ? "\xC3\xA9" : "x";  // more than 65536 units either way
    const std::u16string wide = utf8ToWide(narrow.c_str());
    EXPECT_EQ(wide.size(), 70000u);
    EXPECT_EQ(wide[0], u'\u00E9');
    EXPECT_EQ(wide[69999], u'\u00E9');
    EXPECT_EQ(wideToUtf8(wide), narrow);
}

TEST(TextConversion, NullEmptyAndEmbeddedZero) {
    // Null pointers give empty results.
    EXPECT_EQ(utf8ToWide(nullptr), u"");
    EXPECT_EQ(utf8ToWide(""), u"");
    EXPECT_EQ(wideToUtf8(static_cast<const char16_t*>(nullptr)), "");
    std::u16string out = u"kept";
    // A null pointer appends nothing even with a length, and so does an empty text with a length
    // of -1.
    EXPECT_EQ(appendUtf8(out, nullptr, 5), u"kept");
    EXPECT_EQ(appendUtf8(out, "", -1), u"kept");
    // A length stops the conversion there, even with no zero byte after it.
    const char noTerminator[] = {'a', 'b', 'c'};
    // With a length of 2 only 'a' and 'b' are read.
    EXPECT_EQ(appendUtf8(out, noTerminator, 2), u"keptab");
    const char16_t withZero[] = {u'a', 0, u'b', 0};
    // From a pointer, conversion stops at the first zero unit.
    EXPECT_EQ(wideToUtf8(withZero), "a");
}

TEST(TextConversion, AsciiWideningAndNarrowing) {
    EXPECT_EQ(asciiToWide("HWA.USBDevice"), u"HWA.USBDevice");
    // Bytes are taken as they are, without a code page.
    EXPECT_EQ(asciiToWide("\xE9\x80", 2), (std::u16string{char16_t(0xE9), char16_t(0x80)}));
    EXPECT_EQ(asciiToWide("abc", 2), u"ab");
    // wideToAscii gives an empty string whenever any unit is above 0x7F or is zero; 0x7F itself is
    // kept.
    struct Case {
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {u"Plain ASCII ~", "Plain ASCII ~"},
        {u"caf\u00E9", ""},
        {std::u16string{u'a', char16_t(0x7F)}, "a\x7F"},
        {std::u16string{u'a', char16_t(0x80)}, ""},
        {std::u16string{u'a', char16_t(0), u'b'}, ""},
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wideToAscii(c.wide), c.narrow) << toHex(utf16leBytes(c.wide));
}
