// The control panel's own settings in the current user's registry: autostart (the program's entry
// in the Run key), "ShowTooltips" and "StartMinimized". Nothing is cached, so every answer
// follows outside changes. Without its keys the defaults apply and writes are dropped.
#pragma once

#include <gp/registry_key.h>

class ControlPanelSettings {
public:
    static ControlPanelSettings& instance();

    ControlPanelSettings();
    ControlPanelSettings(const ControlPanelSettings&) = delete;
    ControlPanelSettings& operator=(const ControlPanelSettings&) = delete;

    bool isAutoStart();
    // On writes the quoted program path into the Run key; off removes it.
    void setAutoStart(bool on);
    bool showTooltips();
    void setShowTooltips(bool on);
    bool startMinimized();
    void setStartMinimized(bool on);

    bool isValid() const { return valid; }

private:
    bool valid = false;
    HV::GP::RegistryKey runKey;
    HV::GP::RegistryKey settingsKey;
};
