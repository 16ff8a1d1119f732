// Text elision with a fake measure of 10 pixels per character: one table per group of modes, the
// known-folder aliases, and a property test that every result fits where the strategy promises.
#include <uia/text_elider.h>

#include "uia_test_support.h"

#include <gp/path.h>

#include <gtest/gtest.h>

#include <random>

using HV::UIA::TextElider;

namespace {

// Ten pixels per character, stopping at the terminator or the first newline, so u"ab\ncd" measures
// 20.
int fakeWidth(const char16_t* text) {
    int n = 0;
    while (text[n] != 0 && text[n] != u'\n') ++n;
    return 10 * n;
}

// Answers how many characters fit: none below 1 pixel, else the measured width clipped to the
// limit and divided by 10. For example, ten characters in 25 pixels gives min(100, 25) / 10 = 2.
int fakeFit(const char16_t* text, int width) {
    if (width < 1) return 0;
    return std::min(fakeWidth(text), width) / 10;
}

// out starts non-empty, so every expectation also checks that elide replaces the output instead of
// appending to it or leaving it as it was.
std::u16string elide(const TextElider& elider, const std::u16string& text, int maxWidth) {
    std::u16string out = u"stale";
    elider.elide(out, text.c_str(), static_cast<int>(text.size()), fakeWidth, fakeFit, maxWidth);
    return out;
}

struct Case {
    int mode;
    const char16_t* marker;
    const char16_t* text;
    int maxWidth;
    const char16_t* result;
};

// A fresh elider for each row keeps settings from carrying over between rows. The failure message
// narrows the text one character at a time, which reads correctly for these ASCII rows.
void expectTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        TextElider elider;
        elider.mode = c.mode;
        elider.marker = c.marker;
        const std::u16string text = c.text;
        EXPECT_EQ(elide(elider, text, c.maxWidth), std::u16string(c.result))
            << "mode " << c.mode << ", width " << c.maxWidth << ", text "
            << std::string(text.begin(), text.end());
    }
}

TEST(TextElider, KeepStartEndAndMiddle) {
    // With the fake measure, width / 10 is the character budget. In mode 1 at 60 pixels the
    // three-character marker takes 30 and leaves 3 characters, giving "abc...". At 25 the marker
    // does not fit and two text characters remain. Modes 0, 12 and -1 give the text back unchanged
    // even when it is too wide.
    expectTable({
        {0, u"...", u"abcdefghij", 20, u"abcdefghij"},
        {12, u"...", u"abcdefghij", 20, u"abcdefghij"},
        {-1, u"...", u"abcdefghij", 20, u"abcdefghij"},
        {1, u"...", u"abcdefghij", 100, u"abcdefghij"},
        {1, u"...", u"abcdefghij", 60, u"abc..."},
        {1, u"...", u"abcdefghij", 25, u"ab"},  // the marker alone is too wide: none
        {1, u"", u"abcdefghij", 45, u"abcd"},
        {2, u"...", u"abcdefghij", 60, u"...hij"},
        {2, u"...", u"abcdefghij", 30, u"..."},  // nothing of the text has room beside the marker
        {2, u"...", u"abcdefghij", 25, u"hij"},
        {10, u"...", u"abcdefghij", 60, u"a...ij"},
        {10, u"...", u"abcdefghij", 90, u"abc...hij"},
        {10, u"...", u"abcdefghij", 25, u"ab"},
        {11, u"...", u"abcdefghij", 60, u"..ghij"},
        {11, u"...", u"abcdefghij", 100, u"abcdefghij"},
        {11, u"...", u"ab  cd  efgh", 90, u"ab..efgh"},  // blanks at the cut go
        {11, u"", u"abcdefghij", -5, u""},
    });
}

TEST(TextElider, FilePaths) {
    // "C:\a\b\c\file.txt" has 17 characters, 170 pixels, so it stays whole at 170. At 160 the
    // middle folders give way to the marker: "C:\...\file.txt" is 15 characters, 150 pixels.
    expectTable({
        {3, u"...", u"C:\\a\\b\\c\\file.txt", 160, u"C:\\...\\file.txt"},
        {3, u"...", u"C:\\a\\b\\c\\file.txt", 170, u"C:\\a\\b\\c\\file.txt"},
        {3, u"...", u"C:\\one\\two\\three\\four\\file.txt", 250, u"C:\\one\\...\\four\\file.txt"},
        {3, u"...", u"C:\\one\\two\\three\\four\\file.txt", 220, u"C:\\...\\four\\file.txt"},
        {3, u"...", u"abcdefghij", 60, u"...hij"},    // no separator: as mode 2
        {3, u"...", u"C:\\file.txt", 60, u"...txt"},  // one separator: as mode 2
        {3, u"...", u"C:\\a\\b\\c\\dir\\", 120, u"C:\\...\\dir\\"},
        {3, u"...", u"C:\\a\\b\\c\\file.txt", 20, u"xt"},  // the marker alone is too wide
        {5, u"...", u"C:\\a\\b\\c\\dir\\", 120, u"C:\\a\\b\\c\\dir"},
        {5, u"...", u"C:\\a\\b\\c\\dir\\", 100, u"C:\\...\\dir"},
        {3, u"...", u"C:\\a\\b\\c\\file.txt", 140, u"...\\c\\file.txt"},  // the candidate does not fit
    });
}

TEST(TextElider, Abbreviation) {
    // "Hello World" is 11 characters. At 100 pixels only the blank has to go. At 0 the result is
    // empty, not a marker.
    expectTable({
        {7, u"...", u"Hello World", 0, u""},
        {7, u"...", u"Hello World", 110, u"Hello World"},
        {7, u"...", u"Hello World", 100, u"HelloWorld"},
        {7, u"...", u"Hello World", 80, u"HloWorld"},  // the doubled letter goes before any vowel
        {7, u"...", u"Hello World", 30, u"HlW"},
        {7, u"...", u"Receive", 60, u"Recve"},
        {7, u"...", u"a-b", 20, u"ab"},
        {8, u"...", u"hello big world", 130, u"HelloBigWorld"},
        {8, u"...", u"hello big world", 100, u"HlBgWrld"},
        {8, u"...", u"channel 12345678 output", 140, u"Chn12345678Otp"},  // the word with digits stays whole
        {8, u"...", u"channel 12345678 output", 50, u"Ch123"},
        {8, u"...", u"  spaced   out  ", -3, u""},
    });
    TextElider elider;
    elider.mode = TextElider::eReplaceThenAbbreviateWords;
    // The pair with an empty search string is expected never to apply, since no result below
    // contains "never".
    elider.replacements = {{u"Channel", u"Ch"}, {u"Output", u"Out"}, {u"", u"never"}};
    // Replacement only starts once the text is too wide. At 100 pixels, replacing Channel alone
    // gives "Ch Output", 9 characters and 90 pixels, so Output is left as written.
    EXPECT_EQ(elide(elider, u"Channel Output", 140), u"Channel Output");
    EXPECT_EQ(elide(elider, u"Channel Output", 100), u"Ch Output");
    // The match ignores letter case, and the result takes the replacement's own spelling. Both
    // words shrink to fit 6 characters.
    EXPECT_EQ(elide(elider, u"CHANNEL output", 60), u"Ch Out");
    EXPECT_EQ(elide(elider, u"channel channel", 60), u"Ch Ch");
    // With no replacement for either word and a 5-character budget, abbreviation takes over.
    EXPECT_EQ(elide(elider, u"input meter", 50), u"InMt");  // then as mode 8
}

TEST(TextElider, KnownFoldersGetAliases) {
    // Path functions need the foundation library's volume list; the temporary root gives the test
    // a machine of its own.
    HV::UIA::test::TempRoot root;
    HV::UIA::test::Foundation foundation;
    HV::GP::Path music;
    // The folder alias is looked up from the real music folder of this machine rather than a fixed
    // string.
    ASSERT_TRUE(music.setToMusic());
    std::u16string folder = music.getDirectory(true);
    // The trailing separator is dropped so the folder matches the alias table's key and the name
    // is its last component.
    if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    const std::u16string name = folder.substr(folder.rfind(u'\\') + 1);
    const std::u16string path = folder + u"\\Sets\\Friday\\opening.wav";
    TextElider elider;
    elider.mode = TextElider::ePathWithAliases;
    elider.marker = u"...";
    const std::u16string aliased = u"[" + name + u"]\\Sets\\Friday\\opening.wav";
    // A width of exactly the aliased form checks both that the folder becomes its bracketed name
    // and that nothing further is cut.
    EXPECT_EQ(elide(elider, path, 10 * static_cast<int>(aliased.size())), aliased);
    EXPECT_EQ(TextElider::folderAliases().at(folder), u"[" + name + u"]");
    // Then shortened further like any path.
    EXPECT_EQ(elide(elider, path, 10 * static_cast<int>(aliased.size()) - 10),
              u"[" + name + u"]\\...\\Friday\\opening.wav");
    // "[name]\...\opening.wav" has name + 18 characters. The extra 5 pixels are less than one more
    // character, so "Friday" cannot come back.
    EXPECT_EQ(elide(elider, path, 10 * static_cast<int>(name.size() + 18) + 5),
              u"[" + name + u"]\\...\\opening.wav");
    elider.mode = TextElider::ePath;
    // ePath gives the full path back unchanged when it fits, with no alias put in.
    EXPECT_EQ(elide(elider, path, 10 * static_cast<int>(path.size())), path);
}

// Every mode gives back a text that fits unchanged (modes 5 and 6 without a trailing separator); each gives a
// result that fits where it promises one (the marker-free modes always, the others when the marker itself
// fits), built from the pieces the strategy names.
TEST(TextElider, PropertyEveryResultFitsWhereItShould) {
    // The fixed seed makes any failing round repeat on the next run.
    std::mt19937 random(5160);
    // The alphabet mixes letters, digits, blanks, separators, hyphens and dots, so words, paths
    // and cut points all occur.
    const std::u16string alphabet = u"abcdeiouABZ019 \\-_.";
    const std::u16string markers[] = {u"", u".", u"...", u"~~~~~"};
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
        TextElider elider;
        // Modes run from -1 to 11 inclusive, so out-of-range values are drawn as well.
        elider.mode = static_cast<int>(random() % 13) - 1;
        elider.marker = markers[random() % 4];
        if (random() % 2 == 0) elider.replacements = {{u"ab", u"X"}, {u"e", u""}, {u"io", u"iou"}};
        // Widths run from -10 to 309 while texts reach 390 pixels, so negative, zero, tight and
        // roomy limits all occur.
        const int maxWidth = static_cast<int>(random() % 320) - 10;
        const std::u16string out = elide(elider, text, maxWidth);
        const std::string trace = "mode " + std::to_string(elider.mode) + " width " +
                                  std::to_string(maxWidth) + " text '" +
                                  std::string(text.begin(), text.end()) + "' marker '" +
                                  std::string(elider.marker.begin(), elider.marker.end()) + "' -> '" +
                                  std::string(out.begin(), out.end()) + "'";
        // Modes 5 and 6 drop a trailing separator before anything else.
        std::u16string shown = text;
        if ((elider.mode == 5 || elider.mode == 6) && !shown.empty() && shown.back() == u'\\')
            shown.pop_back();
        // A text that fits, or any mode outside 1 to 11, must come back as shown (the raw text for
        // out-of-range modes).
        if (fakeWidth(shown.c_str()) <= maxWidth || elider.mode <= 0 || elider.mode > 11) {
            if (elider.mode <= 0 || elider.mode > 11) shown = text;
            // Mode 7 at zero or negative width gives an empty result even for a text that fits, as
            // the abbreviation table shows.
            if (!(elider.mode == 7 && maxWidth <= 0)) {
                ASSERT_EQ(out, shown) << trace;
            }
            continue;
        }
        const int mode = elider.mode;
        const bool markerFree = mode == 1 || mode == 7 || mode == 8 || mode == 9 || mode == 10 || mode == 11;
        const bool markerFits = fakeWidth(elider.marker.c_str()) <= maxWidth;
        // The width bound is only demanded where the strategy can keep it: marker-free modes at a
        // non-negative width, and any mode whose marker fits.
        if ((markerFree && maxWidth >= 0) || markerFits) {
            ASSERT_LE(fakeWidth(out.c_str()), std::max(maxWidth, 0)) << trace;
        }
        if (mode == 1) {
            // When the marker fits, the last marker.size() characters are taken as the marker.
            // What precedes them must be a prefix of the text.
            const std::u16string kept = markerFits ? out.substr(0, out.size() - elider.marker.size()) : out;
            ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << trace;
        }
        // Mode 2 must begin with the marker. The rest must match the text's tail exactly.
        if (mode == 2 && markerFits) {
            ASSERT_EQ(out.compare(0, elider.marker.size(), elider.marker), 0) << trace;
            const std::u16string kept = out.substr(elider.marker.size());
            ASSERT_EQ(text.compare(text.size() - kept.size(), kept.size(), kept), 0) << trace;
        }
    }
}

}  // namespace
