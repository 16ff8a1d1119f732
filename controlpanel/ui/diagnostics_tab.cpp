#include "diagnostics_tab.h"

DiagnosticsTab::~DiagnosticsTab() = default;

void DiagnosticsTab::setConnected(bool on) {
    connected = on;
}
void DiagnosticsTab::refresh() {
    ++refreshes;
}
void DiagnosticsTab::tick() {
    ++ticks;
}
void DiagnosticsTab::onShow() {
    ++shows;
}
void DiagnosticsTab::prepare() {
    ++prepared;
}
void DiagnosticsTab::onSettingsChanged(bool keep) {
    ++settingsChanges;
    lastKeep = keep;
}
