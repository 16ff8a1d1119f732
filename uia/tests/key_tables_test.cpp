// The key tables against xkbcommon's US and German keymaps: every key of the main block reports
// the upper-case character the layout gives it, every position code is the character of the same
// place on a US keyboard, and the keypad's positions are its digits and operators.
#include "started_layer_fixture.h"

#include <uia/key_tables.h>

#include <win32/internal/null_display.h>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace {

using namespace HV::UIA;
namespace nulldisplay = hv::win32::nulldisplay;

// One layout's keymap as X sees it; evdev numbers a key as its PC scan code plus 8.
class Keymap {
public:
    explicit Keymap(const char* layout)
        : context_(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref) {
        xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        if (context_)
            keymap_.reset(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    bool loaded() const { return keymap_ != nullptr; }
    // The keysym of a key with the given modifiers held or locked.
    xkb_keysym_t sym(xkb_keycode_t keycode, const char* depressed = nullptr,
                     const char* locked = nullptr) const {
        std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_.get()),
                                                                     xkb_state_unref);
        auto mask = [&](const char* name) -> xkb_mod_mask_t {
            return name ? 1u << xkb_keymap_mod_get_index(keymap_.get(), name) : 0;
        };
        xkb_state_update_mask(state.get(), mask(depressed), 0, mask(locked), 0, 0, 0);
        return xkb_state_key_get_one_sym(state.get(), keycode);
    }
    // The character's upper-case form; one without a single-character form (ß) stays as it is.
    static int upperCharacter(xkb_keysym_t sym) {
        const std::uint32_t upper = xkb_keysym_to_utf32(xkb_keysym_to_upper(sym));
        return static_cast<int>(upper ? upper : xkb_keysym_to_utf32(sym));
    }
    static bool isDead(xkb_keysym_t sym) { return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek; }

private:
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context_;
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap_{nullptr, xkb_keymap_unref};
};

constexpr UINT kMainBlockScans[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 17, 18, 19,
                                    20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 33, 34, 35, 36, 37,
                                    38, 39, 40, 41, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 57};

class KeyTables : public HV::UIA::test::StartedUiLayer {
protected:
    void TearDown() override {
        nulldisplay::setKeyboardLayout("us");
        refreshKeyTables();
        StartedUiLayer::TearDown();
    }
    // Each key of the main block reports what the keymap gives it (dead keys aside).
    static void expectMainBlockMatches(const Keymap& keymap, const char* layout) {
        for (UINT scan : kMainBlockScans) {
            const UINT virtualKey = MapVirtualKeyW(scan, MAPVK_VSC_TO_VK);
            const xkb_keysym_t sym = keymap.sym(scan + 8);
            if (Keymap::isDead(sym)) continue;
            EXPECT_EQ(keyCodeFor(virtualKey, scan, false), Keymap::upperCharacter(sym))
                << layout << " scan " << scan << " virtual key " << virtualKey;
        }
    }
};

TEST_F(KeyTables, MainBlockAndPositionsAgreeWithTheUsKeymap) {
    Keymap us("us");
    ASSERT_TRUE(us.loaded());
    expectMainBlockMatches(us, "us");
    for (UINT scan : kMainBlockScans) {
        // The plain character, or the shifted one where the table names the key by it ('"', '~').
        const int plain = Keymap::upperCharacter(us.sym(scan + 8));
        const int shifted = Keymap::upperCharacter(us.sym(scan + 8, XKB_MOD_NAME_SHIFT));
        const int position = positionCodeFor(static_cast<int>(scan));
        EXPECT_TRUE(position == plain || position == shifted) << "scan " << scan << " position " << position;
    }
    // The keypad with Num Lock on: digits and operators, with the keypad bit.
    for (UINT scan = 0x47; scan <= 0x52; ++scan) {
        const int character = Keymap::upperCharacter(us.sym(scan + 8, nullptr, XKB_MOD_NAME_NUM));
        EXPECT_EQ(positionCodeFor(static_cast<int>(scan) + 128), Modifier::kKeypad | character)
            << "scan " << scan;
    }
    EXPECT_EQ(positionCodeFor(0x37 + 128), Modifier::kKeypad | Keymap::upperCharacter(us.sym(0x37 + 8)));
    EXPECT_EQ(positionCodeFor(0x35 + 128),
              Modifier::kKeypad | Keymap::upperCharacter(us.sym(98 + 8)));  // keypad '/'
    // Named keys and the edges of the table.
    EXPECT_EQ(positionCodeFor(1), Key::kEsc);
    EXPECT_EQ(positionCodeFor(28), Key::kEnter);
    EXPECT_EQ(positionCodeFor(28 + 128), -1);
    EXPECT_EQ(positionCodeFor(59), Key::kF1);
    EXPECT_EQ(positionCodeFor(88), Key::kF1 + 11);
    EXPECT_EQ(positionCodeFor(0x53 + 128), Modifier::kKeypad | ',');
    EXPECT_EQ(positionCodeFor(-1), -1);
    EXPECT_EQ(positionCodeFor(384), -1);
}

TEST_F(KeyTables, GermanLayoutAfterRefreshWithItsDeadKeysLeftBehind) {
    Keymap de("de");
    ASSERT_TRUE(de.loaded());
    EXPECT_EQ(keyCodeFor(VK_OEM_3, 0x29, false), '`') << "the first key reads the US layout";
    ASSERT_TRUE(nulldisplay::setKeyboardLayout("de"));
    EXPECT_EQ(keyCodeFor(MapVirtualKeyW(0x27, MAPVK_VSC_TO_VK), 0x27, false), '`') << "not refreshed yet";
    refreshKeyTables();
    expectMainBlockMatches(de, "de");
    EXPECT_EQ(keyCodeFor(VK_OEM_3, 0x27, false), u'Ö');
    EXPECT_EQ(positionCodeFor(0x27), ';');
    EXPECT_EQ(keyCodeFor(VK_OEM_5, 0x29, false), '^') << "a dead key reports its accent";
    // The refresh met dead keys; none of them may still wait to combine with the next key.
    const BYTE noKeys[256] = {};
    WCHAR out[4] = {};
    EXPECT_EQ(ToUnicode('A', 0x1E, noKeys, out, 4, 0), 1);
    EXPECT_EQ(out[0], u'a');
    // The fixed keys keep their codes in every layout.
    EXPECT_EQ(keyCodeFor(VK_NUMPAD7, 0x47, false), Modifier::kKeypad | '7');
    EXPECT_EQ(keyCodeFor(VK_DECIMAL, 0x53, false), Modifier::kKeypad | ',');
    EXPECT_EQ(keyCodeFor(VK_F12, 0x58, false), Key::kF1 + 11);
    EXPECT_EQ(keyCodeFor(VK_SHIFT, 0x2A, false), 0);
}

}  // namespace
