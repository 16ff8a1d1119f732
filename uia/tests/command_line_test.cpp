// The base command-line parser: switches, parameters by the last switch, the final action.
#include "uia_test_support.h"

#include <uia/command_line_info.h>

#include <win32/internal/command_line.h>

#include <gtest/gtest.h>

namespace {

// The six fields of CommandLineInfo that the tests compare. The defaulted == compares them member
// by member, so one EXPECT_EQ checks a whole parse.
struct Parsed {
    int action;
    int lastSwitch;
    std::u16string fileName, printerName, driverName, portName;
    bool operator==(const Parsed&) const = default;
};

// gtest finds this overload by argument lookup and uses it to print a Parsed when a comparison
// fails. narrow casts each UTF-16 unit to char, which is readable for the ASCII names these cases
// use.
void PrintTo(const Parsed& p, std::ostream* os) {
    auto narrow = [](const std::u16string& s) { return std::string(s.begin(), s.end()); };
    *os << "{action " << p.action << ", lastSwitch " << p.lastSwitch << ", file '" << narrow(p.fileName)
        << "', printer '" << narrow(p.printerName) << "', driver '" << narrow(p.driverName) << "', port '"
        << narrow(p.portName) << "'}";
}

// Puts a program name in front of the given text, because the parser reads the process command
// line rather than an argument. It then fills a fresh CommandLineInfo and copies out the compared
// fields.
Parsed parse(const std::u16string& commandLine) {
    hv::win32::setCommandLine(u"hvvelmocpl.exe " + commandLine);
    HV::UIA::CommandLineInfo info;
    HV::UIA::parseCommandLine(nullptr, info);
    return {info.action, info.lastSwitch, info.fileName, info.printerName, info.driverName, info.portName};
}

// The TempRoot has to outlive every case, because song is a path to a file that really exists
// under it.
TEST(CommandLineInfo, SwitchesAndParameters) {
    HV::UIA::test::TempRoot root;
    const std::u16string song = root.makeFile("Song.wav");
    struct Case {
        std::u16string commandLine;
        Parsed expected;
    };
    // Each row gives the expected action and lastSwitch as the parser reports them, with no
    // meaning attached to the numbers here.
    const Case cases[] = {
        {u"", {4, 0, u"", u"", u"", u""}},
        {u"/regserver", {5, 1, u"", u"", u"", u""}},
        {u"-register", {5, 1, u"", u"", u"", u""}},
        {u"/unregserver", {6, 2, u"", u"", u"", u""}},
        {u"-unregister /register", {7, 1, u"", u"", u"", u""}},
        {u"/p " + song, {20, 16, song, u"", u"", u""}},
        {u"/pt Printer Driver Port Extra", {36, 32, u"", u"Printer", u"Driver", u"Port"}},
        {u"/pt Printer", {36, 32, u"", u"Printer", u"", u""}},
        {song, {8, 0, song, u"", u"", u""}},
        {u"/x", {0, 0, u"", u"", u"", u""}},
        {u"/RegServer", {0, 0, u"", u"", u"", u""}},  // case-sensitive
        {u"/regserver\u00e9", {0, 0, u"", u"", u"", u""}},
        {u"/p", {20, 16, u"", u"", u"", u""}},
        // A parameter after an unknown switch is a file; after a known one without a slot it is dropped.
        {u"/x " + song, {8, 0, song, u"", u"", u""}},
        {u"/regserver " + song, {5, 1, u"", u"", u"", u""}},
        // The last file wins; a name that does not exist is kept as given.
        {u"First.wav \"Z:\\no such dir\\Second.wav\"", {8, 0, u"Z:\\no such dir\\Second.wav", u"", u"", u""}},
    };
    // The command line is narrowed into the trace so that a failing row names its input.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine.begin(), c.commandLine.end()));
        EXPECT_EQ(parse(c.commandLine), c.expected);
    }
}

// A program's own parser sees each argument once, in order, with its switch mark removed.
TEST(CommandLineInfo, EveryArgumentReachesParseParamInOrder) {
    // Records each parseParam call as text: "switch" or "param", then the argument, then "last"
    // when isLast is set.
    struct Collecting : HV::UIA::CommandLineInfo {
        std::vector<std::string> seen;
        void parseParam(const char16_t* text, bool isSwitch, bool isLast) override {
            std::u16string t(text);
            seen.push_back(std::string(isSwitch ? "switch " : "param ") + std::string(t.begin(), t.end()) +
                           (isLast ? " last" : ""));
        }
    };
    // The quotes are stripped, so the quoted words arrive as one parameter. A leading '-' and a
    // leading '/' are both removed as switch marks.
    hv::win32::setCommandLine(u"prog.exe -tab=2 \"with blank\" /min");
    Collecting info;
    HV::UIA::parseCommandLine(nullptr, info);
    EXPECT_EQ(info.seen, (std::vector<std::string>{"switch tab=2", "param with blank", "switch min last"}));
    // With only the program name, parseParam is never called and action keeps the same value as
    // the empty case in the table.
    hv::win32::setCommandLine(u"prog.exe");
    Collecting none;
    HV::UIA::parseCommandLine(nullptr, none);
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(none.action, 4);
}

}  // namespace
