#include "control_panel_app_module.h"

#include "control_panel_app.h"
#include "product_texts.h"
#include "xml_platform.h"

#include <gp/init.h>
#include <gwd/init.h>
#include <uia/Init.h>

bool ControlPanelAppModule::createApplication() {
    // Each library ends the process itself when its version does not match.
    HV::GP::init(HV::GP::makeApplicationCode('H', 'V', 'C', 'P'), ControlPanelTexts::kProductTitle,
                 HV::GP::kLibraryVersion, HV::GP::kBuildWord);
    HV::UIA::initUIA(HV::UIA::kLibraryVersion, HV::UIA::kBuildWord);
    HV::GWD::initialize(HV::GWD::kLibraryVersion, HV::GWD::kBuildWord);
    HV::XML::init(HV::XML::kLibraryVersion, HV::XML::kBuildWord);
    HV::GWD::setSkinFolderAllowed(true);
    return setApplication(makeApplication());
}

void ControlPanelAppModule::shutdown(bool) {
    deleteApplication();
    HV::XML::shutdown();
    HV::GWD::terminate();
    HV::UIA::exitUIA();
    HV::GP::shutdown();
}

ControlPanelApp* ControlPanelAppModule::makeApplication() {
    return new ControlPanelApp;
}
