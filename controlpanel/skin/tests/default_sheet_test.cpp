// The default style sheet as a file: plain ASCII with CR LF line ends, parsed without a single
// error report, its constants, its sections in order, and its selectors exactly the panel's list.
#include "skin_test_support.h"
#include "style_test_support.h"

#include <algorithm>
#include <map>
#include <set>

namespace HV::Skin::test {
namespace {

using GWD::test::ErrorLog;

// Every selector the panel's widgets, the firmware overlay and the layout tool are styled by.
const char* const kPanelSelectors[] = {
    // root panel, header, navigation and tooltip
    "ControlPanel#RootPanel",
    "Bar#ControlPanel",
    "Bar#HeaderPanel",
    "Bar#MainPanel",
    "Bar#barTitleBackground",
    "Bar#ButtonPanel",
    "Bar#TabPanel",
    "Label#labelTitle",
    "Button#btnAbout",
    "Button.ButtonPanelButton",
    "Button.ButtonPanelButton[isTopButton=true]:selected",
    "Button.ButtonPanelButton:selected",
    "Button.ButtonPanelButton:over",
    "Button.ButtonPanelButton[isTopButton=true]:selected:over",
    "Button.ButtonPanelButton:selected:over",
    "Button.ButtonPanelButton:!enabled",
    "Label.ToolTip",
    // about panel
    "Button#AboutPanel",
    "Button#AboutPanel Bar#AboutBar",
    "Button#AboutPanel[isSmall=false] Bar#AboutBar",
    "Button#AboutPanel[isSmall=true] Bar#AboutBar",
    "Button#AboutPanel[isSmall=false] Label#AboutCopyright",
    "Button#AboutPanel[isSmall=true] Label#AboutCopyright",
    "Button#AboutPanel Bar#AboutLabelBar",
    "Button#AboutPanel Bar#AboutLabelBar Label.VersionLabel",
    // tabs and groups
    "AudioSettingsTab",
    "AudioSettingsTab Bar#barSettings1",
    "AudioSettingsTab Bar#barSettings2",
    "ChannelSetupTab",
    "DiagnosticsTab",
    "Bar#barChannels",
    "Bar#barDiagnostics1",
    "Bar#barDiagnostics2",
    "Bar.ControlPanel",
    "ChannelSetupPanel.ControlPanel",
    "AudioSettingsTab Bar.ControlPanel",
    "DiagnosticsTab Bar.ControlPanel",
    "DiagnosticsTab Bar.ControlPanel[isBlankedOut=true]",
    "AudioSettingsTab Bar#barSettings1 Bar.ControlPanel",
    "AudioSettingsTab Bar#barSettings2 Bar.ControlPanel",
    "DiagnosticsTab Bar#barDiagnostics1 Bar.ControlPanel",
    "DiagnosticsTab Bar#barDiagnostics2 Bar.ControlPanel",
    // rows
    "Bar#barProcessingRow1",
    "Bar#barProcessingRow2",
    "Bar#barProcessingRow3",
    "Bar#barDeviceMonitorRow2",
    "Bar#barRowInputRouting",
    "Bar#barRowConnection",
    "Bar#barRowPhono",
    "Bar#barRowLine",
    "Bar#barErrorDetectionRow1",
    "Bar#barErrorDetectionRow2",
    "Bar#barErrorDetectionRow3",
    "Bar#barConnectionMonitorRow1",
    "Bar#barConnectionMonitorRow2",
    "Bar#barConnectionMonitorRow3",
    "Bar#barSystemPerformanceRow1",
    "Bar#barSystemPerformanceRow2",
    "Bar#barInformationRow1",
    "Bar#barInformationRow2",
    "Bar#barInformationRow3",
    "Bar#barInformationRow4",
    "Bar#barSyncRow1",
    "Bar#barSyncRow2",
    "Bar#barMonitoringRow1",
    "Bar#barMonitoringRow2",
    "Bar#barSystemPerformanceRow3",
    "Bar#barSystemPerformanceRow3L",
    "Bar#barSystemPerformanceRow3R",
    // headlines, labels and values
    "Label.ControlPanelHeadline",
    "ChannelSetupPanel Label.ControlPanelHeadline",
    "Label.ControlPanelLabel",
    "Label.ControlPanelLabel:!enabled",
    "Label.ControlPanelReadOnlyValue",
    "Label.ControlPanelReadOnlyValue:!enabled",
    // buttons, dropdowns and their menus, switches
    "Button.ControlPanelButton",
    "Button.ControlPanelButton:selected",
    "Button.ControlPanelButton:down",
    "Button.ControlPanelButton:over",
    "Button.ControlPanelButton:!enabled",
    "ButtonMenu.ControlPanelDropdown",
    "ButtonMenu.ControlPanelDropdown:down",
    "ButtonMenu.ControlPanelDropdown:over",
    "ButtonMenu.ControlPanelDropdown:!enabled",
    "PopupMenu.ControlPanelDropdown",
    "PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets",
    "PopupMenu.ControlPanelDropdown Vector<Button> Bar#widgets Button[isSeparator=false]",
    "PopupMenu.ControlPanelDropdown Vector<Button> Bar#widgets Button[isSeparator=false]:!enabled",
    "PopupMenu.ControlPanelDropdown "
    "Vector<Button>::Bar#widgets::Button[isSeparator=false][isSubMenu=false]:over",
    "PopupMenu.ControlPanelDropdown "
    "Vector<Button>::Bar#widgets::Button[isSeparator=false][isSubMenu=false]:focus",
    "Switcher.ControlPanelCheckbox",
    "Switcher.ControlPanelCheckbox:down",
    "Switcher.ControlPanelCheckbox:over",
    "Switcher.ControlPanelCheckbox[isLocked=false]:!enabled",
    "Switcher.ControlPanelCheckbox[isLocked=true]:!enabled",
    "Switcher.ControlPanelSwitch",
    "Switcher.ControlPanelSwitch:down",
    "Switcher.ControlPanelSwitch:over",
    "Switcher.ControlPanelSwitch[isLocked=false]:!enabled",
    "Switcher.ControlPanelSwitch[isLocked=true]:!enabled",
    // channel setup
    "ChannelSetupPanel#barChannelSettingsA Label#labelChannelSetupTitle",
    "ChannelSetupPanel#barChannelSettingsB Label#labelChannelSetupTitle",
    "ChannelSetupPanel#barChannelSettingsC Label#labelChannelSetupTitle",
    "ChannelSetupPanel#barChannelSettingsD Label#labelChannelSetupTitle",
    "Bar#barChannels ChannelSetupPanel.ControlPanel",
    "Bar#barChannels ChannelSetupPanel.ControlPanel[ height=H0 ]",
    "Bar#barChannels ChannelSetupPanel.ControlPanel[ height=H1 ]",
    "ChannelSetupTab Bar#barButtons",
    "Button.btnChannelSetup",
    "Button.btnChannelSetup#btnDC",
    "Button.btnChannelSetup:selected",
    "Button.btnChannelSetup:down",
    "Button.btnChannelSetup:selected:down",
    "Button.btnChannelSetup:over",
    "Button.btnChannelSetup:selected:over",
    "Button.btnChannelSetup:!enabled",
    "Button.btnChannelSetup:selected:!enabled",
    "Label.DummyPanel",
    // info bar
    "InfoBar#barInfo",
    "InfoBar#barInfo[ background=error ]",
    "InfoBar#barInfo[ background=ok ]",
    "InfoBar#barInfo[ background=info ]",
    "Label#labelInfoIcon",
    "Label#labelInfoIcon[ icon=error ]",
    "Label#labelInfoIcon[ icon=ok ]",
    "Label#labelInfoMessage",
    "Button#btnLock",
    "Button#btnLock:selected",
    "Button#btnLock:down",
    "Button#btnLock:selected:down",
    "Button#btnLock:over",
    "Button#btnLock:selected:over",
    "Button#btnLock:!enabled",
    "Button#btnSaveSettings",
    "Button#btnSaveSettings:selected",
    "Button#btnSaveSettings:down",
    "Button#btnSaveSettings:selected:down",
    "Button#btnSaveSettings:over",
    "Button#btnSaveSettings:selected:over",
    "Button#btnSaveSettings:!enabled",
    "Button#btnDiscardSettings",
    "Button#btnDiscardSettings:selected",
    "Button#btnDiscardSettings:down",
    "Button#btnDiscardSettings:selected:down",
    "Button#btnDiscardSettings:over",
    "Button#btnDiscardSettings:selected:over",
    "Button#btnDiscardSettings:!enabled",
    // latency display
    "Bar#barLatencyDisplay",
    "Bar#barLatencyDisplay:!enabled",
    "Bar#barLatencyDisplay[background=a]",
    "Bar#barLatencyDisplay[background=b]",
    "Bar#barLatencyDisplay[background=c]",
    "Bar#barLatencyDisplay[background=d]",
    "Label.LatencyDisplayLabel",
    "Label#labelLatency1",
    "Label#labelLatency2",
    "Label#labelLatency3",
    // firmware overlay
    "Bar.FWOverlayBgBar",
    "Bar.FWOverlayContentBar",
    "Bar.FWOverlayContentBar Label",
    "Bar.FWOverlayContentBar Button",
    "Bar.FWOverlayContentBar Label.WarningLabel",
    "Bar.FWOverlayContentBar Label.VersionLabel",
    "Bar.FWOverlayContentBar Label[result=failure]",
    "Bar.FWOverlayContentBar Switcher",
    "Bar.FWOverlayContentBar Switcher:down",
    "Bar.FWOverlayContentBar Switcher:over",
    "Bar.FWOverlayContentBar Button:down",
    // layout tool
    "*#DesignWidget *",
    "Label#spacer",
    "Bar#sizer",
    "Button#collapser",
    "Button#collapser[state=empty]",
    "Button#collapser[state=collapsed]",
    "Button#collapser[state=expanded]",
    "Mover#mover",
    "Bar#DesignWidget TextEdit",
    "*#DesignWidget::PopupMenu.Design Bar",
    "*#DesignWidget::PopupMenu.Design Button",
    "Bar#scrollbarenclosingbar",
    "Bar#scrollbarenclosingbar Sizer",
    "tree<Bar>.Design",
    "tree<Bar>.Design::Bar#widgets",
    "tree<Bar>.Design::Bar#widgets Button",
    "tree<Bar>.Design::Bar#widgets Button:over",
    "tree<Bar>.Design::Bar#widgets Button#collapser[state=empty]:over",
    "tree<Bar>.Design::Bar#widgets Button:selected",
    "tree<Bar>.Design::Bar#widgets Button:selected:over",
    "tree<Bar>.Design::Bar#widgets::Bar",
    "Bar#dotted_background",
    "Bar#DesignWidget Bar#top",
    "Bar#DesignWidget Scrollbar",
    "Bar#DesignWidget Scrollbar::Button",
    "Bar#DesignWidget Scrollbar[isHorizontal=false]::Button#inc",
    "Bar#DesignWidget Scrollbar[isHorizontal=false]::Button#dec",
    "Bar#DesignWidget Scrollbar[isHorizontal=true]::Button#inc",
    "Bar#DesignWidget Scrollbar[isHorizontal=true]::Button#dec",
    "Bar#DesignWidget Scrollbar[isHorizontal=false]::Slider",
    "Bar#DesignWidget Scrollbar[isHorizontal=true]::Slider",
    "Bar#DesignWidget Scrollbar[isHorizontal=false]::Slider::Grip",
    "Bar#DesignWidget Scrollbar[isHorizontal=true]::Slider::Grip",
    "Bar#top Button",
    "Bar#top  Button:over",
    "Bar#top  Button:down",
    "Label#logo",
    "Bar Label#SelectionWidget",
    "Bar#DesignWidget Vector::Label#draglabel[between_rows=true]",
    "Button#show-frame",
};

// A parse of the text with every error report collected.
struct Parse {
    // The members are built in declaration order, so errors exists before parser and before the
    // parse this constructor runs, and outlives both. ok holds processBuffer's own result, which
    // the tests check apart from the collected messages.
    explicit Parse(const std::string& text) : parser(nullptr) {
        ok = parser.processBuffer(text, "DefaultStyles.txt");
    }
    ErrorLog errors;
    GWD::StyleParser2 parser;
    bool ok = false;
};

// Four rules are checked here: no UTF-8 byte order mark, a final CR LF, every byte below 0x80, and
// every LF and CR only inside a CR LF pair.
TEST(DefaultSheet, IsPlainAsciiWithCrLfLineEndsAndNoByteOrderMark) {
    const std::string text = defaultSheetText();
    // Stopping here on an empty text also keeps text.size() - 2 below from wrapping around.
    ASSERT_FALSE(text.empty()) << "DefaultStyles.txt is not linked in";
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASSERT rather than EXPECT, so only the first offending byte is reported, with its
        // offset.
        ASSERT_LT(byte, 0x80) << "at byte " << i;
        if (byte == '\n') {
            // The i > 0 test keeps a leading LF from reading before the text. For "a\nb" this
            // fails at byte 1.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
        } else if (byte == '\r') {
            // The bound check makes a CR that is the last byte fail instead of reading past the
            // end.
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
}

// The parse must both succeed and report nothing. Then the set of colour constants must equal the
// map exactly, so a missing name, an added name or a changed value fails.
TEST(DefaultSheet, ParsesWithoutAnErrorAndDefinesItsColours) {
    Parse parse(defaultSheetText());
    EXPECT_TRUE(parse.ok);
    EXPECT_EQ(parse.errors.messages, std::vector<std::string>{});
    const std::map<std::string, std::uint32_t> colours = {
        {"colorBlack", 0xFF000000},          {"colorWhite", 0xFFFFFFFF},
        {"colorBackground", 0xFFF2F2F2},     {"colorButtonFont", 0xE6102331},
        {"colorButtonFontOver", 0xFF46647A}, {"colorButtonFontDisabled", 0xFFB6C3CB},
        {"colorHeadline", 0xE616344A},       {"colorLabel", 0xE60A141A},
        {"colorLabelDisabled", 0x4C0A141A},  {"colorNavi", 0xE60A141A},
        {"colorNaviDisabled", 0x4C0A141A},   {"colorNaviOver", 0xFF676E73},
        {"colorStatus", 0xE61A1A1A},         {"colorMenuSelectionBg", 0xFF638499},
    };
    std::map<std::string, std::uint32_t> defined;
    for (const auto& [name, value] : parse.parser.constants()) {
        // Every constant must carry the colour unit. Only values held as std::uint32_t are copied
        // into defined, so a constant stored in another form drops out and the map comparison
        // below then fails on its name.
        EXPECT_EQ(value.unit, GWD::Property::kColour) << name;
        if (const auto* colour = std::get_if<std::uint32_t>(&value.value)) defined[name] = *colour;
    }
    EXPECT_EQ(defined, colours);
}

TEST(DefaultSheet, SectionsComeInOrder) {
    const std::string text = defaultSheetText();
    const auto firstComment = text.find("/*");
    ASSERT_NE(firstComment, std::string::npos);
    EXPECT_EQ(text.find("Settings Tool Skin"), text.find("Settings Tool Skin", firstComment));
    EXPECT_LT(text.find("Settings Tool Skin"), text.find("*/", firstComment));
    std::size_t at = 0;
    for (const char* heading :
         {"defines", "about screen", "fw overlays", "common properties", "main structure", "AudioSettings",
          "Popup Menu", "ChannelSetup", "Diagnostics", "individual controls", "DESINGWIDGET", "bottom bar",
          "tree view", "Scrollbars", "Buttons"}) {
        // A heading is a comment line of its own: "   name" under a rule line, or "/* name */".
        const std::string framed = std::string("   ") + heading + "\r\n   ---";
        // The second accepted form is the heading alone inside a one-line comment.
        const std::string inline_ = std::string("/* ") + heading + " */";
        // npos is the largest size_t, so a form that is absent never wins the min; found is npos
        // only when neither form occurs after at. The search starts at the previous heading's
        // match plus one, so each heading must begin after the one before it. If "ChannelSetup"
        // appeared only ahead of "Popup Menu", its search would return npos and fail here.
        const std::size_t found = std::min(text.find(framed, at), text.find(inline_, at));
        ASSERT_NE(found, std::string::npos) << heading << " missing or out of order";
        at = found + 1;
    }
}

// Each list entry is parsed on its own inside a dummy block, so it is compared as the parser and
// selectorText render it, not as written. An entry and a sheet selector that differ only in ways
// the rendering removes count as the same.
TEST(DefaultSheet, SelectorsAreExactlyThePanelsList) {
    std::set<std::string> expected;
    for (const char* selector : kPanelSelectors) {
        Parse parse(std::string(selector) + " { a: b; }");
        // An entry the parser objects to stops the test and names the entry, before it can be
        // compared.
        ASSERT_EQ(parse.errors.messages, std::vector<std::string>{}) << selector;
        const auto selectors = selectorsOf(parse.parser);
        // An entry that parses to more than one selector fails here.
        ASSERT_EQ(selectors.size(), 1u) << selector;
        expected.insert(selectorText(selectors[0]));
    }
    Parse sheet(defaultSheetText());
    std::set<std::string> found;
    // Counts how many blocks each rendered selector heads across the whole sheet. The check at the
    // end uses these counts.
    std::map<std::string, int> blocks;
    for (const auto& selector : selectorsOf(sheet.parser)) {
        found.insert(selectorText(selector));
        ++blocks[selectorText(selector)];
    }
    std::vector<std::string> missing, extra;
    // Both ranges come from std::set and so are sorted, as set_difference needs. missing collects
    // listed selectors the sheet lacks. extra collects sheet selectors the list lacks.
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                        std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    // Compared as vectors so that a failure prints the offending selectors by name.
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(extra, std::vector<std::string>{});
    // Two selectors have a second block of their own; no other is written twice.
    std::map<std::string, int> repeated;
    // Keeps only the selectors that head more than one block.
    for (const auto& [text, count] : blocks)
        if (count > 1) repeated[text] = count;
    // The exact map fails both when a third selector gains a second block and when either of these
    // two changes its count.
    EXPECT_EQ(repeated, (std::map<std::string, int>{{"Bar#barRowInputRouting", 2},
                                                    {"Bar.FWOverlayContentBar Button", 2}}));
}

// Four rules are checked for each style. Any font-name must be "raldo.ttf". A rule with a
// font-size counts as a text rule. A text rule with font-resid must use resource 1 at size 12. A
// text rule without font-resid must name a font and stay between 9 and 13 pixels.
TEST(DefaultSheet, EveryTextRuleNamesTheSemiboldFaceAt9To13_TheLayoutToolsTheRegularOne) {
    Parse sheet(defaultSheetText());
    int textRules = 0;
    for (const auto& style : sheet.parser.styles()) {
        std::map<std::string, const GWD::StyleParseRecords::tProperty*> properties;
        // emplace keeps the first property of each name, so a rule that repeats a property is
        // checked by its first occurrence.
        for (const auto& property : style.properties) properties.emplace(*property.name, &property);
        const auto size = properties.find("font-size");
        const auto name = properties.find("font-name");
        const auto resource = properties.find("font-resid");
        if (name != properties.end()) {
            // std::get throws if the value is held as another type, and the test then fails with
            // that exception.
            EXPECT_EQ(std::get<std::string>(name->second->value), "raldo.ttf") << "line " << style.startLine;
        }
        // A rule without font-size has had its font-name checked and is not counted further.
        if (size == properties.end()) continue;
        ++textRules;
        const std::int32_t pixels = std::get<std::int32_t>(size->second->value);
        if (resource != properties.end()) {
            // A rule with font-resid 1 and font-size 12 passes. The same rule at font-size 11
            // fails, although 11 would pass in the other branch.
            EXPECT_EQ(std::get<std::int32_t>(resource->second->value), 1) << "line " << style.startLine;
            EXPECT_EQ(pixels, 12) << "line " << style.startLine;
        } else {
            EXPECT_NE(name, properties.end()) << "line " << style.startLine;
            EXPECT_TRUE(pixels >= 9 && pixels <= 13) << "line " << style.startLine;
        }
    }
    // The count keeps the test from passing when few or no rules carry a font-size; at least 16
    // text rules are required.
    EXPECT_GT(textRules, 15);
}

// Selectors may test icon for other values, such as error or ok, but no selector's subject may
// test icon=info. "Label#labelInfoIcon[ icon=info ]" would fail here.
TEST(DefaultSheet, NoRuleTestsTheInfoIcon) {
    Parse sheet(defaultSheetText());
    for (const auto& selector : selectorsOf(sheet.parser)) {
        const auto tests = selector.subject.attributeTests.find("icon");
        if (tests == selector.subject.attributeTests.end()) continue;
        // Each entry of the subject's "icon" tests is checked, so a selector that tests icon more
        // than once has all its values checked.
        for (const auto& [rule, value] : tests->second) EXPECT_NE(value, u"info") << selectorText(selector);
    }
}

}  // namespace
}  // namespace HV::Skin::test
