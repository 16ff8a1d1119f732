// The driver package's troubleshooting guide: found through the install folder the driver's
// installer stores under the local machine's company key, opened with its associated program.
#pragma once

#include <gp/path.h>

#include <string>

// The guide inside an install folder given with '/' or '\' separators, with or without a
// trailing one.
HV::GP::Path troubleshootingGuidePath(const std::u16string& installFolder);

// Opens the guide, or tells the user in a message box why it cannot.
void openTroubleshootingGuide();
