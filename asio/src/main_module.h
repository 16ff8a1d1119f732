// The DLL's UI-layer module and application object. The module starts the libraries the driver
// objects and their settings dialog need, in order, and stops them in reverse; the application
// object is the one every UI-layer library expects to find.
#pragma once

#include <gwd/app.h>

#include <uia/app_module.h>

// Version numbers the libraries are started with.
inline constexpr std::uint32_t kFoundationLibraryVersion = 0x02030000;
inline constexpr std::uint32_t kUiLayerVersion = 0x04010000;
inline constexpr std::uint32_t kWidgetLibraryVersion = 0x00010000;
inline constexpr std::uint32_t kLibraryBuildWord = 0x000F0002;

// The application object the widget library's windows and the settings dialog rely on.
class App : public HV::GWD::App {
public:
    // The style sheet every panel of the driver is drawn with, from the resources linked into
    // the module.
    static constexpr char kStyleSheetName[] = "DefaultStyles.txt";

    bool initInstance() override { return init(); }
    // The base start-up, then the default style sheet (a missing sheet leaves the built-in rules).
    bool init();
};

class MainModule : public HV::UIA::AppModule {
public:
    bool createApplication() override { return init(); }
    void shutdown(bool initResult) override { exit(initResult); }

    // Foundation library ("HvAS", caption "ASIO"), UI layer, widget library, the multimedia
    // scheduler binding, then the application object. False when a library did not start.
    bool init();
    // Nothing when init failed; else the application goes and the libraries stop in reverse order.
    void exit(bool initResult);
};

// The DLL's one module object.
MainModule& mainModule();
