/*
 * Keeps two current-user registry keys open for the lifetime of one shared instance: the Windows
 * Run key for autostart and the company settings key for the two flags. The constructor opens both
 * once. If either fails, every getter answers its default (autostart and start-hidden off,
 * tooltips on) and every setter returns without writing.
 */
#include "control_panel_settings.h"

#include "company_key.h"
#include "product_texts.h"

#include <uia/app_module.h>

namespace {

constexpr unsigned kOpenFlags = HV::GP::RegistryKey::kRead | HV::GP::RegistryKey::kWrite |
                                HV::GP::RegistryKey::kCreate | HV::GP::RegistryKey::kCurrentUser;
constexpr const char16_t* kRunKeyPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kShowTooltips = "ShowTooltips";
constexpr const char* kStartMinimized = "StartMinimized";

}  // namespace

ControlPanelSettings& ControlPanelSettings::instance() {
    static ControlPanelSettings settings;
    return settings;
}

ControlPanelSettings::ControlPanelSettings() {
    // Both opens run before the && below, so the settings key is opened even when the Run key
    // fails.
    valid = runKey.openPath(kRunKeyPath, kOpenFlags);
    const bool settingsOpen = openCompanyKeyA(settingsKey, ControlPanelTexts::kSettingsKeyName, kOpenFlags);
    valid = valid && settingsOpen;
}

bool ControlPanelSettings::isAutoStart() {
    return valid && runKey.hasValueNamed(ControlPanelTexts::kProductTitle);
}

void ControlPanelSettings::setAutoStart(bool on) {
    if (!valid) return;
    if (!on) {
        runKey.deleteNamedValue(ControlPanelTexts::kProductTitle);
        return;
    }
    const HV::UIA::AppModule* module = HV::UIA::AppModule::instance();
    const std::u16string program = module ? module->getModulePath().full() : std::u16string();
    // The quotes keep a path with spaces as one command in the Run entry.
    runKey.writeText(ControlPanelTexts::kProductTitleA, u"\"" + program + u"\"");
}

bool ControlPanelSettings::showTooltips() {
    bool on = true;
    if (valid) settingsKey.readBoolValue(kShowTooltips, on);
    return on;
}

void ControlPanelSettings::setShowTooltips(bool on) {
    if (!valid) return;
    settingsKey.writeBool(kShowTooltips, on);
    settingsKey.flush();
}

bool ControlPanelSettings::startMinimized() {
    bool on = false;
    // A missing value or a failed read yields false, not whatever on holds.
    return valid && settingsKey.readBoolValue(kStartMinimized, on) && on;
}

void ControlPanelSettings::setStartMinimized(bool on) {
    if (!valid) return;
    settingsKey.writeBool(kStartMinimized, on);
    settingsKey.flush();
}
