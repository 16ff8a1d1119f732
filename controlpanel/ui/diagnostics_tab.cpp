#include "diagnostics_tab.h"

DiagnosticsTab::~DiagnosticsTab() = default;
