// Process start-up and shutdown through the global module.
#include <uia/startup.h>

#include <uia/app_module.h>
#include <uia/application.h>

#include <gp/file_types.h>
#include <gp/init.h>
#include <gp/string_table.h>

namespace HV::UIA {
namespace {

constexpr DWORD kModuleNameUnits = 260;

}  // namespace

void setStartupInfo(HINSTANCE instance, HINSTANCE, const char16_t* commandLine, int showCommand) {
    AppModule* module = AppModule::instance();
    if (!module) return;
    if (!instance) {
        module->instance_ = nullptr;
        module->modulePath_.clear();
        return;
    }
    module->instance_ = instance;
    const bool useSetting = module->usesLocaleSetting(instance, commandLine, showCommand);
    const std::string locale = module->getLocale(useSetting);
    HV::GP::setStringResources(instance, locale.c_str());
    HV::GP::FileTypes::init();
    WCHAR file[kModuleNameUnits + 1] = {};
    DWORD length = GetModuleFileNameW(instance, file, kModuleNameUnits);
    if (length > kModuleNameUnits) length = kModuleNameUnits;
    module->modulePath_.setPath(std::u16string_view(file, length));
}

bool initModule() {
    AppModule* module = AppModule::instance();
    if (!module) return false;
    module->link(module);
    HV::GP::initThreadLocalStorage();
    module->initResult_ = module->createApplication();
    return module->initResult_;
}

void exitModule() {
    AppModule* module = AppModule::instance();
    // Only after an initModule: a second exit (a failed start that already ran it, a library
    // count gone wrong) finds the module unlinked and does nothing.
    if (!module || !module->isLinked()) return;
    module->shutdown(module->initResult_);
    module->unlink(module);
}

void runApplication() {
    if (initModule()) {
        if (Application* application = Application::instance()) application->run();
    }
    exitModule();
}

}  // namespace HV::UIA
