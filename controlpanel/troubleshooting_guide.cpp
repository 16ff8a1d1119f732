/*
 * Locates the driver's troubleshooting PDF and opens it. openTroubleshootingGuide strips slashes
 * from the product name and opens the "<name> Driver" company key under the local machine. It
 * reads InstallDir into that same string, and troubleshootingGuidePath turns it into a path under
 * Documentation/Troubleshooting. A missing key or value, or a failed shell open, each produce one
 * OK message box titled with the product title.
 */
#include "troubleshooting_guide.h"

#include "company_key.h"
#include "product_texts.h"

#include <gp/message_box.h>
#include <gp/registry_key.h>
#include <uia/startup.h>

#include <algorithm>

HV::GP::Path troubleshootingGuidePath(const std::u16string& installFolder) {
    // A trailing separator would double the one the subfolder starts with.
    std::u16string folder = installFolder;
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
    HV::GP::Path guide;
    guide.setDirectory(folder + u"/Documentation/Troubleshooting", true);
    guide.setFileName(u"Audio Interfaces Troubleshooting Guide.pdf", true);
    return guide;
}

void openTroubleshootingGuide() {
    std::u16string name = ControlPanelTexts::kProductName;
    // A product name such as "A/B" becomes "AB" before " Driver" is appended to form the key name.
    name.erase(std::remove(name.begin(), name.end(), u'/'), name.end());
    HV::GP::RegistryKey key;
    // readText runs only once the key is open, and it overwrites name, so from here name holds the
    // install folder.
    const bool found = openCompanyKey(key, name + u" Driver", HV::GP::RegistryKey::kLocalMachine) &&
                       key.readText("InstallDir", name);
    const char16_t* problem = nullptr;
    if (!found) {
        problem = u"Troubleshoot.pdf could not be found.";
    } else if (!HV::UIA::shellOpenFile(troubleshootingGuidePath(name))) {
        problem = u"Error opening Troubleshoot.pdf.";
    }
    // Exactly one message box is shown on failure, and none on success.
    if (problem) {
        HV::GP::showMessageBox(problem, HV::GP::kButtonsOk, HV::GP::kDefaultButtonNone, HV::GP::kIconNone,
                               ControlPanelTexts::kProductTitle);
    }
}
