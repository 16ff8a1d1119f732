// The widget library's resource manager as the engine's resources: a sheet, its picture and the
// default font linked into the program, and the missing ones.
#include "style_engine_support.h"

#include <style/skin_style_resources.h>

#include <gwd/error_handlers.h>

#include <uia/app_module.h>

namespace HV::GWD::test {
namespace {

// The program's module, through which the UI layer's font library reads the linked fonts.
class ProgramModule : public UIA::AppModule {
public:
    bool createApplication() override { return false; }
    void shutdown(bool) override {}
};

class SkinStyleResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        errorHandlers.push_back([this](std::u16string message) { reports.push_back(std::move(message)); });
    }
    void TearDown() override { errorHandlers.pop_back(); }

    ProgramModule module;
    std::vector<std::u16string> reports;
};

TEST_F(SkinStyleResourcesTest, ASheetLoadsWithItsPictureFromTheLinkedResources) {
    CompiledStyleSheet sheet(&skinStyleResources());
    ASSERT_TRUE(sheet.load("skinned.txt"));
    const std::string picture("picture");
    ASSERT_EQ(sheet.rules(&picture).size(), 1u);
    const auto* value = std::get_if<const UIA::Picture*>(&sheet.rules(&picture).front().value.value);
    ASSERT_TRUE(value && *value);
    EXPECT_EQ((*value)->width, 2);
    EXPECT_EQ(*value,
              skinStyleResources().getPicture("dot.png", static_cast<const UIA::PictureProperties&>(**value)))
        << "the manager's cache answers again";
    EXPECT_TRUE(reports.empty());
}

TEST_F(SkinStyleResourcesTest, TheDefaultFontIsTheManagersLinkedFont) {
    SkinStyleResources& resources = skinStyleResources();
    const UIA::Font* font = resources.getFont(resources.defaultFontDescription());
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->isLoaded());
    EXPECT_EQ(font, ManagerContainer::instance()->getFont(ManagerContainer::getDefaultFont()));
}

TEST_F(SkinStyleResourcesTest, MissingResourcesAreEmptyAndReported) {
    SkinStyleResources& resources = skinStyleResources();
    EXPECT_EQ(resources.getResourceStream("absent.txt", StyleResources::kStyleSheetResource), nullptr);
    EXPECT_EQ(resources.getResourceStream("skinned.txt", 7), nullptr) << "no such kind";
    EXPECT_EQ(resources.getPicture("absent.png", UIA::PictureProperties()), nullptr);
    EXPECT_EQ(reports.size(), 2u);
    std::shared_ptr<GP::Stream> stream =
        resources.getResourceStream("skinned.txt", StyleResources::kStyleSheetResource);
    ASSERT_NE(stream, nullptr);
    char first[2] = {};
    EXPECT_EQ(stream->read(first, 2), 2u);
    EXPECT_EQ(std::string(first, 2), "/*");
}

}  // namespace
}  // namespace HV::GWD::test
