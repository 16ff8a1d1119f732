#include "main_module.h"

#include "mmcss.h"

#include <gp/init.h>
#include <uia/Init.h>

bool App::init() {
    if (!HV::UIA::Application::initInstance()) return false;
    // The widget library's style-sheet manager loads "DefaultStyles.txt" here once the widget
    // library and the default style sheet exist.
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
    // The widget library starts here (version kWidgetLibraryVersion) once it exists; when it
    // fails, the UI layer and the foundation library are stopped and init answers false.
    Mmcss::load();
    setApplication(new App);
    return true;
}

void MainModule::exit(bool initResult) {
    if (!initResult) return;
    deleteApplication();
    Mmcss::unload();
    // The widget library stops here once it exists: first its skin-folder flag is set, then
    // the library is shut down.
    HV::UIA::exitUIA();
    HV::GP::shutdown();
}

MainModule& mainModule() {
    static MainModule module;
    return module;
}
