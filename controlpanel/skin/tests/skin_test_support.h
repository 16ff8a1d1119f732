// Shared pieces of the skin tests: the widget library started over the resources linked into the
// test program, the skin's style sheet read and parsed from them, and a one-line text form of a
// parsed selector that two spellings of the same selector share.
#pragma once

#include <style/compiled_style_sheet.h>
#include <style/skin_style_resources.h>
#include <style/style_parser2.h>
#include <style/style_resources.h>

#include <gp/stream.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>
#include <gwd/name_registry.h>
#include <uia/app_module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace HV::Skin::test {

// The style engine's view of the widget library's resource manager; every picture request is
// recorded with the properties the sheet gave it.
class LinkedResources : public GWD::SkinStyleResources {
public:
    struct PictureRequest {
        std::string name;
        UIA::PictureProperties properties;
    };

    const UIA::Picture* getPicture(const std::string& name,
                                   const UIA::PictureProperties& properties) override {
        pictureRequests.push_back({name, properties});
        return SkinStyleResources::getPicture(name, properties);
    }

    std::vector<PictureRequest> pictureRequests;
};

inline LinkedResources& linkedResources() {
    static LinkedResources resources;
    return resources;
}

// The whole test program runs with the widget library started over the linked resources only,
// and with a program module, through which the UI layer reads the default font as a program does.
class SkinEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        module_ = std::make_unique<ProgramModule>();
        GWD::installStyleEngine(&linkedResources());
        GWD::setSkinFolderAllowed(false);
        GWD::initialize(GWD::kLibraryVersion, GWD::kBuildWord);
    }
    void TearDown() override {
        GWD::terminate();
        module_.reset();
    }

private:
    class ProgramModule : public UIA::AppModule {
    public:
        bool createApplication() override { return false; }
        void shutdown(bool) override {}
    };
    std::unique_ptr<ProgramModule> module_;
};

inline std::string readAll(GP::Stream& stream) {
    std::string bytes;
    char buffer[4096];
    while (std::uint32_t got = stream.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
}

// The bytes of a linked resource; empty when it is missing.
inline std::string linkedBytes(const char* name, GWD::ResourceKind kind) {
    auto stream = GWD::ManagerContainer::instance()->getResourceStream(name, kind);
    return stream ? readAll(*stream) : std::string();
}

inline std::string defaultSheetText() {
    return linkedBytes("DefaultStyles.txt", GWD::ResourceKind::kStyleSheet);
}

// "Bar#barChannels ChannelSetupPanel.ControlPanel[height=H1]", "*#DesignWidget::PopupMenu.Design
// Bar", "Button#btnLock:selected:!over": type ("*" for any), class, id, attribute tests in name
// order, then the state conditions in the engine's state order; "::" joins a direct parent.
std::string selectorText(const GWD::StyleParseRecords::tSelector& selector);

// Every selector of every block, in sheet order.
std::vector<GWD::StyleParseRecords::tSelector> selectorsOf(const GWD::StyleParser2& parser);

}  // namespace HV::Skin::test
