// Compiled sheets: precedence, the typed rules the compiler makes through the resources, loads
// that fail, the widget cache and copies.
#include "style_engine_support.h"

#include <gwd/name_registry.h>

#include <uia/font_library.h>

namespace HV::GWD::test {
namespace {

// The int32 member of a rule's value variant, or null when there is no rule or the rule holds
// another kind, so callers never throw from std::get.
const std::int32_t* integerOf(const StyleSheet::tPropertyValue* value) {
    return value ? std::get_if<std::int32_t>(&value->value) : nullptr;
}

// Gives -1 for a missing or non-integer rule, so no check here may expect a real value of -1. The
// findRule call also fills the sheet's widget cache, which the load test counts.
std::int32_t integerRule(CompiledStyleSheet& sheet, const Widget& widget, const char* name) {
    const std::int32_t* value = integerOf(sheet.findRule(widget, internName(name)));
    return value ? *value : -1;
}

TEST(StyleSheetPrecedence, FirstRuleWinsAmongEquals_ClassAndIdWinWherever) {
    RecordingResources resources;
    auto sheet = compiledSheet(
        "Button.big { size: 5; }\n"
        "Button { font-size: 11; size: 1; }\n"
        "Button { font-size: 12; level: 1; level: 2; }\n"
        "*#ok { level: 9; } *.big { level: 3; }\n",
        &resources);
    const auto root = makeNode(u"Panel");
    // The id cancel keeps this button out of the *#ok block, so only the two plain Button blocks
    // reach it.
    Node* plain = addNode(*root, u"Button", u"cancel");
    Node* big = addNode(*root, u"Button", u"ok");
    // With the class big, this button matches Button.big, both Button blocks and *.big, and its id
    // ok also matches *#ok.
    big->setStyleClass("big");
    EXPECT_EQ(integerRule(*sheet, *plain, "font-size"), 11);  // equal specificity: the earlier block
    EXPECT_EQ(integerRule(*sheet, *plain, "level"), 1);       // ... and the first declaration
    EXPECT_EQ(integerRule(*sheet, *plain, "size"), 1);
    EXPECT_EQ(integerRule(*sheet, *big, "size"), 5);   // type and class beat the type, though earlier
    EXPECT_EQ(integerRule(*sheet, *big, "level"), 9);  // id beats class
    // The Panel root matches no selector, so the -1 here means there is no rule.
    EXPECT_EQ(integerRule(*sheet, *root, "level"), -1);
}

TEST(StyleSheetPrecedence, WeightsAddAsPlainIntegers) {
    RecordingResources resources;
    // Sixteen type names weigh as much as one attribute name: the earlier rule wins the tie.
    std::string chain;
    // Fifteen "A " plus the final "A" make a descendant chain of sixteen type names, which weighs
    // 16.
    for (int i = 0; i < 15; ++i) chain += "A ";
    auto sheet = compiledSheet(chain + "A { v: 1; }\n*[x=a] { v: 2; }\nA[x=a] { v: 3; }\n", &resources);
    // rules(name) lists one property's compiled rules with the most specific first, and rules of
    // equal weight in source order.
    const auto& rules = sheet->rules(internName("v"));
    ASSERT_EQ(rules.size(), 3u);
    // A[x=a] weighs one type plus one attribute, 1 + 16 = 0x11, so it leads.
    EXPECT_EQ(rules[0].specificity(), 0x11u);
    // The chain and *[x=a] both weigh 16, and the chain comes earlier in the text, so it stands
    // first, as its value 1 confirms below.
    EXPECT_EQ(rules[1].specificity(), 16u);
    EXPECT_EQ(rules[2].specificity(), 16u);
    EXPECT_EQ(std::get<std::int32_t>(rules[1].value.value), 1);
}

TEST(StyleSheetCompile, ImageNoHidesAPictureOfALessSpecificRule) {
    RecordingResources resources;
    // A 4 x 4 picture for knob.png, so the resources can answer that request.
    resources.pictureArt["knob.png"] = {4, 4, 0xFF000010};
    auto sheet =
        compiledSheet("Button { image: url('knob.png'); }\nButton.flat { image: no; }\n", &resources);
    const auto root = makeNode(u"Panel");
    Node* knob = addNode(*root, u"Button");
    Node* flat = addNode(*root, u"Button");
    flat->setStyleClass("flat");
    // The compiler turns an image declaration into a rule named picture that holds a picture
    // pointer.
    const auto* shown = sheet->findRule(*knob, internName("picture"));
    const auto* hidden = sheet->findRule(*flat, internName("picture"));
    ASSERT_TRUE(shown && hidden);
    EXPECT_NE(std::get<const UIA::Picture*>(shown->value), nullptr);
    // image: no still makes a rule, with a null pointer, and being more specific it hides the
    // plain Button picture.
    EXPECT_EQ(std::get<const UIA::Picture*>(hidden->value), nullptr);
    EXPECT_EQ(hidden->unit, Property::kPicture);
    ASSERT_EQ(resources.pictureRequests.size(), 1u);  // an empty name is not asked for
}

TEST(StyleSheetCompile, FixedThenFixedTopSetBothPictures) {
    RecordingResources resources;
    compiledSheet(
        "A { image: url('a.png'); dye-mask: url('m.png'); fixed: 4; fixed-top: 6px; animations: 3; }",
        &resources);
    // One request for a.png, then one for m.png; the frame-count checks below rely on this order.
    ASSERT_EQ(resources.pictureRequests.size(), 2u);
    for (const auto& request : resources.pictureRequests) {
        const UIA::PictureProperties& p = request.properties;
        EXPECT_EQ(p.topMargin(), 6) << request.name;
        EXPECT_EQ(p.bottomMargin(), 4);
        EXPECT_EQ(p.leftMargin(), 4);
        EXPECT_EQ(p.rightMargin(), 4);
        EXPECT_TRUE(p.isVerticallyScalable() && p.isHorizontallyScalable());
    }
    EXPECT_EQ(resources.pictureRequests[0].properties.frameCount(), 3u);  // only the picture's
    EXPECT_EQ(resources.pictureRequests[1].properties.frameCount(), 0u);
}

TEST(StyleSheetCompile, FontRulesFromTheDefaultDescription) {
    struct Case {
        const char* block;
        bool font;
        std::u16string name;
        std::int32_t resourceId, size;
        std::uint32_t style;
    };
    // The table shows the default description: an empty name, resource 1, size 12 and style 0.
    // font-size: 12 equals it and so makes no rule. A font name makes the resource 0, and
    // font-resid replaces the resource.
    const Case cases[] = {
        {"font-size: 11;", true, u"", 1, 11, 0},
        {"font-size: 12;", false, u"", 0, 0, 0},
        {"color: #fff;", false, u"", 0, 0, 0},
        {"font-family: raldo; font-style: bold;", true, u"raldo", 0, 12, 9},
        {"font-name: url('raldo.ttf'); font-style: italic; font-style: underline;", true, u"raldo.ttf", 0, 12,
         6},
        {"font-resid: 2;", true, u"", 2, 12, 0},
        {"font-size: 10.6;", true, u"", 1, 11, 0},  // a fraction is rounded
    };
    for (const Case& c : cases) {
        RecordingResources resources;
        // Fresh resources for each case, so fontRequests holds only this block's request.
        auto sheet = compiledSheet(std::string("A { ") + c.block + " }", &resources);
        const auto& fonts = sheet->rules(internName("font"));
        // A block whose font description equals the default, or that has no font property,
        // compiles no font rule.
        ASSERT_EQ(fonts.size(), c.font ? 1u : 0u) << c.block;
        if (!c.font) continue;
        ASSERT_EQ(resources.fontRequests.size(), 1u);
        const UIA::FontDescription& asked = resources.fontRequests[0];
        EXPECT_EQ(asked.name, c.name) << c.block;
        EXPECT_EQ(asked.resourceId, c.resourceId) << c.block;
        EXPECT_EQ(asked.pixelSize, c.size) << c.block;
        EXPECT_EQ(asked.style, c.style) << c.block;
        EXPECT_EQ(fonts[0].value.unit, Property::kFont);
    }
}

// A size past the largest a face is opened at is held to it, with a report: every glyph is
// rendered and cached at the size asked for.
TEST(StyleSheetCompile, FontSizesAreHeldToTheLargestFaceSize) {
    const int largest = UIA::FontFace::kMaxPixelSize;
    // Each case gives the size text, the pixel size expected in the request and whether a report
    // is expected. 2e9 is a real too large for 32 bits, and it is held to the largest as well.
    const struct Case {
        std::string size;
        std::int32_t asked;
        bool reported;
    } cases[] = {
        {std::to_string(largest), largest, false},
        {std::to_string(largest + 1), largest, true},
        {"30000px", largest, true},
        {"2000000000", largest, true},
        {"2e9", largest, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        RecordingResources resources;
        // A new log per case, made before the compile, so it holds only this size's report.
        ErrorLog log;
        compiledSheet("A { font-size: " + c.size + "; }", &resources);
        ASSERT_EQ(resources.fontRequests.size(), 1u);
        EXPECT_EQ(resources.fontRequests[0].pixelSize, c.asked);
        ASSERT_EQ(log.messages.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // The report must name the property and the limit.
            EXPECT_NE(log.messages[0].find("font-size: a font size above " + std::to_string(largest)),
                      std::string::npos)
                << log.messages[0];
        }
    }
}

TEST(StyleSheetCompile, DisplacementsAndTheSourcePropertiesBothStay) {
    RecordingResources resources;
    auto sheet = compiledSheet("A { relative-left: 3; foreground-relative-top: -2px; }", &resources);
    // relative-left feeds the picture displacement and foreground-relative-top the text
    // displacement. Each is an (x, y) pair with the other axis 0.
    const auto& picture = sheet->rules(internName("picture-displacement"));
    const auto& text = sheet->rules(internName("text-displacement"));
    ASSERT_EQ(picture.size(), 1u);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(std::get<StyleParseRecords::tDisplacement>(picture[0].value.value),
              (StyleParseRecords::tDisplacement{3, 0}));
    EXPECT_EQ(std::get<StyleParseRecords::tDisplacement>(text[0].value.value),
              (StyleParseRecords::tDisplacement{0, -2}));
    // The source property also keeps a rule of its own beside the derived one.
    EXPECT_EQ(sheet->rules(internName("relative-left")).size(), 1u);
}

// Style integers that reach geometry are checked: each gives a report and a sane value.
TEST(StyleSheetCompile, IntegersThatReachGeometryAreChecked) {
    RecordingResources resources;
    // small.png is 10 wide and 8 high. fixed: 7 gives side margins of 7 + 7 = 14, which do not
    // fit, so the picture is asked for again with margins that do.
    resources.pictureArt["small.png"] = {10, 8, 0xFF000010};
    ErrorLog log;
    compiledSheet(
        "A { image: url('small.png'); animations: 0; fixed: 7; font-size: 0; }\n"
        "B { dye-mask: url('m.png'); dye-mask-animations: -3; fixed-left: -2; font-size: -4; }\n",
        &resources);
    // The requests come in this order: small.png as written, small.png with fitted margins, then
    // m.png from block B.
    ASSERT_EQ(resources.pictureRequests.size(), 3u);  // small.png twice: once more with fitted margins
    const UIA::PictureProperties& asked = resources.pictureRequests[0].properties;
    // animations: 0 is raised to one frame.
    EXPECT_EQ(asked.frameCount(), 1u);
    const UIA::PictureProperties& fitted = resources.pictureRequests[1].properties;
    EXPECT_LE(fitted.leftMargin() + fitted.rightMargin(), 10);
    EXPECT_LE(fitted.topMargin() + fitted.bottomMargin(), 8);
    // dye-mask-animations: -3 is raised to one frame, and fixed-left: -2 to a margin of 0.
    EXPECT_EQ(resources.pictureRequests[2].properties.frameCount(), 1u);
    EXPECT_EQ(resources.pictureRequests[2].properties.leftMargin(), 0);
    EXPECT_TRUE(resources.fontRequests.empty());  // sizes of 0 and below keep the default size
    // Six reports, one each for animations 0, fixed 7, font-size 0, dye-mask-animations -3,
    // fixed-left -2 and font-size -4.
    EXPECT_EQ(log.messages.size(), 6u);
    for (const std::string& message : log.messages)
        EXPECT_EQ(message.rfind("Stylesheet error: ", 0), 0u) << message;
}

TEST(StyleSheetLoad, AFailedLoadKeepsTheRulesAndClearsTheCache) {
    RecordingResources resources;
    // Good.txt imports More.txt, so the loaded sheet holds rules from both files and records one
    // import.
    resources.sheets["Good.txt"] = "@import url(\"More.txt\");\nButton { v: 1; }\n";
    resources.sheets["More.txt"] = "Label { v: 2; }\n";
    CompiledStyleSheet sheet(&resources);
    ASSERT_TRUE(sheet.load("Good.txt"));
    EXPECT_EQ(sheet.imports().size(), 1u);
    const auto root = makeNode(u"Button");
    Node* label = addNode(*root, u"Label");
    EXPECT_EQ(integerRule(sheet, *root, "v"), 1);
    EXPECT_EQ(integerRule(sheet, *label, "v"), 2);
    EXPECT_EQ(sheet.cachedWidgetCount(), 2u);
    // The log collects the report of the failed load below.
    ErrorLog log;
    EXPECT_FALSE(sheet.load("Missing.txt"));
    // A failed load empties the widget cache but leaves the rules and imports from Good.txt in
    // place, as the next checks show.
    EXPECT_EQ(sheet.cachedWidgetCount(), 0u);
    EXPECT_EQ(integerRule(sheet, *root, "v"), 1);
    EXPECT_EQ(integerRule(sheet, *label, "v"), 2);
    EXPECT_EQ(sheet.imports().size(), 1u);
    // A text load replaces the rules and leaves the imports as they were.
    EXPECT_TRUE(sheet.loadFromString("Label { v: 3; }"));
    // The Button rule from Good.txt is gone, so the root has no v rule.
    EXPECT_EQ(integerRule(sheet, *root, "v"), -1);
    EXPECT_EQ(integerRule(sheet, *label, "v"), 3);
    EXPECT_EQ(sheet.imports().size(), 1u);
}

TEST(StyleSheetCache, RulesForCachesTheStructuralMatch_ForgetWidgetDropsIt) {
    RecordingResources resources;
    auto sheet = compiledSheet("Button { v: 1; }\nButton.x { v: 2; }\nButton[k=a] { v: 3; }\n", &resources);
    const auto root = makeNode(u"Button");
    // rulesFor matches type, class and id but not attributes. With no class set yet, it holds
    // Button and Button[k=a].
    const auto& first = sheet->rulesFor(*root, internName("v"));
    EXPECT_EQ(first.size(), 2u);  // attributes are not looked at
    // A second call returns the same vector object from the cache.
    EXPECT_EQ(&sheet->rulesFor(*root, internName("v")), &first);
    root->setAttribute("k", u"a");
    EXPECT_EQ(integerRule(*sheet, *root, "v"), 3);  // attributes are tested per query
    root->setStyleClass("x");
    // The class x set above is not seen, because the cached list still lacks Button.x, so
    // Button[k=a] still wins.
    EXPECT_EQ(integerRule(*sheet, *root, "v"), 3);  // still the cached structure
    sheet->forgetWidget(root.get());
    // forgetWidget drops the cache entry, so the list is rebuilt with all three rules.
    EXPECT_EQ(sheet->rulesFor(*root, internName("v")).size(), 3u);
    // Now Button.x outranks Button[k=a].
    EXPECT_EQ(integerRule(*sheet, *root, "v"), 2);
}

// A copy's cache would point into the other sheet's rules: it starts empty.
TEST(StyleSheetCache, ACopyStartsWithAnEmptyCache) {
    RecordingResources resources;
    // The temporary sheet from compiledSheet dies at the end of this statement, leaving only the
    // heap copy.
    auto original = std::make_unique<CompiledStyleSheet>(*compiledSheet("Button { v: 1; }", &resources));
    const auto root = makeNode(u"Button");
    EXPECT_EQ(integerRule(*original, *root, "v"), 1);
    CompiledStyleSheet copy(*original);
    EXPECT_EQ(copy.cachedWidgetCount(), 0u);
    // Destroying original before the copy is queried shows that the copy holds rules of its own.
    original.reset();
    EXPECT_EQ(integerRule(copy, *root, "v"), 1);
    EXPECT_EQ(copy.owner(), &resources);
}

TEST(StyleSheetCache, FindRuleFollowsTheStates) {
    RecordingResources resources;
    auto sheet =
        compiledSheet("Button { v: 1; }\nButton:selected { v: 2; }\nButton:!enabled { v: 3; }\n", &resources);
    const auto root = makeNode(u"Panel");
    Node* button = addNode(*root, u"Button");
    // States are tested at query time rather than kept in the cache, so the same button gets a
    // different rule after each change.
    EXPECT_EQ(integerRule(*sheet, *button, "v"), 1);
    button->setSelected(true);
    EXPECT_EQ(integerRule(*sheet, *button, "v"), 2);
    button->setSelected(false);
    // Selected is cleared first, so only the :!enabled rule matches this time.
    button->setEnabled(false);
    EXPECT_EQ(integerRule(*sheet, *button, "v"), 3);
}

}  // namespace
}  // namespace HV::GWD::test
