#include <gp/mo_catalogue.h>

#include "support/mo_builder.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using HV::GP::DETAIL::MoTable;
using HV::GP::DETAIL::parseMoCatalogue;
using namespace HV::GP::test;

namespace {

const char* kPo = R"PO(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "Interface connected."
msgstr "Schnittstelle verbunden."

msgid "Audio Settings"
msgstr "Audio-Einstellungen"

msgid "Größe"
msgstr "Größe – ü"

msgid "%d file"
msgid_plural "%d files"
msgstr[0] "%d Datei"
msgstr[1] "%d Dateien"

msgctxt "menu"
msgid "Open"
msgstr "Öffnen"

msgid "Untranslated"
msgstr ""
)PO";

// The entries Python's gettext reads from a catalogue, in our table's form: the first form of a
// plural under its singular key, the header left out.
MoTable pythonCatalogue(const std::string& moPath) {
    const char* script =
        "import gettext,sys\n"
        "t=gettext.GNUTranslations(open(sys.argv[1],'rb'))\n"
        "for k,v in t._catalog.items():\n"
        "    if isinstance(k,tuple):\n"
        "        if k[1]!=0: continue\n"
        "        k=k[0]\n"
        "    if k=='': continue\n"
        "    print(k.encode('utf-8').hex(), v.encode('utf-8').hex())\n";
    std::string out;
    MoTable table;
    if (!runCommand("python3 -c \"" + std::string(script) + "\" " + moPath, &out)) {
        ADD_FAILURE() << "python3 gettext failed on " << moPath;
        return table;
    }
    std::istringstream lines(out);
    std::string key, value;
    while (lines >> key) {
        std::getline(lines, value);
        value.erase(0, value.find_first_not_of(' '));
        table[fromHex(key)] = fromHex(value);
    }
    return table;
}

MoTable parsed(const std::vector<std::uint8_t>& bytes, bool* ok = nullptr) {
    MoTable table;
    const bool result = parseMoCatalogue(bytes.data(), bytes.size(), table);
    if (ok != nullptr) *ok = result;
    return table;
}

}  // namespace

TEST(MoCatalogue, MsgfmtCatalogueOfEitherByteOrderMatchesPythonGettext) {
    if (!toolAvailable("msgfmt") || !toolAvailable("python3"))
        GTEST_SKIP() << "msgfmt or python3 missing (gettext, python3 in tools/packages.txt)";
    TempDir dir;
    writeFile(dir.file("de.po"), kPo);
    MoTable first;
    for (const char* order : {"little", "big"}) {
        SCOPED_TRACE(order);
        const std::string mo = dir.file(std::string(order) + ".mo");
        ASSERT_TRUE(
            runCommand("msgfmt --endianness=" + std::string(order) + " -o " + mo + " " + dir.file("de.po")));
        const auto bytes = readFileBytes(mo);
        ASSERT_EQ(bytes[0], std::string(order) == "little" ? 0xDE : 0x95);
        bool ok = false;
        const MoTable table = parsed(bytes, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(table, pythonCatalogue(mo));
        EXPECT_EQ(table.at("Interface connected."), "Schnittstelle verbunden.");
        EXPECT_EQ(table.at("%d file"), "%d Datei");
        EXPECT_EQ(table.at("menu\x04Open"), "Öffnen");
        EXPECT_EQ(table.count("Untranslated"), 0u);
        EXPECT_EQ(table.count(""), 0u);
        if (first.empty())
            first = table;
        else
            EXPECT_EQ(table, first);
    }
}

TEST(MoCatalogue, EntriesMsgfmtWillNotWrite) {
    // An empty translation is a translation; a repeated key takes the later value.
    for (bool big : {false, true}) {
        const auto bytes =
            buildMo({{"", "Header: x\n"}, {"Empty", ""}, {"Twice", "one"}, {"Twice", "two"}}, big);
        bool ok = false;
        const MoTable table = parsed(bytes, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(table, (MoTable{{"Empty", ""}, {"Twice", "two"}}));
    }
}

TEST(MoCatalogue, RefusedHeadersLeaveTheTableUntouched) {
    const auto good = buildMo({{"a", "b"}});
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"magic", 0, 0x12345678},
        {"revision", 4, 1},
        {"no strings", 8, 0},
        {"count beyond the catalogue", 8, 0x20000000},
        {"count at the limit of 32 bits", 8, 0xFFFFFFFF},
        {"key table outside", 12, 0xFFFFFFF8},
        {"value table outside", 16, static_cast<std::uint32_t>(good.size())},
        {"key offset outside", 32, static_cast<std::uint32_t>(good.size())},
        {"key length past the end", 28, static_cast<std::uint32_t>(good.size())},
        {"key offset plus length wraps", 32, 0xFFFFFFF0},
        {"value length past the end", 36, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        pokeWord(bytes, c.at, c.value);
        MoTable table{{"kept", "as is"}};
        EXPECT_FALSE(parseMoCatalogue(bytes.data(), bytes.size(), table)) << c.what;
        EXPECT_EQ(table, (MoTable{{"kept", "as is"}})) << c.what;
    }
    MoTable table;
    EXPECT_FALSE(parseMoCatalogue(nullptr, 0, table));
    EXPECT_FALSE(parseMoCatalogue(good.data(), 3, table));
}

TEST(MoCatalogue, EveryTruncationAndMutationStaysInsideTheBytes) {
    // Each trial parses a heap copy of exactly the bytes given, so a read past them is caught by
    // the address sanitizer; an accepted catalogue may only hold entries of the strings it has.
    const auto good =
        buildMo({{"", "hdr"}, {"Interface connected.", "Verbunden."}, {"Diagnostics", "Diagnose"}});
    for (std::size_t length = 0; length < good.size(); ++length) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        bool ok = true;
        parsed(cut, &ok);
        EXPECT_FALSE(ok) << "accepted a catalogue cut to " << length << " bytes";
    }
    std::mt19937 random(12345);
    for (int trial = 0; trial < 3000; ++trial) {
        auto bytes = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        const std::vector<std::uint8_t> exact(bytes);
        MoTable table;
        if (parseMoCatalogue(exact.data(), exact.size(), table)) {
            EXPECT_LE(table.size(), exact.size() / 8);
        }
    }
}
