// The control panel's settings in the current user's registry, on a machine root of the test's
// own: defaults, the autostart entry, values written through, and what is left without keys.
#include "control_panel_settings.h"

#include "uia_test_support.h"

#include <gp/registry_key.h>
#include <uia/startup.h>

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr const char16_t* kSettingsPath = u"Software\\Halverd\\Korvane Velmo Control Panel";
constexpr const char16_t* kRunPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char16_t* kRunValue = u"Halverd Korvane Velmo Control Panel";

// A module for the program path of the autostart entry.
class PathModule : public HV::UIA::AppModule {
public:
    bool createApplication() override { return false; }
    void shutdown(bool) override {}
};

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(foundation.started());
        HV::UIA::setStartupInfo(GetModuleHandleW(nullptr), nullptr, u"", SW_SHOWNORMAL);
    }

    static HV::GP::RegistryKey& open(HV::GP::RegistryKey& key, const char16_t* path) {
        EXPECT_TRUE(key.openPath(path, HV::GP::RegistryKey::kRead | HV::GP::RegistryKey::kWrite |
                                           HV::GP::RegistryKey::kCreate | HV::GP::RegistryKey::kCurrentUser));
        return key;
    }

    HV::UIA::test::TempRoot root;
    PathModule module;
    HV::UIA::test::Foundation foundation;
};

TEST_F(Settings, AbsentValuesGiveTheDefaultsAndValuesOfAnotherTypeReadAsAbsent) {
    ControlPanelSettings settings;
    EXPECT_TRUE(settings.isValid());
    EXPECT_TRUE(settings.showTooltips());
    EXPECT_FALSE(settings.startMinimized());
    EXPECT_FALSE(settings.isAutoStart());

    HV::GP::RegistryKey key;
    open(key, kSettingsPath).writeText("ShowTooltips", u"0");
    key.writeText("StartMinimized", u"1");
    EXPECT_TRUE(settings.showTooltips());
    EXPECT_FALSE(settings.startMinimized());

    // Values changed from outside are seen at once: nothing is cached.
    key.writeDword("ShowTooltips", 0);
    key.writeDword("StartMinimized", 7);
    EXPECT_FALSE(settings.showTooltips());
    EXPECT_TRUE(settings.startMinimized());
}

TEST_F(Settings, TogglesAreWrittenThroughAndSeenByOthers) {
    ControlPanelSettings settings;
    settings.setStartMinimized(true);
    settings.setShowTooltips(false);

    ControlPanelSettings other;
    EXPECT_TRUE(other.startMinimized());
    EXPECT_FALSE(other.showTooltips());
    HV::GP::RegistryKey key;
    std::int32_t value = -1;
    EXPECT_TRUE(open(key, kSettingsPath).readDword(u"StartMinimized", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(key.readDword(u"ShowTooltips", value));
    EXPECT_EQ(value, 0);

    settings.setStartMinimized(false);
    settings.setShowTooltips(true);
    EXPECT_FALSE(other.startMinimized());
    EXPECT_TRUE(other.showTooltips());
}

TEST_F(Settings, AutoStartWritesTheQuotedProgramPathAndOffRemovesIt) {
    ControlPanelSettings settings;
    HV::GP::RegistryKey run;
    open(run, kRunPath).writeText("Other Program", u"\"C:\\Other\\other.exe\"");

    settings.setAutoStart(true);
    EXPECT_TRUE(settings.isAutoStart());
    std::u16string entry;
    EXPECT_TRUE(run.readString(kRunValue, entry));
    const std::u16string program = module.getModulePath().full();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(entry, u"\"" + program + u"\"");

    settings.setAutoStart(false);
    EXPECT_FALSE(settings.isAutoStart());
    EXPECT_FALSE(run.hasValue(kRunValue));
    EXPECT_TRUE(run.hasValue(u"Other Program")) << "other programs' entries stay";

    // Toggled twice from on, it is on again with the same text.
    settings.setAutoStart(true);
    settings.setAutoStart(!settings.isAutoStart());
    settings.setAutoStart(!settings.isAutoStart());
    EXPECT_TRUE(run.readString(kRunValue, entry));
    EXPECT_EQ(entry, u"\"" + program + u"\"");
}

TEST_F(Settings, WithoutItsKeysTheDefaultsApplyWhateverIsStored) {
    HV::GP::RegistryKey stored;
    open(stored, kSettingsPath).writeDword("StartMinimized", 1);
    stored.writeDword("ShowTooltips", 0);
    RegDeleteKeyW(HKEY_CURRENT_USER, kRunPath);
    // The user's hive can no longer be changed, so the Run key, which is not there yet, cannot be
    // made again.
    const std::filesystem::path lock = std::filesystem::path(root.path()) / "registry" / "HKCU.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directories(lock / "blocked");

    ControlPanelSettings settings;
    EXPECT_FALSE(settings.isValid());
    EXPECT_FALSE(settings.startMinimized());
    EXPECT_TRUE(settings.showTooltips());
    EXPECT_FALSE(settings.isAutoStart());
    settings.setAutoStart(true);  // dropped, silently
    EXPECT_FALSE(settings.isAutoStart());
}

}  // namespace
