#include "control_panel_app.h"

#include "control_panel_menus.h"
#include "control_panel_settings.h"
#include "control_panel_window.h"
#include "manuals.h"
#include "product_texts.h"

#include <gp/text_conversion.h>
#include <gwd/manager_container.h>
#include <hwa/audio_interface_device.h>
#include <uia/app_module.h>
#include <uia/events.h>
#include <uia/menu.h>
#include <uia/single_instance.h>
#include <uia/startup.h>

AudioInterfaceDevice* applicationDevice = nullptr;

namespace {

namespace Command = ControlPanelCommand;

// The program's name, a dash and this program's own GUID.
const std::u16string& singleInstanceKey() {
    static const std::u16string key =
        HV::GP::asciiToWide(ControlPanelTexts::kProgramName) + u"-" + u"5B3E9A41-7C2D-4F86-A0E1-93D4C2B7F618";
    return key;
}

}  // namespace

void ControlPanelApp::tCmdLnInfo::parseParam(const char16_t* text, bool isSwitch, bool isLast) {
    parseOption(text, isSwitch, isLast);
}

bool ControlPanelApp::tCmdLnInfo::parseOption(const char16_t* text, bool isSwitch, bool) {
    if (!isSwitch) return false;
    const std::u16string_view argument(text ? text : u"");
    if (argument.substr(0, 4) == u"tab=") tab = argument.substr(4);
    return true;
}

ControlPanelApp::~ControlPanelApp() = default;

bool ControlPanelApp::initInstance() {
    setTitle(ControlPanelTexts::kProductTitle);
    if (!HV::GWD::App::initInstance()) return false;
    if (!HV::UIA::checkSingleInstance(singleInstanceKey().c_str(), false)) return false;

    if (HV::GWD::StyleSheetManager* sheets = HV::GWD::ManagerContainer::getStyleSheetManager()) {
        sheets->loadStyleSheet("DefaultStyles.txt");
    }

    applicationDevice = new AudioInterfaceDevice;
    if (applicationDevice->start([this] { onDeviceChanged(); })) onDeviceChanged();

    collectManuals();
    setMenuBar(buildMenuBar(manuals));
    HV::UIA::parseCommandLine(this, cmdLineInfo);

    mainWindow = new ControlPanelWindow;
    mainWindow->setup(cmdLineInfo.tab);
    mainWindow->setAutoDelete(true);
    mainWindow->enableTrayIcon(true);
    mainWindow->setVisible(!ControlPanelSettings::instance().startMinimized());
    applyTooltipSetting();
    return true;
}

void ControlPanelApp::exitInstance(bool started) {
    if (applicationDevice) {
        applicationDevice->stop();
        delete applicationDevice;
        applicationDevice = nullptr;
    }
    HV::GWD::App::exitInstance(started);
}

void ControlPanelApp::onDeviceChanged() {
    if (!applicationDevice) return;
    if (applicationDevice->isConnected()) {
        applicationDevice->refreshLatencyInfo();
        applicationDevice->refreshBufferConfig();
    }
    if (mainWindow) mainWindow->pollDevice();
}

void ControlPanelApp::collectManuals() {
    const HV::UIA::AppModule* module = HV::UIA::AppModule::instance();
    if (module) manuals = findManuals(module->getModulePath());
}

void ControlPanelApp::windowGone(ControlPanelWindow* window) {
    if (mainWindow == window) mainWindow = nullptr;
}

void ControlPanelApp::applyTooltipSetting() {
    if (mainWindow)
        mainWindow->panel()->helpManager.enabled = ControlPanelSettings::instance().showTooltips();
}

bool ControlPanelApp::handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) {
    ControlPanelSettings& settings = ControlPanelSettings::instance();
    if (code == HV::UIA::Event::kCommand && data) {
        const int id = static_cast<const HV::UIA::CommandEventData*>(data)->commandId;
        switch (id) {
            case Command::kAbout:
                if (mainWindow) mainWindow->showAbout();
                return true;
            case Command::kAutoStart:
                settings.setAutoStart(!settings.isAutoStart());
                return true;
            case Command::kStartMinimized:
                settings.setStartMinimized(!settings.startMinimized());
                return true;
            case Command::kProductInfo:
                if (HV::UIA::AppModule* module = HV::UIA::AppModule::instance()) {
                    module->openURL(ControlPanelTexts::kProductInfoUrl);
                }
                return true;
            case Command::kKnowledgeBase:
                if (HV::UIA::AppModule* module = HV::UIA::AppModule::instance()) {
                    module->openURL(ControlPanelTexts::kKnowledgeBaseUrl);
                }
                return true;
            case Command::kShowWindow:
                if (mainWindow && !mainWindow->isShown()) mainWindow->setVisible(true);
                return true;
            case Command::kHideWindow:
                if (mainWindow && mainWindow->isShown()) mainWindow->setVisible(false);
                return true;
            case Command::kShowTooltips:
                settings.setShowTooltips(!settings.showTooltips());
                applyTooltipSetting();
                return true;
            case Command::kTrayMenuOpens:
                if (mainWindow) mainWindow->updateTrayMenu();
                break;
            default:
                if (id >= Command::kFirstManual &&
                    id - Command::kFirstManual < static_cast<int>(manuals.size())) {
                    HV::UIA::shellOpenFile(manuals[static_cast<std::size_t>(id - Command::kFirstManual)]);
                }
                break;
        }
    } else if (code == HV::UIA::Event::kMenuItemQuery && data) {
        auto* state = static_cast<HV::UIA::MenuCommandState*>(data);
        switch (state->commandId) {
            case Command::kAutoStart:
                state->setChecked(settings.isAutoStart());
                return true;
            case Command::kStartMinimized:
                state->setChecked(settings.startMinimized());
                return true;
            case Command::kShowTooltips:
                state->setChecked(settings.showTooltips());
                return true;
            default:
                break;
        }
    } else if (code == HV::UIA::Event::kPopupMenuInit) {
        if (mainWindow && mainWindow->panel() && !mainWindow->panel()->isAboutShown())
            mainWindow->closePopups();
    }
    return HV::GWD::App::handleEvent(code, data, extra);
}
