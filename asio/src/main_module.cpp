#include "main_module.h"

#include "mmcss.h"

#include <gp/init.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>
#include <style/compiled_style_sheet.h>
#include <uia/init.h>

bool App::init() {
    if (!HV::GWD::App::initInstance()) return false;
    if (HV::GWD::StyleSheetManager* sheets = HV::GWD::ManagerContainer::getStyleSheetManager())
        sheets->loadStyleSheet(kStyleSheetName);
    return true;
}

bool MainModule::init() {
    if (!HV::GP::init(HV::GP::makeApplicationCode('H', 'v', 'A', 'S'), u"ASIO", kFoundationLibraryVersion,
                      kLibraryBuildWord))
        return false;
    if (!HV::UIA::initUIA(kUiLayerVersion, kLibraryBuildWord)) {
        HV::GP::shutdown();
        return false;
    }
    // The panels are drawn by the style engine from the resources linked into the module. A
    // previous shutdown in this process allowed the skin folder; this start-up uses the linked
    // resources again.
    HV::GWD::installStyleEngine();
    HV::GWD::setSkinFolderAllowed(false);
    if (!HV::GWD::initialize(kWidgetLibraryVersion, kLibraryBuildWord)) {
        HV::UIA::exitUIA();
        HV::GP::shutdown();
        return false;
    }
    Mmcss::load();
    setApplication(new App);
    return true;
}

void MainModule::exit(bool initResult) {
    if (!initResult) return;
    deleteApplication();
    Mmcss::unload();
    // The skin folder is allowed only now, so while driver objects live the panels always use
    // the resources linked into the module.
    HV::GWD::setSkinFolderAllowed(true);
    HV::GWD::terminate();
    HV::UIA::exitUIA();
    HV::GP::shutdown();
}

MainModule& mainModule() {
    static MainModule module;
    return module;
}
