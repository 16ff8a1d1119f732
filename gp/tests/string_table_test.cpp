/*
 * Tests how StringTable turns byte-string keys into UTF-16 text. With no catalogue, each key maps
 * to its own text converted from UTF-8; with an MO catalogue, it maps to the translation. Lookups
 * return references that stay the same for one key. Language selection is process-wide state taken
 * from LANG or from a given code, and named tables take their resource name from it when they are
 * built. The fixture saves LANG and resets the selection after each test, so that one test's
 * choice does not reach the next.
 */
#include <gp/string_table.h>

#include "support/mo_builder.h"

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace HV::GP;

namespace {

// Restores the language selection and LANG after each test.
class StringTableTest : public ::testing::Test {
protected:
    // Records whether LANG was set at all, because an unset variable has to be restored by
    // removing it, not by setting it to an empty string.
    void SetUp() override {
        const char* lang = std::getenv("LANG");
        savedLang_ = lang ? lang : "";
        hadLang_ = lang != nullptr;
    }
    void TearDown() override {
        if (hadLang_)
            setenv("LANG", savedLang_.c_str(), 1);
        else
            unsetenv("LANG");
        // A null module and a null code put the selection back to the state the first test checks.
        selectLanguage(nullptr, nullptr);
    }

private:
    std::string savedLang_;
    bool hadLang_ = false;
};

}  // namespace

TEST_F(StringTableTest, WithoutTablesEveryKeyStandsForItself) {
    selectLanguage(nullptr, nullptr);
    // With neither a module nor a code, the selected language is this fixed one-character value
    // and tables get an empty resource name, so nothing is loaded.
    EXPECT_STREQ(DETAIL::selectedLanguage(), "\x01");
    EXPECT_EQ(DETAIL::tableResourceName("application"), "");
    StringTable table("application");
    EXPECT_EQ(table.size(), 0u);
    const std::u16string& first = table.get("Interface connected.");
    EXPECT_EQ(first, u"Interface connected.");
    // Repeated lookups of one key return the same stored string, so a caller may keep the
    // reference.
    EXPECT_EQ(&table.get("Interface connected."), &first);
    // The UTF-8 key bytes C3 B6 and C3 9F each become one UTF-16 unit, U+00F6 and U+00DF.
    EXPECT_EQ(table.get("Gr\xC3\xB6\xC3\x9F"
                        "e"),
              u"Gr\u00F6\u00DFe");
}

TEST_F(StringTableTest, LookupsFollowTheKeyTextNotItsAddress) {
    // A key built in a reused buffer must not get the text of the key that stood there before.
    StringTable table("application");
    char key[32];
    std::strcpy(key, "Audio Settings");
    const std::u16string& first = table.get(key);
    std::strcpy(key, "Diagnostics");
    EXPECT_EQ(table.get(key), u"Diagnostics");
    EXPECT_EQ(first, u"Audio Settings");
    // Equal texts at two addresses share one entry.
    const std::string copy = "Audio Settings";
    EXPECT_EQ(&table.get(copy.c_str()), &first);
}

TEST_F(StringTableTest, TranslationsFromACatalogue) {
    // Both byte orders of the catalogue go through the same constructor, so the table has to work
    // out the order from the data.
    for (bool big : {false, true}) {
        const auto mo = HV::GP::test::buildMo({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                               {"Interface connected.", "Schnittstelle verbunden."},
                                               {"Size",
                                                "Gr\xC3\xB6\xC3\x9F"
                                                "e"},
                                               {"Untranslated on purpose", ""}},
                                              big);
        StringTable table(mo.data(), mo.size());
        EXPECT_EQ(table.size(), 3u);
        EXPECT_EQ(table.get("Interface connected."), u"Schnittstelle verbunden.");
        EXPECT_EQ(table.get("Size"), u"Gr\u00F6\u00DFe");
        // An entry with an empty translation returns empty text rather than its key, while a key
        // missing from the catalogue returns itself.
        EXPECT_EQ(table.get("Untranslated on purpose"), u"");
        EXPECT_EQ(table.get("Not in the catalogue"), u"Not in the catalogue");
        EXPECT_EQ(table.get(""), u"");
    }
}

TEST_F(StringTableTest, LanguageSelection) {
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    struct Case {
        const char* lang;
        const char* expected;
    } users[] = {
        {"de_DE.UTF-8", "DEU"}, {"es_ES.UTF-8", "SPA"}, {"fr_FR.UTF-8", "FRA"}, {"it_IT.UTF-8", "ITA"},
        {"ja_JP.UTF-8", "JPN"}, {"en_US.UTF-8", "ENG"}, {"pt_BR.UTF-8", "ENG"},
    };
    // pt_BR has no code of its own and gets ENG, the same as en_US.
    for (const Case& c : users) {
        setenv("LANG", c.lang, 1);
        selectLanguage(program, nullptr);
        EXPECT_STREQ(DETAIL::selectedLanguage(), c.expected) << c.lang;
    }
    setenv("LANG", "de_DE.UTF-8", 1);
    selectLanguage(program, nullptr);
    // The resource name is the base name, an underscore and the selected code.
    EXPECT_EQ(DETAIL::tableResourceName("lib"), "lib_DEU");
    EXPECT_EQ(DETAIL::selectedModule(), program);

    // A given code wins over the user's language, kept as given, at most 15 characters.
    setStringResources(program, "deu");
    EXPECT_STREQ(DETAIL::selectedLanguage(), "deu");
    selectLanguage(nullptr, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(DETAIL::selectedLanguage(), "ABCDEFGHIJKLMNO");
    // A null module passed along with a code is kept as the selected module.
    EXPECT_EQ(DETAIL::selectedModule(), nullptr);
    // An empty code counts as none.
    selectLanguage(program, "");
    // With the code empty, the language comes from LANG, still de_DE, which gives DEU.
    EXPECT_STREQ(DETAIL::selectedLanguage(), "DEU");
}

TEST_F(StringTableTest, MissingResourceLeavesTheTableEmpty) {
    // The code XXX is expected to name no resource in this program, so the table loads nothing and
    // every key stands for itself.
    selectLanguage(GetModuleHandleW(nullptr), "XXX");
    StringTable table("application");
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.get("Diagnostics"), u"Diagnostics");
}

#ifdef HV_GP_TEST_CATALOGUES
// The program carries "LOCA" resources application_DEU (little-endian) and lib_DEU (big-endian).
TEST_F(StringTableTest, TablesLoadFromTheProgramsResources) {
    HMODULE program = GetModuleHandleW(nullptr);
    selectLanguage(program, "DEU");
    StringTable application("application");
    EXPECT_EQ(application.get("Interface connected."), u"Schnittstelle verbunden.");
    // Format specifiers such as %d stay as written in both the key and the translation.
    EXPECT_EQ(application.get("%d client"), u"%d Client");
    EXPECT_EQ(application.get("Diagnostics"), u"Diagnostics");
    StringTable lib("lib");
    EXPECT_EQ(lib.get("Folder"), u"Ordner f\u00FCr Dateien");
    // Resource names are found without case, as on Windows.
    selectLanguage(program, "deu");
    EXPECT_EQ(StringTable("LIB").get("PNG Image"), u"PNG-Bild");
    // The process-wide tables read the language chosen before their first use.
    setenv("LANG", "de_DE.UTF-8", 1);
    setStringResources(program, nullptr);
    EXPECT_EQ(applicationStrings().get("Audio Settings"), u"Audio-Einstellungen");
    // Every call returns the same shared object.
    EXPECT_EQ(&applicationStrings(), &applicationStrings());
    EXPECT_EQ(libStrings().get("PNG Image"), u"PNG-Bild");
    // Once made, a table keeps what it loaded, whatever is chosen later.
    selectLanguage(nullptr, nullptr);
    EXPECT_EQ(applicationStrings().get("Interface connected."), u"Schnittstelle verbunden.");
}
#else
TEST_F(StringTableTest, TablesLoadFromTheProgramsResources) {
    GTEST_SKIP() << "msgfmt missing: no catalogues were linked (gettext in tools/packages.txt)";
}
#endif
