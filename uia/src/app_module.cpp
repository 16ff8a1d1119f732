#include <uia/app_module.h>

#include <uia/application.h>

namespace HV::UIA {
namespace {

AppModule* gGlobalModule = nullptr;

}  // namespace

AppModule::AppModule() {
    if (!gGlobalModule) gGlobalModule = this;
}

AppModule::~AppModule() {
    deleteApplication();
    instance_ = nullptr;
    modulePath_.clear();
    while (head_) unlink(head_);
    if (gGlobalModule == this) gGlobalModule = nullptr;
}

AppModule* AppModule::instance() {
    return gGlobalModule;
}

bool AppModule::setApplication(Application* application) {
    if (!application || application_) return false;
    application_ = application;
    application->module_ = this;
    const bool started = application->initInstance();
    if (!started) application->exitInstance(false);
    return started;
}

Application* AppModule::releaseApplication() {
    Application* application = application_;
    if (!application) return nullptr;
    application->exitInstance(initResult_);
    application->module_ = nullptr;
    application_ = nullptr;
    return application;
}

void AppModule::deleteApplication() {
    delete releaseApplication();
}

void AppModule::link(OSModule* module) {
    if (!module || module->list_) return;
    module->list_ = this;
    module->previous_ = tail_;
    module->next_ = nullptr;
    if (tail_) {
        tail_->next_ = module;
    } else {
        head_ = module;
    }
    tail_ = module;
}

void AppModule::unlink(OSModule* module) {
    if (!module || module->list_ != this) return;
    if (module->previous_) {
        module->previous_->next_ = module->next_;
    } else {
        head_ = module->next_;
    }
    if (module->next_) {
        module->next_->previous_ = module->previous_;
    } else {
        tail_ = module->previous_;
    }
    module->previous_ = module->next_ = nullptr;
    module->list_ = nullptr;
}

}  // namespace HV::UIA
