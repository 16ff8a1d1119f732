// The documents the control panel opens: the manuals found beside the program (and the Help menu
// they make) and the troubleshooting guide found through the driver's install folder.
#include "control_panel_menus.h"
#include "manuals.h"
#include "troubleshooting_guide.h"

#include "company_key.h"
#include "menu_items.h"
#include "uia_test_support.h"

#include <gp/file_types.h>
#include <gp/registry_key.h>
#include <gp/text_conversion.h>

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// This creates any missing parent folders and writes a one-line PDF header, so the file exists and
// is not empty.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "%PDF-1.4\n";
}

// Each test gets a fresh temporary machine root and a started layer. The layer is declared after
// the root, so it is destroyed before the root.
class Documents : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(layer.started()); }

    // The program file of a test installation inside the machine root.
    HV::GP::Path program() const {
        // The program path is built inside the temporary root and converted to its Windows form.
        return HV::GP::Path(
            HV::UIA::test::TempRoot::windowsFormOf(root.path() + "/Program Files/hvvelmocpl.exe"));
    }
    fs::path documentation() const { return fs::path(root.path()) / "Program Files" / "Documentation"; }

    HV::UIA::test::TempRoot root;
    HV::UIA::test::StartedLayer layer;
};

// No folder and an empty folder both give no manuals. Only top-level regular files ending in .pdf,
// in either case, are found. A file named "pdf", ".hidden.pdf", a file in a subfolder and a folder
// named Folder.pdf are all left out.
TEST_F(Documents, ManualsArePdfFilesOfTheFolderItselfAndTheTemporaryTypeGoesAgain) {
    EXPECT_TRUE(findManuals(program()).empty()) << "no Documentation folder";

    fs::create_directories(documentation());
    EXPECT_TRUE(findManuals(program()).empty()) << "an empty folder";

    touch(documentation() / "Velmo Manual.pdf");
    touch(documentation() / "Quick Start.PDF");
    touch(documentation() / "readme.txt");
    touch(documentation() / "pdf");
    touch(documentation() / ".hidden.pdf");
    touch(documentation() / "Old" / "Archived.pdf");
    fs::create_directories(documentation() / "Folder.pdf");

    // File types are initialised before the count is taken, so the count afterwards shows whether
    // the scan registered a type.
    HV::GP::FileTypes::init();
    const std::size_t typesBefore = HV::GP::FileTypes::typeCount();
    std::vector<std::u16string> names;
    for (const HV::GP::Path& manual : findManuals(program())) names.push_back(manual.getFileName(true));
    // The names are sorted, so the test does not depend on the order findManuals returns them in.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Quick Start.PDF", u"Velmo Manual.pdf"}));

    // The scan leaves no "pdf" type behind, and a later registration scope still opens.
    EXPECT_EQ(HV::GP::FileTypes::typeCount(), typesBefore);
    // After the scan, "pdf" still resolves to the built-in unknown type.
    EXPECT_EQ(HV::GP::FileTypes::findByExtension(u"pdf"),
              HV::GP::FileTypes::builtIn(HV::GP::FileTypes::kUnknown));
    // A registration scope opened after the scan must get an id of 0 or more. It is then ended and
    // rolled back.
    const HV::GP::RegistrationScope later = HV::GP::FileTypes::beginRegistration();
    EXPECT_GE(later.id, 0);
    HV::GP::FileTypes::endRegistration(later);
    HV::GP::FileTypes::rollback(later);
    // A second scan finds the same.
    EXPECT_EQ(findManuals(program()).size(), 2u);
}

// With no manuals the bar has three menus, each checked item by item as text and command id. A "-"
// entry is a separator with id 0.
TEST_F(Documents, HelpMenuHasTheManualsSubmenuOnlyWithManuals) {
    using cpltest::MenuItems;
    const HMENU plainBar = buildMenuBar({}).handle();
    EXPECT_EQ(cpltest::menuItems(plainBar).size(), 3u);
    const struct {
        int position;
        MenuItems items;
    } menus[] = {
        {0,
         {{u"Enable auto start on login", 40000},
          {u"Hide Window on Startup", 40001},
          {u"-", 0},
          {u"E&xit", 30002}}},
        {1, {{u"Show Tooltips", 40028}}},
        {2,
         {{u"Visit Korvane Velmo on the web", 40003},
          {u"Visit the Knowledge Base", 40004},
          {u"-", 0},
          {u"&About Korvane Velmo Control Panel", 30003}}},
    };
    for (const auto& menu : menus) {
        EXPECT_EQ(cpltest::menuItems(GetSubMenu(plainBar, menu.position)), menu.items) << menu.position;
    }
    DestroyMenu(plainBar);

    touch(documentation() / "Velmo Manual.pdf");
    touch(documentation() / "notes.txt");
    // Only the PDF counts here, not notes.txt. Help gains an "Open Manual" submenu and a separator
    // ahead of its four usual items, six in all, and the submenu holds the single manual with id
    // 40005.
    const HMENU bar = buildMenuBar(findManuals(program())).handle();
    const HMENU help = GetSubMenu(bar, 2);
    const MenuItems items = cpltest::menuItems(help);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].first, u"Open Manual");
    EXPECT_EQ(items[1].first, u"-");
    EXPECT_EQ(items[2].first, u"Visit Korvane Velmo on the web");
    EXPECT_EQ(cpltest::menuItems(GetSubMenu(help, 0)), (MenuItems{{u"Velmo Manual.pdf", 40005}}));
    DestroyMenu(bar);
}

// A trailing separator and forward slashes in the install folder all lead to the same backslashed
// guide path.
TEST_F(Documents, GuidePathIsTheSameForEverySpellingOfTheInstallFolder) {
    const std::u16string expected =
        u"C:\\Program Files\\Halverd\\Driver\\Documentation\\Troubleshooting\\Audio Interfaces "
        u"Troubleshooting "
        u"Guide.pdf";
    for (const std::u16string folder :
         {u"C:\\Program Files\\Halverd\\Driver", u"C:\\Program Files\\Halverd\\Driver\\",
          u"C:/Program Files/Halverd/Driver", u"C:/Program Files/Halverd/Driver/"}) {
        EXPECT_EQ(troubleshootingGuidePath(folder).full(), expected) << HV::GP::wideToUtf8(folder);
    }
}

// What the guide button does: the shell is asked to open the guide (recorded, never opened), or
// the user is told why not.
class GuideButton : public Documents {
protected:
    void SetUp() override {
        Documents::SetUp();
        ::setenv("HV_SHELL_EXECUTE_LOG", shellLog.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("HV_SHELL_EXECUTE_LOG"); }

    // This writes InstallDir under the company key for the driver, in the machine hive, creating
    // the key if needed. The Linux path is stored in its Windows form.
    void setInstallDir(const std::string& linuxFolder) {
        HV::GP::RegistryKey key;
        ASSERT_TRUE(openCompanyKey(
            key, u"Korvane Velmo Driver",
            HV::GP::RegistryKey::kWrite | HV::GP::RegistryKey::kCreate | HV::GP::RegistryKey::kLocalMachine));
        ASSERT_TRUE(key.writeText("InstallDir", HV::UIA::test::TempRoot::windowsFormOf(linuxFolder)));
    }
    // The message box's text on stderr, or the shell's record.
    std::string press() {
        ::testing::internal::CaptureStderr();
        openTroubleshootingGuide();
        return ::testing::internal::GetCapturedStderr();
    }
    std::string shellRecord() const {
        std::ifstream in(shellLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string shellLog = root.path() + "/shell.log";
};

TEST_F(GuideButton, OpensTheGuideOrSaysWhyNot) {
    // There are three cases: with no driver key the file cannot be found; with a key but no file
    // the message is "Error opening" with the program's caption and the shell is never asked; with
    // the guide present no message box appears.
    EXPECT_NE(press().find("Troubleshoot.pdf could not be found."), std::string::npos) << "no driver key";

    const std::string install = root.path() + "/Driver";
    setInstallDir(install + "/");
    const std::string missing = press();
    EXPECT_NE(missing.find("Error opening Troubleshoot.pdf."), std::string::npos) << missing;
    EXPECT_NE(missing.find("Halverd Korvane Velmo Control Panel"), std::string::npos) << "the caption";
    EXPECT_EQ(shellRecord(), "");

    const std::string guide =
        install + "/Documentation/Troubleshooting/Audio Interfaces Troubleshooting Guide.pdf";
    touch(guide);
    EXPECT_EQ(press().find("[MessageBox]"), std::string::npos);
    // The shell record is tab-separated and ends with a newline. Even though the install folder
    // was written with a trailing slash, the recorded guide path has no doubled separator.
    EXPECT_EQ(shellRecord(), "open\t" + guide + "\t\t" + std::to_string(SW_SHOWNORMAL) + "\n");
}

}  // namespace
