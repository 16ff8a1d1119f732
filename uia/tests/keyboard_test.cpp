// Keys typed into a window on the null display become key events: codes and position codes of
// named, keypad and character keys, the modifier events, system keys, typed and dead characters,
// a layout switch, what goes on to the application, and the filter that swallows messages.
#include "started_layer_fixture.h"
#include "test_window.h"

#include <uia/events.h>
#include <uia/key_tables.h>

#include <win32/internal/null_display.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace HV::UIA;
namespace nulldisplay = hv::win32::nulldisplay;

// One key event as a window or the application saw it; text for 1102 and 1104.
struct Seen {
    std::uint32_t code = 0;
    int key = 0;
    int position = 0;
    bool firstPress = false;
    std::u16string text;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    out << "{" << s.code << std::hex << " key 0x" << s.key << std::dec << " pos " << s.position << " first "
        << s.firstPress << " text";
    for (char16_t c : s.text) out << " U+" << std::hex << static_cast<int>(c) << std::dec;
    return out << "}";
}

Seen seenOf(std::uint32_t code, void* data) {
    Seen s{code, 0, 0, false, {}};
    if (code == Event::kCharacter || code == Event::kDeadKey) {
        s.text = static_cast<const char16_t*>(data);
    } else {
        const auto* key = static_cast<const KeyEventData*>(data);
        s.key = key->key;
        s.position = key->positionCode;
        s.firstPress = code == Event::kKeyDown && key->firstPress;
    }
    return s;
}

bool isKeyEvent(std::uint32_t code) {
    return code >= Event::kKeyDown && code <= Event::kDeadKey;
}

Seen down(int key, int position, bool first = true) {
    return Seen{Event::kKeyDown, key, position, first, {}};
}
Seen up(int key, int position) {
    return Seen{Event::kKeyUp, key, position, false, {}};
}
Seen modifiers(int mask) {
    return Seen{Event::kModifiersChanged, mask, 0, false, {}};
}
Seen typed(std::u16string text) {
    return Seen{Event::kCharacter, 0, 0, false, std::move(text)};
}
Seen dead(std::u16string text) {
    return Seen{Event::kDeadKey, 0, 0, false, std::move(text)};
}

// A window that records its key events (and may handle them or filter their messages), inside an
// application that records those the window left.
class KeyWindow : public HV::UIA::test::TestWindow {
public:
    bool filterAll = false;
    bool filterMessage(UINT, WPARAM, LPARAM) override { return filterAll; }
};

class Keyboard : public HV::UIA::test::StartedUiLayer {
protected:
    void SetUp() override {
        StartedUiLayer::SetUp();
        app->onEvent = [this](std::uint32_t code, void* data, std::uintptr_t) {
            if (isKeyEvent(code)) atApplication.push_back(seenOf(code, data));
            return false;
        };
        window.onEvent = [this](std::uint32_t code, void* data) {
            if (!isKeyEvent(code)) return false;
            atWindow.push_back(seenOf(code, data));
            return windowHandles;
        };
        window.create(HV::UIA::test::descriptor(WindowDescriptor::kSizeGiven, {0, 0, 300, 200}));
        ASSERT_NE(window.getWindowHandle(), nullptr);
        window.setVisible(true);
        window.setFocus();
        HV::UIA::test::pumpMessages();
    }
    void TearDown() override {
        nulldisplay::setKeyboardLayout("us");
        HV::UIA::test::pumpMessages();
        refreshKeyTables();
        window.destroy();
        StartedUiLayer::TearDown();
    }
    static void tap(UINT scan, bool extended = false) {
        nulldisplay::pressScanCode(scan, extended);
        nulldisplay::releaseScanCode(scan, extended);
    }
    // What the window saw since the last call.
    std::vector<Seen> taken() {
        HV::UIA::test::pumpMessages();
        return std::exchange(atWindow, {});
    }

    KeyWindow window;
    bool windowHandles = true;
    std::vector<Seen> atWindow, atApplication;
};

constexpr int kKeypad = Modifier::kKeypad;

TEST_F(Keyboard, KeysReportTheirCodesAndPlaces) {
    struct Case {
        const char* what;
        UINT scan;
        bool extended;
        int key;
        int position;
    } const cases[] = {
        {"A", 0x1E, false, 'A', 'A'},
        {"Enter", 0x1C, false, Key::kEnter, Key::kEnter},
        {"keypad Enter", 0x1C, true, kKeypad | Key::kEnter, -1},
        {"keypad 7 with Num Lock off", 0x47, false, kKeypad | Key::kHome, kKeypad | '7'},
        {"Home of the navigation block", 0x47, true, Key::kHome, Key::kHome},
        {"keypad . with Num Lock off", 0x53, false, kKeypad | Key::kDel, kKeypad | ','},
        {"keypad /", 0x35, true, kKeypad | '/', kKeypad | '/'},
        {"keypad -", 0x4A, false, kKeypad | '-', kKeypad | '-'},
        {"F1", 0x3B, false, Key::kF1, Key::kF1},
        {"F12", 0x58, false, Key::kF1 + 11, Key::kF1 + 11},
        {"Space", 0x39, false, ' ', ' '},
        {"apostrophe", 0x28, false, '\'', '"'},
    };
    for (const Case& c : cases) {
        tap(c.scan, c.extended);
        const std::vector<Seen> got = taken();
        ASSERT_GE(got.size(), 2u) << c.what;
        EXPECT_EQ(got.front(), down(c.key, c.position)) << c.what;
        EXPECT_EQ(got.back(), up(c.key, c.position)) << c.what;
    }
    // With Num Lock on the keypad gives its digits, with the same places.
    tap(0x45);
    tap(0x47);
    std::vector<Seen> got = taken();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], down(Key::kNumLock, -1));
    EXPECT_EQ(got[2], down(kKeypad | '7', kKeypad | '7'));
    EXPECT_EQ(got[3], typed(u"7"));
    // Caps Lock has neither a code nor a place: no key event at all.
    tap(0x3A);
    EXPECT_EQ(taken(), std::vector<Seen>{});
}

TEST_F(Keyboard, ModifiersRepeatsAndTypedCharacters) {
    nulldisplay::pressScanCode(0x2A);  // Shift
    nulldisplay::pressScanCode(0x1E);
    nulldisplay::pressScanCode(0x1E);  // held: a repeat
    nulldisplay::releaseScanCode(0x1E);
    nulldisplay::releaseScanCode(0x2A);
    const int shift = Modifier::kShift;
    EXPECT_EQ(taken(), (std::vector<Seen>{modifiers(shift), down(shift, -1), down(shift | 'A', 'A'),
                                          typed(u"A"), down(shift | 'A', 'A', false), typed(u"A"),
                                          up(shift | 'A', 'A'), modifiers(0)}))
        << "Shift's release has neither a code nor a place left: no 1101";

    // Alt combinations and F10 come as system keys and are keys of the program; Alt alone is not.
    nulldisplay::pressKey(VK_LMENU);
    tap(0x1E);
    nulldisplay::releaseKey(VK_LMENU);
    tap(0x44);  // F10
    const int alt = Modifier::kAlt;
    EXPECT_EQ(taken(),
              (std::vector<Seen>{modifiers(alt), down(alt | 'A', 'A'), up(alt | 'A', 'A'), modifiers(0),
                                 down(Key::kF1 + 9, Key::kF1 + 9), up(Key::kF1 + 9, Key::kF1 + 9)}));

    // Ctrl and a Windows key: the Windows bit comes only beside another modifier.
    nulldisplay::pressKey(VK_LCONTROL);
    nulldisplay::pressKey(VK_LWIN);
    nulldisplay::releaseKey(VK_LWIN);
    nulldisplay::releaseKey(VK_LCONTROL);
    const int ctrl = Modifier::kCtrl, win = Modifier::kWindows;
    std::vector<Seen> got = taken();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], modifiers(ctrl));
    EXPECT_EQ(got[2], modifiers(ctrl | win));
    EXPECT_EQ(got[3], down(ctrl | win, -1));
    EXPECT_EQ(got[4], up(ctrl, -1));
    EXPECT_EQ(got[5], modifiers(ctrl));
    EXPECT_EQ(got[6], modifiers(0));
    EXPECT_EQ(atApplication, std::vector<Seen>{}) << "handled by the window";
}

TEST_F(Keyboard, UnhandledKeysGoOnToTheApplication) {
    windowHandles = false;
    tap(0x1E);
    const std::vector<Seen> expected{down('A', 'A'), typed(u"a"), up('A', 'A')};
    EXPECT_EQ(taken(), expected);
    EXPECT_EQ(atApplication, expected);
}

TEST_F(Keyboard, FilteredMessagesMakeNoEvents) {
    window.filterAll = true;
    nulldisplay::pressKey(VK_LSHIFT);
    tap(0x1E);
    nulldisplay::releaseKey(VK_LSHIFT);
    EXPECT_EQ(taken(), std::vector<Seen>{});
    window.filterAll = false;
    tap(0x1E);
    EXPECT_EQ(taken(), (std::vector<Seen>{down('A', 'A'), typed(u"a"), up('A', 'A')}));
}

TEST_F(Keyboard, GermanLayoutWithADeadKey) {
    ASSERT_TRUE(nulldisplay::setKeyboardLayout("de"));  // the window hears of it and the tables follow
    tap(0x27);                                          // right of L
    tap(0x15);                                          // right of T
    EXPECT_EQ(taken(), (std::vector<Seen>{down(u'Ö', ';'), typed(u"ö"), up(u'Ö', ';'), down('Z', 'Y'),
                                          typed(u"z"), up('Z', 'Y')}));
    tap(0x29);  // dead circumflex: no character of its own
    tap(0x1E);
    EXPECT_EQ(taken(), (std::vector<Seen>{down('^', '~'), dead(u"^"), up('^', '~'), down('A', 'A'),
                                          typed(u"â"), up('A', 'A')}));
}

}  // namespace
