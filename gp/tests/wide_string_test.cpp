/*
 * Tests the GP helpers for char16_t strings: joining, case changes over a range, prefix matching
 * and case-blind search, ASCII and wide comparisons, removals and replacements, and the copying
 * and moving of Buffer. Most checks are tables of inputs with expected results. Positions and
 * counts at or past the end are covered throughout, and for these the helpers give no change, an
 * empty result or -1, with no fault.
 */
#include <gp/buffer.h>
#include <gp/wide_string.h>

#include <gtest/gtest.h>

using namespace HV::GP;

TEST(WideString, JoiningTexts) {
    EXPECT_EQ(concat(u"Main", u" Left"), u"Main Left");
    EXPECT_EQ(concat(u"Main", u""), u"Main");
    EXPECT_EQ(concatText(u"Ch A", u" left"), u"Ch A left");
    EXPECT_EQ(concatChar(u"C", u':'), u"C:");
    EXPECT_EQ(prependText(u"\\\\?\\", u"usb#x"), u"\\\\?\\usb#x");
    // A null prefix counts as empty.
    EXPECT_EQ(prependText(nullptr, u"x"), u"x");
}

TEST(WideString, CaseChanges) {
    std::u16string s = u"MiXeD \u00C9t\u00E9";
    // é, a non-ASCII letter, is lowered as well.
    EXPECT_EQ(toLower(s), u"mixed \u00E9t\u00E9");
    std::u16string t = u"abcdef";
    // t is changed in place and carried into the next checks; a count that runs past the end is
    // cut off at the end.
    EXPECT_EQ(toUpper(t, 2, 2), u"abCDef");
    EXPECT_EQ(toUpper(t, 4, 100), u"abCDEF");
    EXPECT_EQ(toUpper(t, 6, 1), u"abCDEF");   // at the end: nothing
    EXPECT_EQ(toUpper(t, 99, 1), u"abCDEF");  // past the end: nothing, and no fault
}

TEST(WideString, Matching) {
    struct Prefix {
        std::u16string text;
        std::size_t position;
        std::u16string other;
        bool caseSensitive;
        std::size_t expected;
    } prefixes[] = {
        {u"Audio Settings", 0, u"Audio Setup", true, 9},
        {u"Audio Settings", 6, u"SETTINGS!", false, 8},
        {u"Audio Settings", 6, u"SETTINGS", true, 1},
        {u"abc", 3, u"abc", true, 0},
        {u"abc", 9, u"abc", true, 0},
        {u"abc", 0, u"", true, 0},
    };
    // Counts matching units of text from position against other: "Audio Set" gives 9, and
    // "Settings" against "SETTINGS" gives 8 ignoring case but 1 with case, since only 'S' matches.
    // A position at or past the end gives 0.
    for (const Prefix& p : prefixes)
        EXPECT_EQ(commonPrefixLength(p.text, p.position, p.other, p.caseSensitive), p.expected);
    struct Find {
        std::u16string text;
        std::u16string pattern;
        std::size_t start;
        std::ptrdiff_t expected;
    } finds[] = {
        {u"Troubleshoot.PDF", u".pdf", 0, 12},
        {u"aXbxc", u"X", 2, 3},
        {u"abc", u"", 1, 1},
        {u"abc", u"", 3, -1},
        {u"abc", u"abcd", 0, -1},
        {u"abc", u"c", 5, -1},
    };
    // Returns an index or -1: ".pdf" is found at 12, after the 12 characters of "Troubleshoot",
    // and from 2 in "aXbxc" the lowercase x at 3 matches. An empty pattern matches at start unless
    // start is at the end.
    for (const Find& f : finds) EXPECT_EQ(findNoCase(f.text, f.pattern, f.start), f.expected);
}

TEST(WideString, Comparisons) {
    EXPECT_EQ(compareAscii(u"tab", "tab", true), 0);
    EXPECT_EQ(compareAscii(u"TAB", "tab", false), 0);
    // The result is the difference of the first differing units, and the end of a string counts as
    // 0: "ta" against "tab" gives 0 - 'b'.
    EXPECT_EQ(compareAscii(u"TAB", "tab", true), 'T' - 't');
    EXPECT_EQ(compareAscii(u"ta", "tab", true), -'b');
    EXPECT_EQ(compareAscii(u"tabs", "tab", true), 's');
    // A unit above ASCII gives 1 rather than the difference 0xE9 - 'e'.
    EXPECT_EQ(compareAscii(u"t\u00E9", "te", true), 1);
    EXPECT_EQ(compareAsciiN(u"settings", "setup", 3), 0);
    // Only the first n units count: "set" matches, and the fourth pair gives 't' - 'u'.
    EXPECT_EQ(compareAsciiN(u"settings", "setup", 4), 't' - 'u');
    EXPECT_EQ(compareAsciiN(u"x", "y", 0), 0);
    EXPECT_EQ(compareWide(u"abc", u"abc"), 0);
    EXPECT_EQ(compareWide(u"ab", u"abc"), -'c');
    EXPECT_EQ(compareWide(u"\uFFFF", u"a"), 0xFFFF - 'a');
}

TEST(WideString, Removals) {
    struct Case {
        std::u16string before;
        std::u16string (*edit)(std::u16string);
        std::u16string after;
    } cases[] = {
        {u"a-b-c-d", [](std::u16string s) { return removeChar(s, u'-', 0); }, u"abcd"},
        {u"a-b-c-d", [](std::u16string s) { return removeChar(s, u'-', 2, 3); }, u"a-bc-d"},
        {u"--", [](std::u16string s) { return removeChar(s, u'-', 5); }, u"--"},
        {u"abcdef", [](std::u16string s) { return dropLeft(s, 2); }, u"cdef"},
        {u"abcdef", [](std::u16string s) { return dropLeft(s, 9); }, u""},
        {u"abcdef", [](std::u16string s) { return dropRight(s, 2); }, u"abcd"},
        {u"abcdef", [](std::u16string s) { return dropRight(s, 6); }, u""},
        {u"aaa", [](std::u16string s) { return trimRight(s, u'a'); }, u"a"},
        {u"word  ", [](std::u16string s) { return trimRight(s, u' '); }, u"word"},
        {u" ", [](std::u16string s) { return trimRight(s, u' '); }, u" "},
        {u"a\\\\\\b", [](std::u16string s) { return removeRunAt(s, u'\\', 1); }, u"ab"},
        {u"a\\\\b", [](std::u16string s) { return removeRunAt(s, u'\\', 0); }, u"a\\\\b"},
        {u"ab", [](std::u16string s) { return removeRunAt(s, u'b', 7); }, u"ab"},
        {u"Ch A left", [](std::u16string s) { return replace(s, 3, 1, u"B"); }, u"Ch B left"},
        {u"abc", [](std::u16string s) { return replace(s, 1, 99, u"XY"); }, u"aXY"},
        {u"abc", [](std::u16string s) { return replace(s, 3, 1, u"XY"); }, u"abc"},
        {u"abcdef", [](std::u16string s) { return truncate(s, 3); }, u"abc"},
        {u"abc", [](std::u16string s) { return truncate(s, 9); }, u"abc"},
    };
    // removeChar removes the character from start, over count units when one is given: from 2 over
    // "b-c" it turns "a-b-c-d" into "a-bc-d". trimRight always keeps the first unit, so "aaa"
    // becomes "a". removeRunAt removes a run only when it starts at the given position.
    for (const Case& c : cases) EXPECT_EQ(c.edit(c.before), c.after);
}

// A copy has its own elements, unset elements read as zero, a move leaves the source empty, and a
// default buffer has no storage.
TEST(WideString, BufferCopiesElementByElement) {
    Buffer<char16_t> a(3);
    a[0] = u'x';
    a[2] = u'z';
    Buffer<char16_t> b = a;
    b[0] = u'y';
    EXPECT_EQ(a[0], u'x');
    EXPECT_EQ(b[2], u'z');
    EXPECT_EQ(a[1], 0);
    Buffer<char16_t> moved = std::move(b);
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(b.size(), 0u);
    Buffer<char16_t> empty;
    EXPECT_EQ(empty.data(), nullptr);
}
