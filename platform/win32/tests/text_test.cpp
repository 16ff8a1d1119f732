// Text: UTF-8/UTF-16 conversion checked against Python's codecs, case mapping, comparison and
// the user's language.
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string hexOf(const void* data, size_t bytes) {
    std::string out;
    char buf[3];
    for (size_t i = 0; i < bytes; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<const unsigned char*>(data)[i]);
        out += buf;
    }
    return out;
}

std::string bytesOf(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Runs a Python expression over each input line (hex) and returns the output lines.
std::vector<std::string> pythonReference(const std::string& perLine, const std::vector<std::string>& inputs) {
    std::string script =
        "import sys\nfor h in sys.argv[1:]:\n    b = bytes.fromhex(h)\n    try:\n        print(" + perLine +
        ")\n    except UnicodeError:\n        print(\"error\")\n";
    std::string command = "python3 -c '" + script + "'";
    for (const auto& in : inputs) command += " '" + in + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (!pipe) return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    pclose(pipe);
    return lines;
}

// Valid text, stray and truncated sequences, overlong forms, encoded surrogates, values past
// U+10FFFF and bytes that never occur in UTF-8.
const std::vector<std::string> kUtf8Cases = {
    "41",     "c3a4",     "e282ac",       "f09f8eb5",     "efbfbf",   "f48fbfbf", "ed9fbf",
    "ee8080", "80",       "bf41",         "c0af",         "c1bf",     "e080af",   "f08fbfbf",
    "eda080", "edbfbf",   "eda080edb080", "f4908080",     "f5808080", "f8888080", "fe",
    "ff",     "c3",       "e282",         "e28241",       "f09f8e",   "f09f8e41", "618062",
    "c3a4e2", "e2e282ac", "c2c3a4",       "f09f8eb5f09f", "00",       "4100c3",
};

TEST(MultiByteToWideChar, DecodesLikePythonsReplaceCodec) {
    auto lenient =
        pythonReference("b.decode(\"utf-8\", \"replace\").encode(\"utf-16-le\").hex()", kUtf8Cases);
    auto strict = pythonReference("b.decode(\"utf-8\").encode(\"utf-16-le\").hex()", kUtf8Cases);
    ASSERT_EQ(lenient.size(), kUtf8Cases.size()) << "python3 is needed as the reference";
    ASSERT_EQ(strict.size(), kUtf8Cases.size());
    for (size_t i = 0; i < kUtf8Cases.size(); ++i) {
        std::string in = bytesOf(kUtf8Cases[i]);
        int needed = MultiByteToWideChar(CP_UTF8, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
        std::u16string out(static_cast<size_t>(needed), u'\0');
        int written =
            MultiByteToWideChar(CP_UTF8, 0, in.data(), static_cast<int>(in.size()), out.data(), needed);
        EXPECT_EQ(written, needed);
        EXPECT_EQ(hexOf(out.data(), out.size() * 2), lenient[i]) << "input " << kUtf8Cases[i];

        SetLastError(0);
        int strictResult = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(),
                                               static_cast<int>(in.size()), nullptr, 0);
        if (strict[i] == "error") {
            EXPECT_EQ(strictResult, 0) << "input " << kUtf8Cases[i];
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        } else {
            EXPECT_EQ(strictResult, needed) << "input " << kUtf8Cases[i];
        }
    }
}

TEST(WideCharToMultiByte, EncodesLoneSurrogatesAsReplacementLikePython) {
    const std::vector<std::u16string> cases = {
        u"A\u00e4\u20ac",
        {0xD83C, 0xDFB5},
        {0xD800},
        {0xDC00},
        {0xD800, u'A'},
        {0xDC00, 0xD800},
        {u'A', 0xDFFF, u'B'},
        {0xDBFF, 0xDFFF},
        {0xD83C, 0xD83C, 0xDFB5},
        {0xDFB5, 0xD83C},
    };
    std::vector<std::string> hexInputs;
    for (const auto& c : cases) hexInputs.push_back(hexOf(c.data(), c.size() * 2));
    auto lenient = pythonReference("b.decode(\"utf-16-le\", \"replace\").encode(\"utf-8\").hex()", hexInputs);
    auto strict = pythonReference("b.decode(\"utf-16-le\").encode(\"utf-8\").hex()", hexInputs);
    ASSERT_EQ(lenient.size(), cases.size()) << "python3 is needed as the reference";
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& in = cases[i];
        int needed = WideCharToMultiByte(CP_UTF8, 0, in.data(), static_cast<int>(in.size()), nullptr, 0,
                                         nullptr, nullptr);
        std::string out(static_cast<size_t>(needed), '\0');
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, in.data(), static_cast<int>(in.size()), out.data(), needed,
                                      nullptr, nullptr),
                  needed);
        EXPECT_EQ(hexOf(out.data(), out.size()), lenient[i]) << "input " << hexInputs[i];
        int strictResult = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.data(),
                                               static_cast<int>(in.size()), nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(strictResult == 0, strict[i] == "error") << "input " << hexInputs[i];
    }
}

TEST(MultiByteToWideChar, LengthsBuffersAndArguments) {
    // -1 counts the terminator and converts it.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa4", -1, nullptr, 0), 3);
    WCHAR buffer[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa4", -1, buffer, 8), 3);
    EXPECT_EQ(std::u16string(buffer), u"h\u00e4");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, buffer, 8), 3)
        << "an explicit length adds no terminator";

    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrow[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << "3 bytes and a terminator";
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", -1, narrow, 4, nullptr, nullptr), 4);

    struct Case {
        UINT page;
        DWORD flags;
        const char* in;
        int length;
        DWORD error;
    };
    const Case cases[] = {
        {CP_UTF8, 0, "abc", 0, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, nullptr, 3, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, "abc", -2, ERROR_INVALID_PARAMETER},
        {CP_UTF8, MB_PRECOMPOSED, "abc", 3, ERROR_INVALID_FLAGS},
        {1252, 0, "abc", 3, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.page, c.flags, c.in, c.length, buffer, 8), 0);
        EXPECT_EQ(GetLastError(), c.error) << c.page << "/" << c.flags << "/" << c.length;
    }
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, "?", nullptr), 0)
        << "UTF-8 has no default char";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // The ANSI page is UTF-8 here and accepts what callers pass for a legacy page.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "\xc3\xa4", 2, buffer, 8), 1);
    EXPECT_EQ(buffer[0], u'\u00e4');
    const WCHAR lone[] = {u'a', 0xD800};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, 2, narrow, 4, "?", &usedDefault), 4);
    EXPECT_TRUE(usedDefault);
}

TEST(CaseMapping, SimpleMappingPerUnit) {
    struct Case {
        char16_t in, upper, lower;
    };
    const Case cases[] = {
        {u'a', u'A', u'a'},
        {u'Z', u'Z', u'z'},
        {u'1', u'1', u'1'},
        {u'\u00e4', u'\u00c4', u'\u00e4'},
        {u'\u00ff', u'\u0178', u'\u00ff'},
        {u'\u00df', u'\u00df', u'\u00df'},
        {u'\u03c9', u'\u03a9', u'\u03c9'},
        {u'\u0416', u'\u0416', u'\u0436'},
        {u'\u0131', u'I', u'\u0131'},
        {0xD83C, 0xD83C, 0xD83C},
        {0xDFB5, 0xDFB5, 0xDFB5},
    };
    for (const auto& c : cases) {
        auto single = [](LPWSTR (*map)(LPWSTR), char16_t ch) {
            return static_cast<char16_t>(
                reinterpret_cast<ULONG_PTR>(map(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(ch)))));
        };
        EXPECT_EQ(single(CharUpperW, c.in), c.upper) << std::hex << int(c.in);
        EXPECT_EQ(single(CharLowerW, c.in), c.lower) << std::hex << int(c.in);
        WCHAR buffer[2] = {c.in, 0};
        EXPECT_EQ(CharUpperW(buffer), buffer);
        EXPECT_EQ(buffer[0], c.upper);
        EXPECT_EQ(CharLowerBuffW(buffer, 1), 1u);
        EXPECT_EQ(buffer[0], c.upper == c.in ? c.lower : (single(CharLowerW, c.upper)));
    }
    WCHAR text[] = u"Stra\u00dfe \U0001F3B5 gr\u00fc\u00df";
    CharUpperBuffW(text, 5);
    EXPECT_EQ(std::u16string(text), u"STRA\u00dfe \U0001F3B5 gr\u00fc\u00df") << "only the given length";
}

TEST(CompareString, IgnoreCaseAndWordOrder) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        DWORD flags;
        int expected;
    };
    const Case cases[] = {
        {u"abc", u"ABC", NORM_IGNORECASE, CSTR_EQUAL},
        {u"\u00e4rger", u"\u00c4RGER", NORM_IGNORECASE, CSTR_EQUAL},
        {u"abc", u"abd", NORM_IGNORECASE, CSTR_LESS_THAN},
        {u"abc", u"ab", NORM_IGNORECASE, CSTR_GREATER_THAN},
        {u"a", u"B", 0, CSTR_LESS_THAN},
        {u"a", u"A", 0, CSTR_LESS_THAN},
        {u"B", u"a", 0, CSTR_GREATER_THAN},
        {u"Velmo", u"velmo", 0, CSTR_GREATER_THAN},
        {u"", u"", 0, CSTR_EQUAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, -1, c.b, -1), c.expected)
            << std::u16string(c.a).size() << " flags " << c.flags;
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"abcX", 3, u"ABCY", 3), CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x40000000, u"a", -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(lstrcmpiW(u"Velmo", u"VELMO"), 0);
    EXPECT_LT(lstrcmpW(u"a", u"B"), 0);
    EXPECT_EQ(CompareStringOrdinal(u"B", -1, u"a", -1, FALSE), CSTR_LESS_THAN)
        << "ordinal compares code units";
    EXPECT_EQ(lstrlenW(u"abc"), 3);
}

TEST(Language, UserLanguageComesFromTheLocale) {
    struct Case {
        const char* lang;
        LANGID expected;
    };
    const Case cases[] = {
        {"en_US.UTF-8", 0x0409}, {"de_DE.UTF-8", 0x0407}, {"fr_FR", 0x040C}, {"de_AT.utf8@euro", 0x0C07},
        {"en_GB.UTF-8", 0x0809}, {"ja_JP.UTF-8", 0x0411}, {"de", 0x0407},    {"fr_XX", 0x040C},
        {"C.UTF-8", 0x0409},     {"POSIX", 0x0409},       {"", 0x0409},
    };
    std::string savedLang = std::getenv("LANG") ? std::getenv("LANG") : "";
    std::string savedAll = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
    unsetenv("LC_ALL");
    for (const auto& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(GetUserDefaultLangID(), c.expected) << c.lang;
    }
    setenv("LC_ALL", "de_CH.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0807) << "LC_ALL wins over LANG";
    EXPECT_EQ(GetUserDefaultLCID(), 0x0807u);
    savedAll.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", savedAll.c_str(), 1);
    savedLang.empty() ? unsetenv("LANG") : setenv("LANG", savedLang.c_str(), 1);
}

}  // namespace
