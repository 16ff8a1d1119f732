// The skin's pictures: every picture a rule names is linked in with its size, frame count and
// nine-slice borders, every linked picture is named by a rule, and the frames of a state picture
// all look different.
#include "skin_test_support.h"

#include <uia/picture.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace HV::Skin::test {
namespace {

// Borders default to 0, so a table entry with three numbers has none. An entry such as {116, 225,
// 5, 50, 5} sets left 50 and right 5 and leaves top and bottom at 0.
struct PictureShape {
    int width, height, frames;
    int left = 0, right = 0, top = 0, bottom = 0;  // nine-slice borders
};

// By resource name: size, frames and borders.
const std::map<std::string, PictureShape> kPictures = {
    {"ABOUT_BIG.PNG", {487, 322, 1}},
    {"ABOUT_SMALL.PNG", {486, 178, 1}},
    {"BGDUMMY.PNG", {20, 20, 1, 4, 4, 4, 4}},
    {"BGTOOLTIP.PNG", {20, 20, 1, 4, 4, 4, 4}},
    {"BG_CONTENT.PNG", {100, 100, 1, 6, 6, 6, 6}},
    {"BG_HEADER.PNG", {789, 38, 1}},
    {"BG_HEADLINE.PNG", {100, 18, 1, 3, 3}},
    {"BG_INNER.PNG", {100, 100, 1, 1, 4, 4, 4}},
    {"BG_LATENCY_CHECKER.PNG", {116, 225, 5, 50, 5}},
    {"BG_MENU.PNG", {14, 14, 1, 6, 6, 6, 6}},
    {"BG_NAVI.PNG", {30, 130, 1, 1, 4, 4, 4}},
    {"BG_STATUS.PNG", {100, 177, 3, 6, 6}},
    {"BOTTOM_BAR.PNG", {67, 19, 1}},
    {"BTN.PNG", {100, 126, 7}},
    {"BTN_CHECK_2.PNG", {16, 128, 8}},
    {"BTN_LOCK.PNG", {22, 147, 7}},
    {"BTN_NAVI.PNG", {108, 155, 5}},
    {"BTN_RADIO_2.PNG", {16, 128, 8}},
    {"BTN_STATUSPANEL.PNG", {66, 147, 7}},
    {"BUTTON.PNG", {80, 60, 3}},
    {"DROPDOWN.PNG", {100, 126, 7}},
    {"HEADLINE.PNG", {229, 12, 1}},
    {"HEADLINE_A.PNG", {11, 10, 1}},
    {"HEADLINE_B.PNG", {9, 10, 1}},
    {"HEADLINE_C.PNG", {10, 10, 1}},
    {"HEADLINE_D.PNG", {9, 10, 1}},
    {"ICON_STATUS.PNG", {23, 46, 2}},
    {"LOGO.PNG", {22, 17, 1}},
    {"LOGO_HV.PNG", {29, 21, 1}},
    {"SCROLLBAR_BG.PNG", {16, 55, 1}},
    {"SCROLLBAR_BG_HO.PNG", {55, 16, 1}},
    {"SCROLLBAR_DEC.PNG", {16, 11, 1}},
    {"SCROLLBAR_DEC_HO.PNG", {11, 16, 1}},
    {"SCROLLBAR_INC.PNG", {16, 11, 1}},
    {"SCROLLBAR_INC_HO.PNG", {11, 16, 1}},
    {"SCROLLBAR_SLIDER_GR_WIDE.PNG", {12, 29, 1}},
    {"SCROLLBAR_SLIDER_HO.PNG", {29, 12, 1}},
    {"SELECTION.PNG", {15, 15, 1}},
    {"TAB_INNER.PNG", {101, 240, 8, 4, 4}},
    {"TEXT_DISPLAY.PNG", {100, 36, 2}},
    {"TOP_BAR.PNG", {65, 19, 1}},
    {"TOP_DOTTED.PNG", {27, 27, 1}},
    {"TREE_BG.PNG", {33, 32, 1}},
};

// Each character is cast to unsigned char before std::toupper, which keeps bytes above 127 valid.
// The table keys are upper case, so "tab_inner.png" finds TAB_INNER.PNG.
std::string resourceName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

// The pictures the compiled sheet asked the resources for, with the properties its rules gave.
const std::vector<LinkedResources::PictureRequest>& compiledRequests() {
    // This lambda runs once per process. It clears the shared recorder first, so requests from
    // sheets compiled by other tests in the same program are not counted. It then returns a copy
    // of just this load's requests.
    static const std::vector<LinkedResources::PictureRequest> requests = [] {
        linkedResources().pictureRequests.clear();
        GWD::CompiledStyleSheet sheet(&linkedResources());
        // A failed load here is reported in whichever test first calls compiledRequests().
        EXPECT_TRUE(sheet.load("DefaultStyles.txt"));
        return linkedResources().pictureRequests;
    }();
    return requests;
}

TEST(SkinPictures, EveryPictureOfTheTableIsNamedByARule_AndEveryRulesPictureIsInTheTable) {
    // This count guards the table itself, so an entry lost or added by accident fails here before
    // the set comparison.
    ASSERT_EQ(kPictures.size(), 43u);
    std::set<std::string> named;
    for (const auto& request : compiledRequests())
        if (!request.name.empty()) named.insert(resourceName(request.name));
    std::set<std::string> table;
    for (const auto& [name, shape] : kPictures) table.insert(name);
    // Comparing the two sets checks both directions: no rule names a picture missing from the
    // table, and no table entry goes unnamed.
    EXPECT_EQ(named, table);
}

// Each recorded request is checked against its table entry. Request properties are checked first,
// then the loaded picture.
TEST(SkinPictures, RulesGiveEachPictureItsFramesAndBorders_AndTheLinkedPngHasTheSize) {
    for (const auto& request : compiledRequests()) {
        const auto found = kPictures.find(resourceName(request.name));
        ASSERT_NE(found, kPictures.end()) << request.name;
        SCOPED_TRACE(request.name);
        const PictureShape& s = found->second;
        const UIA::PictureProperties& p = request.properties;
        // A frame count of 0 is counted as 1 frame, which matches the table's single-frame
        // entries.
        EXPECT_EQ(std::max<int>(1, static_cast<int>(p.frameCount())), s.frames);
        EXPECT_EQ(p.leftMargin(), s.left);
        EXPECT_EQ(p.rightMargin(), s.right);
        EXPECT_EQ(p.topMargin(), s.top);
        EXPECT_EQ(p.bottomMargin(), s.bottom);

        const UIA::Picture* picture = GWD::ManagerContainer::instance()->getPicture(request.name, p);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, s.width);
        EXPECT_EQ(picture->height, s.height);
        // The frame height is the height divided by the frame count; for example TAB_INNER.PNG
        // gives 240 / 8 = 30.
        EXPECT_EQ(picture->frameHeight(), s.height / s.frames);
    }
}

// Pixels that differ clearly between two frames of one picture.
int differingPixels(UIA::Picture& picture, int a, int b) {
    // Row y of frame a is compared with row y of frame b, with frame k starting at row k *
    // frameHeight. A pixel counts once if any of its four 8-bit channels differs by more than 12,
    // and the break keeps it from being counted again.
    const int rows = picture.frameHeight();
    int differing = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = *picture.pixelAt(x, a * rows + y);
            const std::uint32_t q = *picture.pixelAt(x, b * rows + y);
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 12) {
                    ++differing;
                    break;
                }
        }
    return differing;
}

// Single-frame pictures are skipped. Every pair a < b is compared, so BTN_CHECK_2.PNG with 8
// frames gives 28 pairs, and each pair needs at least 8 clearly differing pixels.
TEST(SkinPictures, EveryStateFrameLooksDifferentFromEveryOther) {
    for (const auto& [name, shape] : kPictures) {
        if (shape.frames == 1) continue;
        UIA::PictureProperties properties;
        properties.setFrameCount(static_cast<std::uint32_t>(shape.frames));
        // The picture is loaded under its upper-case table name, with only the frame count set in
        // its properties.
        UIA::Picture* picture = GWD::ManagerContainer::instance()->getPicture(name, properties);
        ASSERT_NE(picture, nullptr) << name;
        for (int a = 0; a < shape.frames; ++a)
            for (int b = a + 1; b < shape.frames; ++b)
                EXPECT_GE(differingPixels(*picture, a, b), 8) << name << " frames " << a << " and " << b;
    }
}

}  // namespace
}  // namespace HV::Skin::test
