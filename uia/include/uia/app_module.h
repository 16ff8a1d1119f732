// The module objects: a program (or the ASIO driver library) defines one AppModule as a static
// object; the first one constructed in the process is the global module. It knows its module
// file, starts and stops the program's libraries and holds the one application object.
#pragma once

#include <gp/path.h>

#include <win32/windows.h>

#include <string>

namespace HV::GP {
class ResourceStream;
}

namespace HV::UIA {

class AppModule;
class Application;

// Reads a setting by name and kind (2: text) for getLocale; false declines. None is installed
// unless a program installs one.
using SettingReader = bool (*)(const char* name, int kind, std::u16string* value);
void setSettingReader(SettingReader reader);

class OSModule {
public:
    OSModule() = default;
    OSModule(const OSModule&) = delete;
    OSModule& operator=(const OSModule&) = delete;
    virtual ~OSModule();

    // Whether the string tables follow the "Locale" setting; no module of this system says so.
    virtual bool usesLocaleSetting(HINSTANCE instance, const char16_t* commandLine, int showCommand);
    // With true, the "Locale" setting in UTF-8 (empty when the reader declines); else empty.
    virtual std::string getLocale(bool useSetting);

    HINSTANCE getInstance() const { return instance_; }
    const HV::GP::Path& getModulePath() const { return modulePath_; }
    bool isLinked() const { return list_ != nullptr; }

private:
    friend class AppModule;
    friend void setStartupInfo(HINSTANCE, HINSTANCE, const char16_t*, int);

    OSModule* previous_ = nullptr;
    OSModule* next_ = nullptr;
    AppModule* list_ = nullptr;  // the list this module is linked into
    HINSTANCE instance_ = nullptr;
    HV::GP::Path modulePath_;
};

class AppModule : public OSModule {
public:
    AppModule();
    // Releases and deletes an application still registered; clears the instance and the path.
    ~AppModule() override;

    // Starts the libraries, creates the application and registers it: the start-up verdict.
    virtual bool createApplication() = 0;
    // Deletes the application, then stops the libraries in reverse order.
    virtual void shutdown(bool initResult) = 0;

    // The global module, or null.
    static AppModule* instance();

    Application* getApplication() const { return application_; }
    bool hasApplication() const { return application_ != nullptr; }
    // False when one is registered already. Otherwise registers it and runs its initInstance,
    // followed at once by exitInstance(false) when that fails; the answer of initInstance.
    bool setApplication(Application* application);
    // exitInstance with the stored start result, then the application is detached and returned.
    Application* releaseApplication();
    void deleteApplication();

    bool initResult() const { return initResult_; }

    // Appends the module file's version ("\StringFileInfo\000004b0\FileVersion"), or "?.??.???".
    bool getFileVersion(std::string& out) const;
    // A stream over the resource of that id and type in this module, or null; owned by the caller.
    HV::GP::ResourceStream* openResourceStream(int id, const char* type, int byteOrder) const;
    // Hands the address to the application's hook, then to the shell; false for null.
    bool openURL(const char* url);

    // The module list.
    void link(OSModule* module);
    void unlink(OSModule* module);
    OSModule* firstModule() const { return head_; }

private:
    friend bool initModule();
    friend void exitModule();

    bool initResult_ = false;
    Application* application_ = nullptr;
    OSModule* head_ = nullptr;
    OSModule* tail_ = nullptr;
};

}  // namespace HV::UIA
