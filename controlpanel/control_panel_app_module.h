// The program's module: starts the libraries in their order, creates and registers the
// application, and at the end deletes it and stops the libraries in reverse.
#pragma once

#include <uia/app_module.h>

class ControlPanelApp;

class ControlPanelAppModule : public HV::UIA::AppModule {
public:
    bool createApplication() override;
    void shutdown(bool initResult) override;

protected:
    // The application object the start registers.
    virtual ControlPanelApp* makeApplication();
};
