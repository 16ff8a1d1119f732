#include "control_panel_app_module.h"

#include "control_panel_app.h"
#include "product_texts.h"
#include "xml_platform.h"

#include <gp/init.h>
#include <gwd/init.h>
#include <style/compiled_style_sheet.h>
#include <uia/init.h>

bool ControlPanelAppModule::createApplication() {
    // Each library ends the process itself when its version does not match.
    HV::GP::init(HV::GP::makeApplicationCode('H', 'V', 'C', 'P'), ControlPanelTexts::kProductTitle,
                 HV::GP::kLibraryVersion, HV::GP::kBuildWord);
    HV::UIA::initUIA(HV::UIA::kLibraryVersion, HV::UIA::kBuildWord);
    // The widget library's sheets, panel styles and painters are the style engine's: in place
    // before the library starts, so the first sheet it loads is a compiled one.
    HV::GWD::installStyleEngine();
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
