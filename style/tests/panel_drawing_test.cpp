// Panel drawing rendered into an offscreen picture and sampled: background fill and frame, the
// picture inset by the margins, displacement, the frame-index hook, the dye mask, text placement
// and the pieces of the repaint region.
#include "style_engine_support.h"

#include <style/panel_drawer.h>

#include <gwd/style_sheet_manager.h>

namespace HV::GWD::test {
namespace {

constexpr std::uint32_t kPicture = 0xFF000010;  // frame n is kPicture + n
constexpr std::uint32_t kMask = 0xFF000080;
constexpr std::uint32_t kFill = 0xFF102030;
constexpr std::uint32_t kBorder = 0xFFA0B0C0;
constexpr std::uint32_t kDye = 0xFF00FF00;

// The dye goes through the mask's alpha with rounding: green within one step, nothing else.
bool isDyed(std::uint32_t pixel) {
    return (pixel & 0xFFFF00FFu) == 0xFF000000u && ((pixel >> 8) & 0xFF) >= 0xFE;
}

class PanelDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        engineResources().pictureArt["p.png"] = {6, 24, kPicture};  // four stacked 6 x 6 frames
        engineResources().pictureArt["m.png"] = {6, 6, kMask};
        pane.setSize(WidgetSize{40, 30});
    }
    void TearDown() override { pane.setRootWidget(nullptr, u""); }

    // A button at (5, 5) in a 40 x 30 panel, styled by the sheet text.
    void load(const std::string& text) {
        ASSERT_TRUE(ManagerContainer::getStyleSheetManager()->activeSheet().loadText(text));
        root = makeNode(u"Panel");
        pane.setRootWidget(root, u"root");
        button = addNode(*root, u"Button", u"ok");
        drawer.panelStyle = nullptr;  // a drawer belongs to one widget; this is a new one
        button->setPosition(GP::Point{5, 5});
        button->setSize(WidgetSize{20, 10});
        pane.fullUpdate();
    }

    // Paints the button with the drawer into a cleared 40 x 30 picture.
    void render(const GP::Region& dirty) {
        canvas.resize(CanvasSize{40, 30});
        canvas.getPicture()->fill(0);
        canvas.texts.clear();
        canvas.setOrigin(button->absolutePosition());
        PaintContext context{&canvas, &dirty, &button->clipRect(), PaintContext::kBeforeChildren};
        drawer.draw(*button, context);
        drawer.drawText(*button, u"Hi", context, 0);
        canvas.resetClip();
        canvas.resetOrigin();
    }
    void render() { render(GP::Region(GP::Rect{0, 0, 40, 30})); }

    // A pixel of the picture, in pane coordinates.
    std::uint32_t at(int x, int y) const { return canvas.getPixel(GP::Point{x, y}); }
    int countOf(std::uint32_t colour) const {
        int count = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) count += at(x, y) == colour;
        return count;
    }

    TestPane pane;
    boost::shared_ptr<Node> root;
    Node* button = nullptr;
    PanelDrawer drawer;
    TextRecordingCanvas canvas;
};

TEST_F(PanelDrawing, NoRulesDrawNothing) {
    load("");
    render();
    EXPECT_EQ(countOf(0), 40 * 30);
    EXPECT_TRUE(canvas.texts.empty());  // foreground colour 0
}

TEST_F(PanelDrawing, FillAndFrame_AColourWithAlphaZeroIsNotDrawn) {
    load("Button { background-color: rgba(16, 32, 48, 0); background-border-color: #a0b0c0; }");
    render();
    EXPECT_EQ(at(5, 5), kBorder);
    EXPECT_EQ(at(24, 14), kBorder);
    EXPECT_EQ(at(10, 10), 0u);  // inside: not filled
    EXPECT_EQ(at(4, 4), 0u);
    EXPECT_EQ(countOf(kBorder), 2 * 20 + 2 * 8);
    load("Button { background-color: #102030; }");
    render();
    EXPECT_EQ(countOf(kFill), 20 * 10);
}

TEST_F(PanelDrawing, PictureInsetByTheMarginsUnlessItIncludesThem) {
    load("Button { image: url('p.png'); animations: 4; margin: 2; }");
    EXPECT_EQ(button->size().width, 6 + 4);  // a fixed-size picture sizes the widget
    render();
    EXPECT_EQ(at(5 + 2, 5 + 2), kPicture);
    EXPECT_EQ(at(5 + 7, 5 + 7), kPicture);
    EXPECT_EQ(at(5 + 1, 5 + 1), 0u);
    EXPECT_EQ(countOf(kPicture), 36);
    load("Button { image: url('p.png'); animations: 4; margin: 2; picture-includes-margin: true; }");
    render();
    EXPECT_EQ(at(5, 5), kPicture);
    EXPECT_EQ(at(5 + 6, 5 + 6), 0u);
    EXPECT_EQ(countOf(kPicture), 36);
}

TEST_F(PanelDrawing, RelativeLeftMovesPictureAndMaskButNotText) {
    const std::string base =
        "Button { image: url('p.png'); animations: 4; dye-mask: url('m.png'); dye-color: #00ff00;"
        " foreground-color: #000001; margin: 1;";
    load(base + " }");
    render();
    ASSERT_EQ(canvas.texts.size(), 1u);
    const GP::Rect textBefore = canvas.texts[0].rect;
    EXPECT_EQ(textBefore, (GP::Rect{1, 1, 7, 7}));
    EXPECT_TRUE(isDyed(at(6, 6)));  // the dyed mask covers the picture
    load(base + " relative-left: 3; }");
    render();
    EXPECT_EQ(at(6, 6), 0u);
    EXPECT_TRUE(isDyed(at(9, 6)));
    EXPECT_TRUE(isDyed(at(12, 11)));
    EXPECT_EQ(at(13, 11), 0u);  // the widget's clip cuts what moved past its box
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].rect, textBefore);
    EXPECT_EQ(canvas.texts[0].colour, 0xFF000001u);
    EXPECT_EQ(canvas.texts[0].alignment, 4096);
}

TEST_F(PanelDrawing, TheFrameIndexHookShiftsPictureAndMaskFrames) {
    load(
        "Button { image: url('p.png'); animations: 4; animation-index: 1;"
        " dye-mask: url('p.png'); dye-mask-animations: 4; dye-mask-animation-index: 0; dye-color: #00ff00; "
        "}");
    std::vector<std::int32_t> seen;
    drawer.frameIndexHook = [&](std::int32_t& index) {
        seen.push_back(index);
        index += 2;
    };
    render();
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 0}));  // the picture's index, then the mask's
    // Without the mask the picture's frame shows: 1 + 2.
    load("Button { image: url('p.png'); animations: 4; animation-index: 1; }");
    drawer.frameIndexHook = [](std::int32_t& index) { index += 2; };
    render();
    EXPECT_EQ(at(5, 5), kPicture + 3);
    EXPECT_EQ(countOf(kPicture + 3), 36);
}

TEST_F(PanelDrawing, EachPieceOfTheRepaintRegionIsDrawnClippedToIt) {
    load("Button { background-color: #102030; background-border-color: #a0b0c0; }");
    GP::Region dirty(GP::Rect{0, 0, 12, 30});
    dirty.addRect(GP::Rect{18, 0, 40, 30});
    render(dirty);
    EXPECT_EQ(at(5, 5), kBorder);
    EXPECT_EQ(at(11, 5), kBorder);  // the outline of the whole box, not of the piece
    EXPECT_EQ(at(11, 8), kFill);
    EXPECT_EQ(at(15, 8), 0u);  // between the pieces
    EXPECT_EQ(at(15, 5), 0u);
    EXPECT_EQ(at(18, 5), kBorder);
    EXPECT_EQ(at(18, 8), kFill);
    EXPECT_EQ(at(24, 8), kBorder);
    EXPECT_EQ(countOf(kFill) + countOf(kBorder), (7 + 7) * 10);
}

}  // namespace
}  // namespace HV::GWD::test
