// The widget library's resource manager as the engine's resources: a sheet, its picture and the
// default font linked into the program, the missing ones, and pictures decoded when first drawn.
#include "style_engine_support.h"

#include <style/paint_context_drawing.h>
#include <style/skin_style_resources.h>

#include <gwd/error_handlers.h>

#include <uia/app_module.h>

#include <algorithm>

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

constexpr std::uint32_t kBackground = 0xFF123456;

// Draws the picture's first frame at the top-left of a 8 x 8 canvas of the background colour and
// answers how many pixels it changed.
int pixelsDrawn(const UIA::Picture& picture) {
    BackgroundDrawingCanvas canvas;
    canvas.resize(CanvasSize{8, 8});
    canvas.getPicture()->fill(kBackground);
    const GP::Rect whole{0, 0, 8, 8};
    const GP::Region dirty(whole);
    PaintContext context{&canvas, &dirty, &whole, PaintContext::kBeforeChildren};
    drawPicture(context, GP::Rect{0, 0, picture.frameWidth(), picture.frameHeight()}, picture, 0);
    const UIA::Picture& drawn = *canvas.getPicture();
    return static_cast<int>(std::count_if(drawn.pixels, drawn.pixels + 8 * 8,
                                          [](std::uint32_t pixel) { return pixel != kBackground; }));
}

TEST_F(SkinStyleResourcesTest, APictureOfTheSheetIsDecodedWhenFirstDrawn) {
    UIA::PictureProperties one;
    one.setFrameCount(1);
    const UIA::Picture* picture = skinStyleResources().getPicture("dot.png", one);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixels, nullptr);
    EXPECT_EQ(picture->width, 2);
    EXPECT_GT(pixelsDrawn(*picture), 0);
    EXPECT_NE(picture->pixels, nullptr);
    EXPECT_TRUE(reports.empty());
}

// The sheet takes a picture damaged past its header without a word; the first drawing reports it,
// once, and it draws nothing.
TEST_F(SkinStyleResourcesTest, ADamagedPictureIsReportedOnceWhenFirstDrawnAndDrawsNothing) {
    CompiledStyleSheet sheet(&skinStyleResources());
    ASSERT_TRUE(sheet.load("damaged.txt"));
    const std::string property("picture");
    ASSERT_EQ(sheet.rules(&property).size(), 1u);
    const auto* value = std::get_if<const UIA::Picture*>(&sheet.rules(&property).front().value.value);
    ASSERT_TRUE(value && *value);
    const UIA::Picture& picture = **value;
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.height, 4);
    EXPECT_TRUE(reports.empty());

    EXPECT_EQ(pixelsDrawn(picture), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], u"GWD::ManagerContainer::getPicture - can't decode picture: damaged.png");
    EXPECT_EQ(pixelsDrawn(picture), 0);
    EXPECT_EQ(reports.size(), 1u);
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
