// Damaged sheets: the sample sheet mutated at random with a fixed seed and a fixed number of
// rounds, and texts built to push the parser to its limits. Every parse must end, consume its
// text and report only well-formed messages.
#include "sample_sheet.h"
#include "style_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

namespace HV::GWD::test {
namespace {

// The characters that steer the grammar, so mutations reach its corners quickly.
constexpr char kAlphabet[] = "{}[]():;,.#$@/*\"'\r\n\t <>!=^%+-_eExX0159aAzZ";

std::string mutate(std::string text, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = text.empty() ? 0 : random() % text.size();
        const std::size_t length = std::min<std::size_t>(text.size() - at, 1 + random() % 40);
        switch (random() % 6) {
            case 0:
                if (!text.empty()) text[at] = kAlphabet[random() % (sizeof kAlphabet - 1)];
                break;
            case 1:
                text.insert(at, 1, kAlphabet[random() % (sizeof kAlphabet - 1)]);
                break;
            case 2:
                text.erase(at, length);
                break;
            case 3:
                text.insert(at, text.substr(at, length));
                break;
            case 4:
                if (!text.empty()) text[at] = static_cast<char>(random() % 256);
                break;
            case 5:
                text.resize(at);
                break;
        }
    }
    return text;
}

// Every message is one report of the front end, "Stylesheet error: <source>:<line> - <text>", with
// a line inside the text.
void expectWellFormed(const std::vector<std::string>& messages, const std::string& text) {
    const auto lines =
        2 + std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r');
    for (const std::string& message : messages) {
        ASSERT_EQ(message.rfind("Stylesheet error: ", 0), 0u) << message;
        std::size_t dash = message.find(" - PARSER ERROR at line ");
        if (dash == std::string::npos) dash = message.find(" - Unsupported buffer encoding");
        ASSERT_NE(dash, std::string::npos) << message;
        std::size_t digits = dash;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(message[digits - 1]))) --digits;
        ASSERT_LT(digits, dash) << message;
        ASSERT_EQ(message[digits - 1], ':') << message;
        EXPECT_LE(std::stol(message.substr(digits, dash - digits)), lines) << message;
    }
}

TEST(StyleMutation, DamagedSheetsAlwaysParseToTheirEnd) {
    const std::string sample = sampleSheet();
    FakeSkin skin;
    skin.sheets["sample.txt"] = sample;
    std::mt19937 random(20261214);
    for (int round = 0; round < 1500; ++round) {
        std::string text = mutate(sample, random);
        // Some rounds import the sample or a damaged copy of themselves.
        if (round % 10 == 0) text.insert(random() % (text.size() + 1), "\n@import url('sample.txt');\n");
        if (round % 10 == 5) {
            skin.sheets["self.txt"] = text;
            text.insert(random() % (text.size() + 1), "\n@import url(\"self.txt\");\n");
        }
        ErrorLog log;
        StyleParser2 parser(&skin);
        OwnedMemoryStream stream(text);
        const bool parsed = parser.processStream(stream, "mutated.txt");
        EXPECT_EQ(parsed, parser.encoding() <= StyleParser2::kUtf8) << "round " << round;
        expectWellFormed(log.messages, text);
        for (const auto& style : parser.styles()) {
            ASSERT_FALSE(style.selectors.empty());
            ASSERT_FALSE(style.properties.empty());
            for (const auto& property : style.properties) ASSERT_NE(property.name, nullptr);
        }
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round << " text:\n" << text;
            break;
        }
    }
}

TEST(StyleMutation, LongRunsOfOneConstructFinish) {
    const char* const pieces[] = {
        "/*", "A ", "A::", "A:!",          "A[",          "A[a=",    "((",       "nan(",
        "\"", "'",  "$",   "@import url(", "@define $a ", "A { a: ", "A { a: 1", "A { a: rgb(1,",
        "}",  "{",  "\r",  "\n",           "\r\n",        "1e",      "//",       "*/",
        ",",  "A<", "#",
    };
    for (const char* piece : pieces) {
        std::string text;
        while (text.size() < 200000) text += piece;
        ErrorLog log;
        StyleParser2 parser(nullptr);
        EXPECT_TRUE(parser.processString(text)) << piece;
        expectWellFormed(log.messages, text);
    }
}

}  // namespace
}  // namespace HV::GWD::test
