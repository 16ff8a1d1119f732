// Property values: each value form with its member and unit, and number tokens read as the C
// library reads them (strtol for integers, strtof for reals).
#include "style_test_support.h"

#include <hvtest/shell_command.h>
#include <hvtest/temp_dir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace HV::GWD::test {
namespace {

// The single declaration of "A { v: <value> }", described; empty when none came out.
std::string valueOf(const std::string& value, const std::string& defines = "") {
    ErrorLog log;
    StyleParser2 parser(nullptr);
    parser.processString(defines + "A { v: " + value);
    if (parser.styles().size() != 1 || parser.styles()[0].properties.size() != 1) return "";
    const auto& property = parser.styles()[0].properties[0];
    return describe(property.value, property.unit);
}

TEST(StyleValues, EachFormGivesItsMemberAndUnit) {
    const std::pair<const char*, const char*> cases[] = {
        {"314px;}", "i:314px"},
        {"314 px }", "i:314px"},
        {"1.5;}", "f:1.5"},
        {"2147483648;}", "f:2.14748e+09"},
        {"-2147483648;}", "i:-2147483648"},
        {"-5%;}", "i:-5%"},
        {"12 px\n}", "i:12px"},
        {"12 /* c */ px /* d */ ; }", "i:12px"},
        {"+7 ;}", "i:7"},
        {"true;}", "b:true"},
        {"false }", "b:false"},
        {"center;}", "s:center"},
        {"no;}", "s:no"},
        {"_a-b_1;}", "s:_a-b_1"},
        {"url(\"about_big.png\");}", "u:about_big.png"},
        {"URL ( 'a b\\c.png' ) ;}", "u:a b\\c.png"},
        {"rgb (255,255,255);}", "c:FFFFFFFF"},
        {"rgba( 16, 35, 49, 230 );}", "c:E6102331"},
        {"RGBA (0,0,0,128);}", "c:80000000"},
        {"rgb(256, 0, 0);}", "c:FF000000"},
        {"rgb( 1 ,\n2 , 3 );}", "c:FF010203"},
        {"#fff;}", "c:FF000FFF"},
        {"#ff0000;}", "c:FFFF0000"},
        {"#80ff0000;}", "c:FFFF0000"},
        {"inf;}", "f:inf"},
        {"-Infinity;}", "f:-inf"},
        {"nan(any thing);}", "f:nan"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(valueOf(value), expected) << value;
}

TEST(StyleValues, ConstantsKeepTheirKind) {
    EXPECT_EQ(valueOf("$colorBlack;}", "@define $colorBlack rgb(0,0,0);\n"), "c:FF000000");
    EXPECT_EQ(valueOf("$w;}", "@define $w 12px;\n"), "i:12px");
    EXPECT_EQ(valueOf("$s;}", "@define $s center;"), "s:center");
}

// How a number token stands in a declaration, as the C library reads it: an integer when strtol
// takes all of it and it fits 32 bits (and ';' follows), else a float from strtof.
std::string expectedNumber(const std::string& token) {
    errno = 0;
    char* end = nullptr;
    const long long asInteger = std::strtoll(token.c_str(), &end, 10);
    if (*end == '\0' && errno == 0 && asInteger >= INT_MIN && asInteger <= INT_MAX)
        return "i:" + std::to_string(asInteger);
    const float asFloat = std::strtof(token.c_str(), nullptr);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "f:%g", double(asFloat));
    return buffer;
}

TEST(StyleValues, NumberTokensReadAsTheCLibraryReadsThem) {
    const char* const tokens[] = {
        "0",
        "-0",
        "+0",
        "7",
        "-7",
        "2147483647",
        "-2147483648",
        "2147483648",
        "-2147483649",
        "99999999999",
        "0.1",
        ".5",
        "5.",
        "-.5",
        "+.5",
        "1e3",
        "1E-3",
        "1e+10",
        "3.4028234e38",
        "1.17549435e-38",
        "1e-45",
        "1e-50",
        "0000000000000000000000000000000012",
        "0.000000000000000000000000000000000000000000000001",
        "123456789012345678901234567890",
        "16777217",
        "0.30000001192092896",
        "INF",
        "-inf",
        "Infinity",
        "NaN",
    };
    for (const char* token : tokens) {
        const std::string got = valueOf(std::string(token) + ";}");
        if (std::isnan(std::strtof(token, nullptr))) {
            EXPECT_EQ(got, "f:nan") << token;
        } else {
            EXPECT_EQ(got, expectedNumber(token)) << token;
        }
    }
}

TEST(StyleValues, FloatValuesAreBitExactWithStrtof) {
    for (const char* token :
         {"0.1", "3.14159265358979", "1e-40", "123456.789e3", "0.30000001192092896", "7.0e-10"}) {
        StyleParser2 again(nullptr);
        again.processString(std::string("A { v: ") + token + "; }");
        ASSERT_EQ(again.styles().size(), 1u) << token;
        const auto& value = again.styles()[0].properties[0].value;
        ASSERT_EQ(value.index(), 0u) << token;
        const float expected = std::strtof(token, nullptr);
        EXPECT_EQ(std::memcmp(&std::get<float>(value), &expected, sizeof expected), 0) << token;
    }
}

TEST(StyleValues, ARealThatOverflowsAFloatIsNoNumber) {
    ErrorLog log;
    EXPECT_EQ(valueOf("1e39;}"), "f:0");
    EXPECT_EQ(valueOf("-3.5e38;}"), "f:0");
    EXPECT_EQ(valueOf("3.4028235e38;}"), expectedNumber("3.4028235e38"));
}

// LC_NUMERIC set to a German locale (a decimal comma) for the scope, as an audio host may set it
// around the driver. The locale is compiled into a folder of its own with localedef (from the
// "locales" package, tools/packages.txt), so no system-wide locale set-up is needed.
class DecimalCommaNumbers {
public:
    DecimalCommaNumbers() : folder_("hvstyle-locale") {
        std::string output;
        // localedef answers 1 for mere warnings; whether the locale loads below is what counts.
        hv::test::runShellCommand("localedef -i de_DE -f UTF-8 '" + folder_.file(kName) + "'", &output);
        ::setenv("LOCPATH", folder_.path().c_str(), 1);
        previous_ = std::setlocale(LC_NUMERIC, nullptr);
        if (std::setlocale(LC_NUMERIC, kName) == nullptr)
            failure = "no " + std::string(kName) + ": " + output;
    }
    ~DecimalCommaNumbers() {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        ::unsetenv("LOCPATH");
    }
    DecimalCommaNumbers(const DecimalCommaNumbers&) = delete;
    DecimalCommaNumbers& operator=(const DecimalCommaNumbers&) = delete;

    std::string failure;  // empty when the locale is in force

private:
    static constexpr const char* kName = "de_DE.UTF-8";
    hv::test::TempDir folder_;
    std::string previous_;
};

// The real number of "A { v: <token>; }", NaN when none came out.
float realOf(const std::string& token) {
    StyleParser2 parser(nullptr);
    parser.processString("A { v: " + token + "; }");
    if (parser.styles().size() != 1 || parser.styles()[0].properties.size() != 1) return NAN;
    const float* real = std::get_if<float>(&parser.styles()[0].properties[0].value);
    return real ? *real : NAN;
}

// Real numbers read the same whatever the process's numeric locale.
TEST(StyleValues, RealsReadTheSameUnderADecimalCommaLocale) {
    const char* const tokens[] = {"1.5", "-0.25", ".5", "2.5e3", "1e-50", "3.4028235e38", "inf", "1e39"};
    std::vector<float> inTheCLocale;
    for (const char* token : tokens) inTheCLocale.push_back(realOf(token));
    ASSERT_EQ(inTheCLocale[0], 1.5f);
    DecimalCommaNumbers german;
    ASSERT_EQ(german.failure, "") << "localedef and the locales package are needed (tools/packages.txt)";
    ASSERT_EQ(std::strtof("1.5", nullptr), 1.0f) << "the locale must read a point as no decimal point";
    for (std::size_t i = 0; i < std::size(tokens); ++i)
        EXPECT_EQ(realOf(tokens[i]), inTheCLocale[i]) << tokens[i];
}

}  // namespace
}  // namespace HV::GWD::test
