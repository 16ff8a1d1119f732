// Keyboard layouts as Windows has them: German keys by their place, dead keys, AltGr, the keypad
// with Num Lock off, system keys with Alt, and the bits of the key messages.
#include <hvtest/python_reference.h>

#include "window_test_support.h"

namespace {

using hv::win32::test::LoggedMessage;
using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

const std::vector<UINT> kKeyMessages = {WM_KEYDOWN,    WM_KEYUP,    WM_CHAR,   WM_DEADCHAR,
                                        WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};

class KeyboardTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window_ = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetFocus(window_);
        hv::win32::test::pumpedMessages({});
    }
    // Presses and releases a key by scan code with the modifiers (virtual keys) held around it.
    static void tap(UINT scan, std::initializer_list<UINT> modifiers = {}, bool extended = false) {
        for (UINT m : modifiers) nulldisplay::pressKey(m);
        nulldisplay::pressScanCode(scan, extended);
        nulldisplay::releaseScanCode(scan, extended);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) nulldisplay::releaseKey(*it);
    }
    // (message, wParam) of what the window got, for the kinds asked.
    static std::vector<std::pair<UINT, WPARAM>> seen(const std::vector<UINT>& kinds) {
        std::vector<std::pair<UINT, WPARAM>> out;
        for (auto& e : hv::win32::test::pumpedMessages(kinds)) out.emplace_back(e.message, e.wParam);
        return out;
    }
    static std::u16string typed() {
        std::u16string out;
        for (auto& [message, wParam] : seen({WM_CHAR})) out.push_back(static_cast<char16_t>(wParam));
        return out;
    }
    HWND window_ = nullptr;
};

using Seen = std::vector<std::pair<UINT, WPARAM>>;

TEST_F(KeyboardTest, GermanLayoutPutsUmlautsAndSwapsYAndZ) {
    ASSERT_TRUE(nulldisplay::setKeyboardLayout("de"));
    auto change = hv::win32::test::pumpedMessages({WM_INPUTLANGCHANGE});
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].lParam, 0x04070407);
    EXPECT_EQ(GetKeyboardLayout(0), reinterpret_cast<HKL>(0x04070407));

    tap(0x27);  // the key right of L: ';' on a US keyboard
    tap(0x27, {VK_LSHIFT});
    tap(0x15);  // the key right of T
    EXPECT_EQ(seen({WM_KEYDOWN, WM_CHAR}), (Seen{{WM_KEYDOWN, VK_OEM_3},
                                                 {WM_CHAR, u'ö'},
                                                 {WM_KEYDOWN, VK_SHIFT},
                                                 {WM_KEYDOWN, VK_OEM_3},
                                                 {WM_CHAR, u'Ö'},
                                                 {WM_KEYDOWN, 'Z'},
                                                 {WM_CHAR, u'z'}}));
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_1, MAPVK_VK_TO_VSC), 0x1Au);  // ü
    EXPECT_EQ(MapVirtualKeyW('Y', MAPVK_VK_TO_VSC), 0x2Cu);
    EXPECT_EQ(MapVirtualKeyW(0x2C, MAPVK_VSC_TO_VK), static_cast<UINT>('Y'));
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_5, MAPVK_VK_TO_CHAR), 0x80000000u | '^');  // a dead key

    tap(0x10, {VK_RMENU, VK_LCONTROL});  // AltGr+Q
    EXPECT_EQ(typed(), u"@");

    ASSERT_TRUE(nulldisplay::setKeyboardLayout("us"));
    EXPECT_FALSE(nulldisplay::setKeyboardLayout("xx"));
    hv::win32::test::pumpedMessages({});
    tap(0x27);
    tap(0x10, {VK_LMENU, VK_LCONTROL});  // no AltGr on a US keyboard: nothing typed
    EXPECT_EQ(typed(), u";");
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_1, MAPVK_VK_TO_VSC), 0x27u);
}

TEST_F(KeyboardTest, DeadKeysComposeWithTheNextKey) {
    ASSERT_TRUE(nulldisplay::setKeyboardLayout("de"));
    hv::win32::test::pumpedMessages({});
    tap(0x29);  // dead circumflex
    tap(0x1E);  // a
    EXPECT_EQ(seen({WM_DEADCHAR, WM_CHAR}), (Seen{{WM_DEADCHAR, u'^'}, {WM_CHAR, u'â'}}));

    struct Case {
        UINT deadScan;
        std::initializer_list<UINT> deadModifiers;
        UINT scan;
        std::initializer_list<UINT> modifiers;
        std::u16string expected;
    } const cases[] = {
        {0x29, {}, 0x39, {}, u"^"},           // then space: the accent alone
        {0x29, {}, 0x2D, {}, u"^x"},          // no x with a circumflex: both
        {0x0D, {}, 0x12, {VK_LSHIFT}, u"É"},  // dead acute, E
        {0x0D, {VK_LSHIFT}, 0x16, {}, u"ù"},  // dead grave, u
        {0x29, {}, 0x2A, {}, u""},            // a modifier alone leaves the dead key waiting
    };
    for (const Case& c : cases) {
        tap(c.deadScan, c.deadModifiers);
        tap(c.scan, c.modifiers);
        EXPECT_EQ(typed(), c.expected) << std::hex << c.deadScan << " " << c.scan;
    }
    tap(0x1E);  // the circumflex still waiting from the last case
    EXPECT_EQ(typed(), u"â");

    // ToUnicode told not to change the state leaves the dead key for the next call.
    BYTE keys[256] = {};
    WCHAR out[4];
    EXPECT_EQ(ToUnicode(VK_OEM_5, 0x29, keys, out, 4, 0x4), -1);
    EXPECT_EQ(ToUnicode('A', 0x1E, keys, out, 4, 0), 1);
    EXPECT_EQ(out[0], u'a');
}

TEST(Keyboard, ComposedLettersAgreeWithUnicodeComposition) {
    ASSERT_TRUE(nulldisplay::setKeyboardLayout("de"));
    // The letters each dead key of the German layout combines with.
    struct Dead {
        UINT vk, scan;
        bool shift;
        char16_t combining;
        std::u16string letters;
    } const deads[] = {{VK_OEM_5, 0x29, false, 0x0302, u"aeiouAEIOU"},
                       {VK_OEM_6, 0x0D, false, 0x0301, u"aeiouyAEIOUY"},
                       {VK_OEM_6, 0x0D, true, 0x0300, u"aeiouAEIOU"}};
    std::vector<std::string> inputs;
    std::vector<std::u16string> ours;
    for (const Dead& d : deads) {
        for (char16_t letter : d.letters) {
            BYTE keys[256] = {};
            if (d.shift) keys[VK_SHIFT] = 0x80;
            WCHAR out[4];
            ASSERT_EQ(ToUnicode(d.vk, d.scan, keys, out, 4, 0), -1);
            keys[VK_SHIFT] = letter < u'a' ? 0x80 : 0;
            const UINT vk = letter < u'a' ? letter : letter - u'a' + u'A';
            int n = ToUnicode(vk, MapVirtualKeyW(vk, MAPVK_VK_TO_VSC), keys, out, 4, 0);
            ours.emplace_back(out, n > 0 ? n : 0);
            inputs.push_back(hv::test::jsonString16(std::u16string{letter, d.combining}));
        }
    }
    auto reference = hv::test::pythonMap("__import__('unicodedata').normalize('NFC', x)", inputs);
    ASSERT_EQ(reference.size(), inputs.size()) << "python3 did not answer";
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(ours[i], hv::test::jsonStrings(reference[i]).at(0)) << inputs[i];
    }
    nulldisplay::setKeyboardLayout("us");
}

TEST_F(KeyboardTest, KeypadGivesNavigationKeysWithNumLockOff) {
    tap(0x47);
    auto got = hv::win32::test::pumpedMessages({WM_KEYDOWN, WM_CHAR});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(VK_HOME));
    EXPECT_FALSE(got[0].lParam & (1 << 24)) << "the keypad's Home is no extended key";
    tap(0x47, {}, true);  // the Home key of the navigation block
    got = hv::win32::test::pumpedMessages({WM_KEYDOWN});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].lParam & (1 << 24));

    nulldisplay::pressKey(VK_NUMLOCK);
    nulldisplay::releaseKey(VK_NUMLOCK);
    tap(0x47);
    tap(0x53);
    EXPECT_EQ(seen({WM_KEYDOWN, WM_CHAR}), (Seen{{WM_KEYDOWN, VK_NUMLOCK},
                                                 {WM_KEYDOWN, VK_NUMPAD7},
                                                 {WM_CHAR, u'7'},
                                                 {WM_KEYDOWN, VK_DECIMAL},
                                                 {WM_CHAR, u'.'}}));
    EXPECT_TRUE(GetKeyState(VK_NUMLOCK) & 1);
}

TEST_F(KeyboardTest, AltCombinationsAndF10AreSystemKeys) {
    tap(0x1E, {VK_LMENU});  // Alt+A
    tap(0x44);              // F10
    EXPECT_EQ(seen(kKeyMessages), (Seen{{WM_SYSKEYDOWN, VK_MENU},
                                        {WM_SYSKEYDOWN, 'A'},
                                        {WM_SYSCHAR, u'a'},
                                        {WM_SYSKEYUP, 'A'},
                                        {WM_KEYUP, VK_MENU},
                                        {WM_SYSKEYDOWN, VK_F10},
                                        {WM_SYSKEYUP, VK_F10}}));
}

TEST_F(KeyboardTest, KeyMessageBitsTellScanCodeRepeatAndRelease) {
    nulldisplay::pressKey(VK_LMENU);
    nulldisplay::pressScanCode(0x1E);
    nulldisplay::pressScanCode(0x1E);  // held: a repeat
    nulldisplay::releaseScanCode(0x1E);
    nulldisplay::releaseKey(VK_LMENU);
    nulldisplay::pressScanCode(0x1D, true);  // right Ctrl
    auto got = hv::win32::test::pumpedMessages({WM_SYSKEYDOWN, WM_SYSKEYUP, WM_KEYDOWN});
    ASSERT_EQ(got.size(), 5u);
    const LPARAM scanA = 0x1E << 16, context = 1 << 29, previous = 1 << 30, transition = 1u << 31;
    EXPECT_EQ(got[1].lParam, 1 | scanA | context);
    EXPECT_EQ(got[2].lParam, 1 | scanA | context | previous);
    EXPECT_EQ(got[3].lParam, 1 | scanA | context | previous | transition);
    EXPECT_EQ(got[4].wParam, static_cast<WPARAM>(VK_CONTROL));
    EXPECT_EQ(got[4].lParam, 1 | (0x1D << 16) | (1 << 24));
    nulldisplay::releaseScanCode(0x1D, true);
}

}  // namespace
