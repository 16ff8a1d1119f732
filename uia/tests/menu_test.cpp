// The menu wrappers: what insertItem makes of its flags and shortcut, the positions the inserts
// answer, findItem's depth-first order, and check and enable by command through submenus.
#include <uia/events.h>
#include <uia/menu.h>

#include <win32/internal/menus.h>

#include <gtest/gtest.h>

namespace {

using namespace HV::UIA;
namespace menus = hv::win32::menus;

// Reads one item through the menus snapshot, giving a default item when the snapshot is empty or
// the position is at or past the end, so a missing item fails the text and state checks instead of
// reading out of range.
menus::MenuItem itemOf(HMENU menu, int position) {
    auto snapshot = menus::snapshot(menu);
    if (!snapshot || position >= static_cast<int>(snapshot->items.size())) return {};
    return snapshot->items[static_cast<std::size_t>(position)];
}

TEST(Menu, InsertsAnswerPositionsAndItemsCarryFlagsAndShortcuts) {
    HMenuBar bar;
    ASSERT_TRUE(bar.create());
    // On an empty bar the append lands at 0 and answers the new count, 1; the shortcut is appended
    // to the text after a tab and the code itself is kept as the item's data.
    EXPECT_EQ(bar.insertItem(-1, u"Open", 100, 0, Modifier::kCtrl | 'O'), 1) << "an append answers the count";
    EXPECT_EQ(bar.insertItem(0, u"First", 101,
                             MenuItemFlag::kGrayed | MenuItemFlag::kChecked | MenuItemFlag::kMenuBreak |
                                 MenuItemFlag::kDefault,
                             0),
              0);
    // keyName names nothing for a modifier alone, so the text stays "Plain", yet the data still
    // holds the Ctrl bit.
    EXPECT_EQ(bar.insertItem(-1, u"Plain", 102, 0, Modifier::kCtrl), 3) << "a shortcut without a key";
    EXPECT_EQ(bar.insertSeparator(-1), 4);
    // Only four items exist, so the item lands last, but the call answers the position it was
    // given, 7, not the count.
    EXPECT_EQ(bar.insertItem(7, u"Beyond", 103, 0, 0), 7) << "a position past the end appends";
    PopupMenu sub;
    ASSERT_TRUE(sub.create());
    const HMENU subHandle = sub.handle();
    EXPECT_EQ(sub.insertItem(-1, u"Inner", 200, 0, Key::kF1 + 1), 1);
    // The submenu goes in at 1 and pushes Open, Plain, the separator and Beyond one place down,
    // which gives the six-item order checked below.
    EXPECT_EQ(bar.insertSubMenu(1, u"More", sub), 1);
    EXPECT_EQ(sub.handle(), nullptr) << "the bar owns the submenu now";

    struct Expected {
        int kind;
        int id;
        std::u16string text;
        UINT state;
        UINT type;
        ULONG_PTR data;
    };
    const Expected expected[] = {
        {MenuItemKind::kCommand, 101, u"First", MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT, MFT_MENUBREAK, 0},
        {MenuItemKind::kSubMenu, -1, u"More", 0, 0, 0},
        {MenuItemKind::kCommand, 100, u"Open\tCtrl+O", 0, 0, static_cast<ULONG_PTR>(Modifier::kCtrl | 'O')},
        {MenuItemKind::kCommand, 102, u"Plain", 0, 0, static_cast<ULONG_PTR>(Modifier::kCtrl)},
        {MenuItemKind::kSeparator, 0, u"", 0, MFT_SEPARATOR, 0},
        {MenuItemKind::kCommand, 103, u"Beyond", 0, 0, 0},
    };
    ASSERT_EQ(bar.getItemCount(), 6);
    for (int position = 0; position < 6; ++position) {
        SCOPED_TRACE(position);
        const Expected& e = expected[position];
        const menus::MenuItem item = itemOf(bar.handle(), position);
        EXPECT_EQ(bar.getItemKind(position), e.kind);
        if (e.kind != MenuItemKind::kSubMenu) {
            EXPECT_EQ(bar.getItemId(position), e.id);
        }
        EXPECT_EQ(item.text, e.text);
        EXPECT_EQ(item.state, e.state);
        // Only the break and separator bits are compared, so any other type bits the wrappers set
        // are ignored.
        EXPECT_EQ(item.type & (MFT_MENUBREAK | MFT_SEPARATOR), e.type);
        EXPECT_EQ(item.data, e.data);
    }
    // Position 6 is one past the last item.
    EXPECT_EQ(bar.getItemKind(6), MenuItemKind::kMissing);
    EXPECT_EQ(bar.getSubMenu(1).handle(), subHandle);
    EXPECT_EQ(itemOf(subHandle, 0).text, u"Inner\tF2");
    // Destroying the bar also destroys the submenu it took over, which is why the submenu handle
    // stops being a menu.
    DestroyMenu(bar.handle());
    EXPECT_FALSE(IsMenu(subHandle));
}

TEST(Menu, APopupMenuDestroysOnlyTheHandleItStillOwns) {
    HMENU kept = nullptr;
    {
        PopupMenu popup;
        ASSERT_TRUE(popup.create());
        kept = popup.handle();
        // The copy's destruction leaves the handle alone, so the handle is destroyed once, when
        // popup leaves scope.
        HMenu view = popup;  // a value copy of the handle owns nothing
        (void)view;
    }
    EXPECT_FALSE(IsMenu(kept));

    HPopupMenu parent;
    ASSERT_TRUE(parent.create());
    {
        PopupMenu child;
        ASSERT_TRUE(child.create());
        kept = child.handle();
        // insertSubMenu empties child's handle, so child's destructor has nothing to destroy and
        // the menu lives on inside parent until the destroy below.
        parent.insertSubMenu(-1, u"Child", child);
    }
    EXPECT_TRUE(IsMenu(kept));
    DestroyMenu(parent.handle());
}

// bar: [1, Sub A: [5, Sub B: [7, 8]], 7]
class MenuTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bar.create());
        PopupMenu a;
        PopupMenu b;
        ASSERT_TRUE(a.create() && b.create());
        // Both handles are read before insertSubMenu, because that call leaves the PopupMenu
        // without a handle.
        bHandle = b.handle();
        aHandle = a.handle();
        b.insertItem(-1, u"Seven in B", 7, 0, 0);
        b.insertItem(-1, u"Eight", 8, MenuItemFlag::kChecked, 0);
        a.insertItem(-1, u"Five", 5, 0, 0);
        a.insertSubMenu(-1, u"B", b);
        bar.insertItem(-1, u"One", 1, 0, 0);
        bar.insertSubMenu(-1, u"A", a);
        // Id 7 is in B and also on the bar at position 2; A sits at position 1 and is searched
        // before position 2, so the depth-first search answers B's item first.
        bar.insertItem(-1, u"Seven on the bar", 7, 0, 0);
    }
    void TearDown() override { DestroyMenu(bar.handle()); }

    HMenuBar bar;
    HMENU aHandle = nullptr;
    HMENU bHandle = nullptr;
};

TEST_F(MenuTree, FindItemGoesDepthFirstInPositionOrder) {
    struct Case {
        int id;
        HMENU* menu;
        int position;
    };
    HMENU barHandle = bar.handle();
    const Case cases[] = {{1, &barHandle, 0}, {5, &aHandle, 0}, {7, &bHandle, 0}, {8, &bHandle, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const MenuItemLocation found = bar.findItem(c.id);
        ASSERT_TRUE(found.found());
        EXPECT_EQ(found.menu.handle(), *c.menu);
        EXPECT_EQ(found.position, c.position);
    }
    EXPECT_FALSE(bar.findItem(99).found());
    EXPECT_FALSE(bar.findItem(-1).found()) << "submenu items are not commands";
}

TEST_F(MenuTree, CheckAndEnableReachItemsInSubmenusAndAnswerThePreviousState) {
    // Each setter answers the state before the change: item 8 starts checked, so unchecking it
    // answers true, and checking 5 twice answers false and then true.
    EXPECT_TRUE(bar.setItemChecked(8, false)) << "8 was checked";
    EXPECT_FALSE(itemOf(bHandle, 1).state & MFS_CHECKED);
    EXPECT_FALSE(bar.setItemChecked(5, true));
    EXPECT_TRUE(itemOf(aHandle, 0).state & MFS_CHECKED);
    EXPECT_TRUE(bar.setItemChecked(5, true));
    EXPECT_FALSE(bar.setItemChecked(99, true)) << "a missing item";

    EXPECT_TRUE(bar.setItemEnabled(8, false)) << "8 was enabled";
    EXPECT_EQ(itemOf(bHandle, 1).state & MF_GRAYED, MF_GRAYED);
    // The previous call disabled 8, so re-enabling it answers false.
    EXPECT_FALSE(bar.setItemEnabled(8, true));
    EXPECT_EQ(itemOf(bHandle, 1).state & MFS_GRAYED, 0u);
    EXPECT_FALSE(bar.setItemEnabled(99, true)) << "a missing item";

    // The record of the menu-item query applies the same to its own menu.
    HMenu a(aHandle);
    // Item 5 is still checked from above; after the two calls only the grayed bit is left, which
    // shows that both the uncheck and the disable reached A.
    MenuCommandState query{5, &a};
    query.setChecked(false);
    query.setEnabled(false);
    EXPECT_EQ(itemOf(aHandle, 0).state & (MFS_CHECKED | MF_GRAYED), MF_GRAYED);
}

}  // namespace
