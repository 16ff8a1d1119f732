// PopupMenu and Vector<Button> under a ButtonMenu: opening and closing, the rows bound from the
// model, choosing by click, by press-drag-release and by Return, submenus, Escape, and a model
// longer than the pane.
#include <gwd/button_menu.h>

#include "gwd_test_support.h"
#include "pointer_script.h"

#include <map>

namespace HV::GWD::test {
namespace {

// A 300 x 300 pane (or another height) with one ButtonMenu of 80 x 24 at (20, 20).
struct MenuFixture {
    // The rows fit their text: the default font comes from the program's linked fonts.
    ProgramModule module;
    // pointer holds a reference to host, so host must be declared first.
    HeadlessHost host;
    PointerScript pointer{host};
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<ButtonMenu> button = boost::make_shared<ButtonMenu>();
    // Filled by the menu callbacks, one name per choice.
    std::vector<std::string> chosen;
    int aboutToOpen = 0;
    int released = 0;

    // The button is configured and filled before the root is set on the pane, and the closing tick
    // lays it out.
    explicit MenuFixture(int entries, int paneHeight = 300) {
        host.create(300, paneHeight);
        root->addChild(button, u"dropdown");
        button->init(u"Rate", nullptr);
        button->setFloating(true);
        button->setPosition({20, 20});
        button->setMinSize({80, 24});
        for (int i = 0; i < entries; ++i) add(i);
        button->connectAboutToOpen([this] { ++aboutToOpen; });
        // Counts the button's own releases; a release that chooses a row does not count.
        button->released.connect([this] { ++released; });
        host.setRootWidget(root, u"root");
        host.tick();
    }
    // Takes the tree off the pane while the fixture's members, which the menu callbacks reach
    // through this, still exist.
    ~MenuFixture() { host.setRootWidget(nullptr, u""); }

    // The name is ASCII, so widening each char gives the u16 text; the callback records the same
    // name.
    MenuBar::tMenuItem* add(int i) {
        const std::string name = "entry" + std::to_string(i);
        return button->getMenu()->addItem(std::u16string(name.begin(), name.end()),
                                          [this, name] { chosen.push_back(name); });
    }
    void settle() {
        // A fixed three ticks, run after every step that changes the menu.
        for (int i = 0; i < 3; ++i) host.tick();
    }
    void open() {
        // (30, 30) is inside the button, which covers (20, 20) to (100, 44).
        pointer.click(30, 30);
        settle();
    }
    // Dereferences openMenu, so it may only be used while a menu is open.
    PopupMenu& menu() const { return *button->openMenu; }
    Button& row(std::size_t i) const { return static_cast<Button&>(*menu().list->rowBar->getChild(i)); }
    // Integer division, so an odd width or height rounds the centre down.
    GP::Point centre(const Widget& w) const {
        const GP::Rect box = w.box();
        return {(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
    }
    void clickRow(std::size_t i) {
        const GP::Point at = centre(row(i));
        pointer.move(at.x, at.y);
        // The move comes first so the row is already hovered when the click arrives.
        pointer.click(at.x, at.y);
    }
};

TEST(ButtonMenuOpening, PressingTwiceOpensAndClosesWithOneAboutToOpen) {
    MenuFixture f(3);
    // The press alone opens the menu and selects the button.
    f.pointer.press(30, 30);
    ASSERT_TRUE(f.button->openMenu);
    EXPECT_TRUE(f.button->hasFlags(WidgetFlag::kSelected));
    f.pointer.release(30, 30);
    f.settle();
    ASSERT_TRUE(f.button->openMenu) << "the release over the button keeps it open";
    EXPECT_TRUE(f.menu().isInPopupLayer());
    EXPECT_TRUE(f.menu().list->containsFocus());
    // The second press closes the menu and is not passed on to the button, so the release cannot
    // reopen it.
    f.pointer.press(30, 30);
    EXPECT_FALSE(f.button->openMenu);
    EXPECT_FALSE(f.button->hasFlags(WidgetFlag::kSelected));
    f.pointer.release(30, 30);
    f.settle();
    EXPECT_FALSE(f.button->openMenu) << "the closing press did not reach the button";
    EXPECT_EQ(f.aboutToOpen, 1);
}

TEST(ButtonMenuOpening, MenuIsBelowTheButtonAndAtLeastAsWide) {
    MenuFixture f(3);
    // The per-widget style moves the menu anchor down by 4; it is erased at the end so later tests
    // see the default.
    FakeStyleSheet::active().perWidget[f.button.get()] = {{"menu-offset-y", pixels(4)}};
    f.button->restyle();
    f.host.tick();
    f.open();
    EXPECT_EQ(f.menu().anchor, (GP::Rect{0, 4, 80, 20}));
    // The free area below starts at 20 + 20, the button's pane y plus the anchor's lower edge.
    EXPECT_EQ(f.menu().freeArea(Popup::kBelow).y0, 20 + 20);
    EXPECT_EQ(f.menu().absolutePosition().y, 40);
    EXPECT_GE(f.menu().size().width, f.button->size().width);
    EXPECT_GE(f.menu().list->size().width, 80 - 2 * 0);
    FakeStyleSheet::active().perWidget.erase(f.button.get());
}

TEST(PopupMenuRows, RowsAreNamedAndBoundFromTheModel) {
    MenuFixture f(3);
    // Item 1 is disabled before opening, so its row is built disabled.
    f.button->getMenu()->items[1].enabled = false;
    std::vector<std::uint64_t> hooked;
    f.button->getMenu()->itemHook = [&](Button*, std::uint64_t i) { hooked.push_back(i); };
    f.open();
    const Widget& list = *f.menu().list;
    EXPECT_EQ(*list.getId(), u"menuitemlist");
    EXPECT_EQ(*f.menu().list->rowBar->getId(), u"widgets");
    ASSERT_EQ(f.menu().list->rowBar->childCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // One digit from u'0' + i, valid for the three rows here.
        EXPECT_EQ(*f.row(i).getId(), u"generic_Button_" + std::u16string(1, char16_t(u'0' + i)));
        EXPECT_EQ(f.row(i).text, u"entry" + std::u16string(1, char16_t(u'0' + i)));
        EXPECT_EQ(*f.row(i).getAttribute("isSeparator"), u"false");
    }
    EXPECT_FALSE(f.row(1).hasFlags(WidgetFlag::kEnabled));
    EXPECT_FALSE(f.row(1).hasFlags(WidgetFlag::kFocusable));
    EXPECT_TRUE(f.row(2).hasFlags(WidgetFlag::kEnabled | WidgetFlag::kFocusable));
    // The default hover delay counts in ticks; the submenu test opens after the seventh.
    EXPECT_EQ(f.row(0).hoverDelay, 7);
    EXPECT_EQ(f.row(0).keyAction, Button::kKeyClicked);
    // The hook may run more than once per row, so only the first three calls are checked: one per
    // row, in order.
    ASSERT_GE(hooked.size(), 3u);
    EXPECT_EQ(std::vector<std::uint64_t>(hooked.begin(), hooked.begin() + 3),
              (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(std::u16string(list.getClass()), u"Vector<Button>");
}

TEST(PopupMenuChoosing, ACallbackRunsOnceAfterManyLayoutsAndAfterTheModelChanged) {
    MenuFixture f(3);
    f.open();
    for (int i = 0; i < 5; ++i) {
        // Each invalidate and tick rebinds the rows; the click below must still run the callback
        // once, not once per layout.
        f.menu().list->invalidate();
        f.host.tick();
    }
    f.clickRow(2);
    EXPECT_EQ(f.chosen, (std::vector<std::string>{"entry2"}));
    EXPECT_FALSE(f.button->openMenu);
    EXPECT_FALSE(f.button->hasFlags(WidgetFlag::kSelected));

    // The model changes while the menu is open: row 0 now shows another entry and calls back for
    // it alone.
    f.chosen.clear();
    f.open();
    auto& items = f.button->getMenu()->items;
    // The swap moves the whole item, callback included, so row 0 now calls entry2's callback.
    std::swap(items[0], items[2]);
    f.menu().list->invalidate();
    f.settle();
    EXPECT_EQ(f.row(0).text, u"entry2");
    f.clickRow(0);
    EXPECT_EQ(f.chosen, (std::vector<std::string>{"entry2"}));
}

TEST(PopupMenuChoosing, ReturnOnTheFocusedRowChoosesItAndShowsTheChoiceWhenAsked) {
    MenuFixture f(3);
    f.button->setShowsChoice(true);
    f.open();
    UIA::KeyEventData down;
    down.key = UIA::Key::kDown;
    // The first Down moves the focus from the list onto row 0; the second moves it to row 1.
    EXPECT_TRUE(f.host.dispatchEvent(UIA::Event::kKeyDown, &down));
    f.settle();
    EXPECT_EQ(f.host.getFocusWidget(), &f.row(0));
    EXPECT_TRUE(f.host.dispatchEvent(UIA::Event::kKeyDown, &down));
    f.settle();
    UIA::KeyEventData enter;
    enter.key = UIA::Key::kEnter;
    // Return clicks the focused row, and with setShowsChoice the button takes the chosen text.
    EXPECT_TRUE(f.host.dispatchEvent(UIA::Event::kKeyDown, &enter));
    EXPECT_EQ(f.chosen, (std::vector<std::string>{"entry1"}));
    EXPECT_EQ(f.button->text, u"entry1");
    EXPECT_FALSE(f.button->openMenu);
}

TEST(PopupMenuChoosing, EscapeClosesTheMenuAndAnEmptyCallbackOnlyCloses) {
    MenuFixture f(2);
    // Item 0 keeps its row but has an empty callback, so choosing it only closes the menu.
    f.button->getMenu()->items[0].callback.clear();
    f.open();
    UIA::KeyEventData escape;
    escape.key = UIA::Key::kEsc;
    EXPECT_TRUE(f.host.dispatchEvent(UIA::Event::kKeyDown, &escape));
    EXPECT_FALSE(f.button->openMenu);
    f.open();
    f.clickRow(0);
    EXPECT_FALSE(f.button->openMenu);
    EXPECT_TRUE(f.chosen.empty());
}

// Press on the button, drag onto a row, release there: the row is clicked from inside the
// button's own release handling.
TEST(ButtonMenuDragSelect, ReleaseOverARowChoosesItOnce) {
    MenuFixture f(3);
    f.pointer.press(30, 30);
    f.settle();
    ASSERT_TRUE(f.button->openMenu);
    // A weak pointer does not keep the menu alive, so expiry later shows that it was freed.
    const boost::weak_ptr<Widget> menuAlive = f.button->openMenu;
    const GP::Point at = f.centre(f.row(2));
    // The first drag keeps y at the button's height and only moves across; the second goes down
    // onto row 2.
    f.pointer.drag(at.x, 30);
    f.pointer.drag(at.x, at.y);
    EXPECT_EQ(f.host.hoverWidget(), &f.row(2));
    // The release while the button still holds the press clicks the row under the pointer.
    f.pointer.release(at.x, at.y);
    EXPECT_EQ(f.chosen, (std::vector<std::string>{"entry2"}));
    EXPECT_EQ(f.released, 0) << "a release over a row is not the button's";
    EXPECT_FALSE(f.button->openMenu);
    f.settle();
    EXPECT_TRUE(menuAlive.expired());

    // Released elsewhere: the button's own release, and the menu stays.
    f.pointer.press(30, 30);
    f.settle();
    // The release at (250, 250) is over no row, so it is the button's own release and the menu
    // stays open.
    f.pointer.drag(250, 250);
    f.pointer.release(250, 250);
    EXPECT_EQ(f.released, 1);
    EXPECT_TRUE(f.button->openMenu);
    EXPECT_EQ(f.chosen.size(), 1u);
}

// Listeners that the item hook connects to a row hear the click (or Return) that chose the row
// and may still use the row's list: the menu, closed by that click and let go of by the tree,
// stays alive until the handlers that deliver it are done.
TEST(ButtonMenuChoosing, RowListenersMayUseTheListOfTheMenuTheirClickClosed) {
    enum Way { kDragRelease, kClick, kReturn };
    for (Way way : {kDragRelease, kClick, kReturn}) {
        MenuFixture f(3);
        std::vector<int> heard;
        // Bound again with every binding of the row, after the menu's own handler.
        std::map<Button*, boost::signals2::scoped_connection> listeners;
        f.button->getMenu()->itemHook = [&heard, &listeners](Button* row, std::uint64_t) {
            // The row's parent is the row bar, whose parent is the list.
            const Widget* list = row->getParent()->getParent().get();
            listeners[row] = row->clicked.connect([&heard, row, list](const Button::tSignalData*) {
                heard.push_back(int(static_cast<const VectorBase*>(list)->usedRows));
                // Records the list's used rows and whether the row is still attached when the
                // click is heard.
                heard.push_back(row->getParent() ? 1 : 0);
            });
        };
        f.pointer.press(30, 30);
        // For drag-release the button is left pressed, so the release over the row does the
        // choosing.
        if (way != kDragRelease) f.pointer.release(30, 30);
        f.settle();
        ASSERT_TRUE(f.button->openMenu) << way;
        const GP::Point at = f.centre(f.row(1));
        const boost::weak_ptr<Widget> list = f.menu().list;
        if (way == kDragRelease) {
            f.pointer.drag(at.x, at.y);
            f.pointer.release(at.x, at.y);
        } else if (way == kClick) {
            f.clickRow(1);
        } else {
            f.row(1).focus();
            UIA::KeyEventData enter;
            enter.key = UIA::Key::kEnter;
            f.host.dispatchEvent(UIA::Event::kKeyDown, &enter);
        }
        EXPECT_EQ(f.chosen, (std::vector<std::string>{"entry1"})) << way;
        // The list still has its 3 rows and the row is still attached when the listener runs.
        EXPECT_EQ(heard, (std::vector<int>{3, 1})) << way;
        EXPECT_FALSE(f.button->openMenu) << way;
        f.settle();
        EXPECT_TRUE(list.expired()) << way << ": freed by the button's next layout";
    }
}

TEST(PopupMenuSize, AModelLongerThanThePaneScrollsByWholeRows) {
    // Thirty entries in a 200-pixel pane cannot all be shown.
    MenuFixture f(30, 200);
    f.open();
    const Scrollbar& scrollbar = *f.menu().list->scrollbar;
    EXPECT_TRUE(scrollbar.hasFlags(WidgetFlag::kVisible));
    EXPECT_EQ(scrollbar.getCount(), 30);
    const int rowHeight = f.row(0).size().height;
    const int shown = f.menu().list->size().height;
    // Integer division, so the page holds only whole rows.
    EXPECT_EQ(scrollbar.getPageSize(), shown / rowHeight);
    EXPECT_LE(f.menu().box().y1, 200);
    // Scrolled to the end: the first shown row starts at the row bar's top and the last row is
    // whole.
    f.menu().list->scrollbar->setValue(scrollbar.getMaxValue(), true);
    f.settle();
    const Widget& rowBar = *f.menu().list->rowBar;
    // The scroll value is the index of the first shown row; at the maximum that row starts at the
    // row bar's top.
    EXPECT_EQ(f.row(std::size_t(scrollbar.getMaxValue())).box().y0, rowBar.box().y0);
    EXPECT_LE(f.row(29).box().y1, rowBar.clipRect().y1);
    // The last row ends inside the row bar's clip and starts below its top, so it is shown whole.
    EXPECT_GT(f.row(29).box().y0, rowBar.clipRect().y0);
}

TEST(PopupMenuSize, AnEmptyModelGivesAnEmptyListWithAHiddenScrollbar) {
    MenuFixture f(0);
    f.open();
    ASSERT_TRUE(f.button->openMenu);
    EXPECT_EQ(f.menu().list->rowBar->childCount(), 0u);
    // Zero entries give no rows and leave the scrollbar hidden.
    EXPECT_FALSE(f.menu().list->scrollbar->hasFlags(WidgetFlag::kVisible));
}

// A menu whose second entry opens a submenu of two entries.
struct SubmenuFixture : MenuFixture {
    // Item 1 becomes a submenu entry of two entries, each recording its own name.
    boost::shared_ptr<MenuBar> sub = boost::make_shared<MenuBar>();
    SubmenuFixture() : MenuFixture(3) {
        auto& item = button->getMenu()->items[1];
        item.kind = MenuBar::kSubmenu;
        item.submenu = sub;
        sub->addItem(u"inner0", [this] { chosen.push_back("inner0"); });
        sub->addItem(u"inner1", [this] { chosen.push_back("inner1"); });
    }
    // Moves onto the row, then runs the given number of ticks so the hover delay can elapse.
    void hover(std::size_t i, int ticks) {
        const GP::Point at = centre(row(i));
        pointer.move(at.x, at.y);
        for (int t = 0; t < ticks; ++t) host.tick();
    }
};

TEST(PopupMenuSubmenu, HoverDelayOpensAndAnotherRowClosesIt) {
    SubmenuFixture f;
    f.open();
    // Six ticks are one short of the delay of 7; the seventh below opens the submenu.
    f.hover(1, 6);
    EXPECT_FALSE(f.menu().submenu);
    f.host.tick();
    ASSERT_TRUE(f.menu().submenu);
    const PopupMenu* opened = f.menu().submenu.get();
    EXPECT_EQ(*opened->getAttribute("isSubMenu"), u"true");
    EXPECT_TRUE(f.row(1).hasFlags(WidgetFlag::kSelected));
    f.settle();
    EXPECT_GE(opened->absolutePosition().x, f.row(1).box().x1) << "to the right of its row";
    // Returning to the same row keeps the submenu already open instead of opening another.
    f.hover(1, 10);
    EXPECT_EQ(f.menu().submenu.get(), opened) << "pointing back does not reopen";
    // Hovering another row past the delay closes the submenu and clears row 1's selection.
    f.hover(0, 8);
    EXPECT_FALSE(f.menu().submenu);
    EXPECT_FALSE(f.row(1).hasFlags(WidgetFlag::kSelected));
}

TEST(PopupMenuSubmenu, ChoosingInASubmenuClosesTheChainWithoutShowingTheText) {
    SubmenuFixture f;
    f.button->setShowsChoice(true);
    f.open();
    // Clicking a submenu row opens it at once, without waiting for the delay.
    f.clickRow(1);
    ASSERT_TRUE(f.menu().submenu);
    const PopupMenu* opened = f.menu().submenu.get();
    f.settle();
    EXPECT_EQ(f.menu().submenu.get(), opened) << "a click before the delay opens it once";
    // The submenu's rows are reached through its own list and row bar.
    Button& inner = static_cast<Button&>(*opened->list->rowBar->getChild(1));
    const GP::Point at = f.centre(inner);
    f.pointer.move(at.x, at.y);
    f.pointer.click(at.x, at.y);
    EXPECT_EQ(f.chosen, (std::vector<std::string>{"inner1"}));
    EXPECT_FALSE(f.button->openMenu);
    // A choice made in a submenu closes the whole chain but leaves the button text at its initial
    // value, even with setShowsChoice.
    EXPECT_EQ(f.button->text, u"Rate");
}

TEST(PopupMenuSubmenu, EscapeInASubmenuClosesOnlyIt) {
    SubmenuFixture f;
    f.open();
    f.clickRow(1);
    f.settle();
    ASSERT_TRUE(f.menu().submenu);
    // The submenu's list takes the focus so Escape goes to it.
    f.menu().submenu->list->focus();
    UIA::KeyEventData escape;
    escape.key = UIA::Key::kEsc;
    EXPECT_TRUE(f.host.dispatchEvent(UIA::Event::kKeyDown, &escape));
    EXPECT_FALSE(f.menu().submenu);
    ASSERT_TRUE(f.button->openMenu);
    // Focus returns to the main list, whose row 1 can open the submenu again.
    EXPECT_TRUE(f.menu().list->containsFocus());
    f.clickRow(1);
    EXPECT_TRUE(f.menu().submenu) << "the same submenu opens again";
}

TEST(PopupMenuSubmenu, StyleGivesTheHoverDelayAndTheAnchorInset) {
    SubmenuFixture f;
    // These values are shared by all tests, so they are erased at the end.
    auto& values = FakeStyleSheet::active().values;
    values["submenu-delay"] = pixels(0);
    values["menu-offset-x"] = pixels(-2);
    f.open();
    EXPECT_EQ(f.row(1).hoverDelay, 0);
    f.hover(1, 10);
    // A delay of 0 disables opening by hover; only a click opens the submenu.
    EXPECT_FALSE(f.menu().submenu) << "without a delay, submenus open only on click";
    f.clickRow(1);
    ASSERT_TRUE(f.menu().submenu);
    const GP::Rect anchor = f.menu().submenu->anchor;
    const Button& row = f.row(1);
    // The offset of -2 widens the anchor by 2 on each side: x0 is the row's x - 2 and x1 its right
    // edge + 2.
    EXPECT_EQ(anchor.x0, row.position().x - 2);
    EXPECT_EQ(anchor.x1, row.position().x + row.size().width + 2);
    values.erase("submenu-delay");
    values.erase("menu-offset-x");
}

}  // namespace
}  // namespace HV::GWD::test
