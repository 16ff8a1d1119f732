// Command lines: CommandLineToArgvW reads back what Python's subprocess.list2cmdline writes (the C
// run-time's convention), our quoting writes what list2cmdline writes, and Windows' own quirks hold.
#include <hvtest/python_reference.h>

#include <win32/internal/command_line.h>
#include <win32/internal/text.h>
#include <win32/shellapi.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using hv::test::jsonString16;
using hv::test::jsonStrings;
using hv::test::pythonMap;

std::vector<std::u16string> split(const std::u16string& line) {
    int count = -1;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::u16string> out;
    if (!argv) return out;
    for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
    EXPECT_EQ(argv[count], nullptr);
    LocalFree(argv);
    return out;
}

std::string show(const std::vector<std::u16string>& args) {
    std::string out;
    for (const auto& a : args) out += jsonString16(a) + " ";
    return out;
}

TEST(CommandLine, RoundTripsWithPythonsList2cmdline) {
    std::mt19937 random(20240521);
    const std::u16string alphabet = u"ab \t\"\\\u00e9\u4e2d";
    std::vector<std::vector<std::u16string>> cases = {
        {u""},
        {u"a b"},
        {u"a\\b"},
        {u"a\\\\"},
        {u"a b\\"},
        {u"\"quoted\""},
        {u"\\\"x\\\""},
        {u"\\\\\\\""},
        {u"tab\there"},
        {u"", u"", u""},
        {u"C:\\Program Files\\Halverd\\"},
        {u"tab=settings", u"/x", u"-y"},
    };
    for (int n = 0; n < 300; ++n) {
        std::vector<std::u16string> args(1 + random() % 4);
        for (auto& arg : args) {
            size_t length = random() % 9;
            for (size_t k = 0; k < length; ++k) arg.push_back(alphabet[random() % alphabet.size()]);
        }
        cases.push_back(args);
    }
    std::vector<std::string> inputs;
    for (const auto& args : cases) {
        std::string list = "[\"prog\"";
        for (const auto& a : args) list += "," + jsonString16(a);
        inputs.push_back(list + "]");
    }
    auto lines = pythonMap("subprocess.list2cmdline(x)", inputs);
    ASSERT_EQ(lines.size(), cases.size()) << "python3 did not answer";
    for (size_t i = 0; i < cases.size(); ++i) {
        std::u16string line = jsonStrings(lines[i]).at(0);
        std::vector<std::u16string> expected{u"prog"};
        expected.insert(expected.end(), cases[i].begin(), cases[i].end());
        EXPECT_EQ(split(line), expected) << show(cases[i]);
        // Our own quoting writes the same text.
        std::u16string ours = u"prog";
        for (const auto& a : cases[i]) ours += u" " + hv::win32::quoteCommandLineArgument(a);
        EXPECT_EQ(ours, line) << show(cases[i]);
    }
}

TEST(CommandLine, WindowsQuirksOfTheProgramNameAndOfQuotes) {
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    } const cases[] = {
        {u"\"C:\\Program Files\\x.exe\" tab=settings", {u"C:\\Program Files\\x.exe", u"tab=settings"}},
        {u"C:\\dir\\x.exe\\\"y z", {u"C:\\dir\\x.exe\\\"y", u"z"}},  // no escapes in the program name
        {u" leading", {u"", u"leading"}},                            // a leading blank: an empty program name
        {u"p a\tb  c", {u"p", u"a", u"b", u"c"}},
        {u"p a\\\\b", {u"p", u"a\\\\b"}},
        {u"p \"a\\\"b\"", {u"p", u"a\"b"}},
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
        {u"p \"\"", {u"p", u""}},
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}},          // a doubled quote inside quotes is one quote ...
        {u"p \"a\"\"b c\"", {u"p", u"a\"b", u"c"}},  // ... and ends the quoting
        {u"p \"\"\"a\"\"\"", {u"p", u"\"a\""}},
        {u"p \"\"\"\"", {u"p", u"\""}},
        {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.line), c.args) << jsonString16(c.line);

    int count = 0;
    EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    auto program = split(u"");
    ASSERT_EQ(program.size(), 1u);
    WCHAR path[1024];
    GetModuleFileNameW(nullptr, path, 1024);
    EXPECT_EQ(program[0], path) << "an empty line stands for the program";
}

TEST(CommandLine, ThisProcessCommandLineSplitsIntoItsArguments) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::u16string> expected;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        expected.push_back(hv::win32::toUtf16(all.substr(start, end - start)));
        start = end + 1;
    }
    auto args = split(GetCommandLineW());
    ASSERT_EQ(args.size(), expected.size());
    EXPECT_EQ(args[0].substr(0, 3), u"Z:\\") << "the program in Windows form";
    for (size_t i = 1; i < args.size(); ++i) EXPECT_EQ(args[i], expected[i]);
    EXPECT_EQ(std::string(GetCommandLineA()), hv::win32::toUtf8(GetCommandLineW()));

    LPWSTR before = GetCommandLineW();
    hv::win32::setCommandLine(u"prog \"a b\"");
    EXPECT_EQ(split(GetCommandLineW()), (std::vector<std::u16string>{u"prog", u"a b"}));
    EXPECT_EQ(split(before), args) << "an earlier pointer stays valid";
}

}  // namespace
