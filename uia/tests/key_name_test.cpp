// The shortcut text beside a menu item: modifier names in a fixed order, then the key's name or
// the key's own character.
#include <uia/events.h>
#include <uia/key_name.h>

#include <gtest/gtest.h>

namespace {

using namespace HV::UIA;

TEST(KeyName, ModifiersThenTheKey) {
    struct Case {
        int code;
        bool named;
        std::u16string text;
    };
    const Case cases[] = {
        {Modifier::kCtrl | Modifier::kShift | 'S', true, u"Ctrl+Shift+S"},
        {Modifier::kKeypad | '+', true, u"Num +"},
        {Key::kF1 + 4, true, u"F5"},
        {Key::kF1 + 11, true, u"F12"},
        {'A', true, u"A"},
        {Modifier::kShift | Modifier::kWindows | Modifier::kAlt | Modifier::kCtrl | Key::kDel, true,
         u"Ctrl+Alt+Shift+Win+Del"},
        {int{Modifier::kAlt} | Key::kEnter, true, u"Alt+Enter"},
        {Key::kEsc, true, u"Esc"},
        {Key::kBackspace, true, u"BkSp"},
        {Key::kPageUp, true, u"PgUp"},
        {Key::kPageDown, true, u"PgDn"},
        {Key::kNumLock, true, u"NumLock"},
        {Key::kSpace, true, u"Space"},
        {Modifier::kCtrl | 0x00E4, true, u"Ctrl+\u00E4"},
        // Key values beyond 16 bits that are not function keys give their low 16 bits.
        {0x10000 | 'Q', true, u"Q"},
        {0x1000D, true, u"\u000D"},
        {Modifier::kCtrl, false, u""},
        {Modifier::kCtrl | Modifier::kAlt | Modifier::kShift, false, u""},
        {0, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        std::u16string out = u"Open\t";
        EXPECT_EQ(keyName(c.code, out), c.named);
        EXPECT_EQ(out, u"Open\t" + c.text) << "appended, never replaced";
    }
}

}  // namespace
