// The info bar on a headless pane: the look of each level, the message texts, the hold and the
// return of the message shown before it.
#include "info_bar.h"
#include "info_messages.h"

#include "gwd_test_support.h"

#include <gwd/widget_flags.h>

#include <boost/make_shared.hpp>

namespace cpltest {
namespace {

using HV::GWD::test::HeadlessHost;
using HV::GWD::WidgetFlag::kSelected;
using HV::GWD::WidgetFlag::kVisible;

// The bar is the root of a 600 x 100 headless host in each test and is detached at teardown.
class InfoBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.create(600, 100);
        host.setRootWidget(bar, u"barInfo");
    }
    void TearDown() override { host.setRootWidget(nullptr, u""); }
    // Each host tick lets the bar's timer expire once; holds are counted in these ticks.
    void ticks(int count) {
        for (int i = 0; i < count; ++i) host.tick();
    }
    static bool visible(const HV::GWD::Widget& w) { return w.hasFlags(kVisible); }

    HeadlessHost host;
    boost::shared_ptr<InfoBar> bar = boost::make_shared<InfoBar>();
};

TEST_F(InfoBarTest, EachLevelHasItsLookAndItsParts) {
    struct Case {
        std::int32_t level;
        const char16_t* style;
        bool icon, lock, lockSelected, saveAndCancel;
    };
    // In this order: 4 selects the lock, 3 deselects it, 2 leaves it as it was.
    const Case cases[] = {
        {0, u"ok", true, false, false, false},  {1, u"error", true, false, false, false},
        {4, u"error", false, true, true, true}, {3, u"info", false, true, false, false},
        {4, u"error", false, true, true, true}, {2, u"info", false, false, true, false},
        {7, u"ok", false, true, true, false},
    };
    for (const Case& c : cases) {
        // Only the level changes; the third argument 0 shows the message without a hold.
        bar->setMessage(c.level, kInfoConnected, 0);
        EXPECT_EQ(*bar->getAttribute("background"), c.style) << c.level;
        EXPECT_EQ(*bar->labelInfoIcon->getAttribute("icon"), c.style) << c.level;
        EXPECT_EQ(visible(*bar->labelInfoIcon), c.icon) << c.level;
        EXPECT_EQ(visible(*bar->btnLock), c.lock) << c.level;
        // Level 2 hides the lock but keeps the selected flag the level-4 case set before it.
        EXPECT_EQ(bar->btnLock->hasFlags(kSelected), c.lockSelected) << c.level;
        EXPECT_EQ(visible(*bar->btnSaveSettings), c.saveAndCancel) << c.level;
        EXPECT_EQ(visible(*bar->btnDiscardSettings), c.saveAndCancel) << c.level;
    }
}

TEST_F(InfoBarTest, TextsComeFromTheTableWithTheProductName) {
    // The table holds 17 texts; id 99 has none, so the hint look changes while the earlier text
    // stays and 99 is still recorded as shown.
    EXPECT_EQ(infoMessages.size(), 17u);
    bar->setMessage(kLevelError, kInfoNoDevice, 0);
    EXPECT_EQ(bar->labelInfoMessage->text,
              u"No Korvane Velmo found. Please make sure that the interface is plugged in.");
    // An id without a text changes the look only.
    bar->setMessage(kLevelHint, 99, 0);
    EXPECT_EQ(*bar->getAttribute("background"), u"info");
    EXPECT_EQ(bar->labelInfoMessage->text,
              u"No Korvane Velmo found. Please make sure that the interface is plugged in.");
    EXPECT_EQ(bar->shownMessage(), 99);
}

TEST_F(InfoBarTest, TheSameMessageTwiceRepaintsNothing) {
    bar->setMessage(kLevelError, kInfoPanic, 0);
    // One tick paints the first message and clears the repaint flags, so the identical second call
    // can be seen to leave text, bar and style untouched.
    ticks(1);
    ASSERT_EQ(bar->labelInfoMessage->repaintFlags(), 0u);
    ASSERT_EQ(bar->repaintFlags(), 0u);
    bar->setMessage(kLevelError, kInfoPanic, 0);
    EXPECT_EQ(bar->labelInfoMessage->repaintFlags(), 0u);
    EXPECT_EQ(bar->repaintFlags(), 0u);
    EXPECT_FALSE(bar->hasFlags(HV::GWD::WidgetFlag::kStyleDirty));
}

TEST_F(InfoBarTest, AHeldMessageShowsFor201TicksThenTheEarlierOneReturns) {
    // The locked message is the one the hold will bring back, lock button included.
    bar->setMessage(kLevelLocked, kInfoStartupLocked, 0);
    bar->setMessage(kLevelHint, kInfoProcessBufferAdapted, 200);
    // Restored by the 201st expiry.
    ticks(200);
    EXPECT_EQ(bar->shownMessage(), kInfoProcessBufferAdapted);
    EXPECT_TRUE(bar->isHolding());
    ticks(1);
    EXPECT_EQ(bar->shownLevel(), kLevelLocked);
    EXPECT_EQ(bar->shownMessage(), kInfoStartupLocked);
    EXPECT_EQ(bar->labelInfoMessage->text, infoMessages.at(kInfoStartupLocked));
    EXPECT_TRUE(visible(*bar->btnLock));
    EXPECT_FALSE(bar->isHolding());
    // One more expiry finds no hold and leaves the timer stopped.
    ticks(1);
    EXPECT_EQ(host.timerCount(bar.get()), -1);
}

TEST_F(InfoBarTest, ASecondHoldRestartsTheCountAndRestoresTheFirstMessage) {
    bar->setMessage(kLevelOk, kInfoConnected, 0);
    bar->setMessage(kLevelHint, kInfoProcessBufferAdapted, 200);
    ticks(100);
    // A second hold 100 ticks in restarts the count at 200, so the restore comes 201 ticks after
    // it, at tick 301 overall.
    bar->setMessage(kLevelError, kInfoDropoutsRaiseBuffer, 200);
    // A plain message during the hold replaces the shown one, not the one to restore.
    ticks(50);
    bar->setMessage(kLevelError, kInfoUsbDataErrors, 0);
    ticks(150);
    EXPECT_EQ(bar->shownMessage(), kInfoUsbDataErrors);
    ticks(1);
    // The restore target is the message from before the first hold, kInfoConnected, not the first
    // held hint.
    EXPECT_EQ(bar->shownMessage(), kInfoConnected);
    EXPECT_EQ(bar->shownLevel(), kLevelOk);
}

TEST_F(InfoBarTest, ButtonsCallWhatTheRootBound) {
    int locks = 0, saves = 0, cancels = 0;
    const HV::GWD::Button::tSignalData data{};
    // Unbound: nothing happens.
    bar->btnLock->clicked(&data);
    bar->onLock = [&] { ++locks; };
    bar->onSave = [&] { ++saves; };
    bar->onCancel = [&] { ++cancels; };
    bar->btnLock->clicked(&data);
    bar->btnSaveSettings->clicked(&data);
    bar->btnSaveSettings->clicked(&data);
    bar->btnDiscardSettings->clicked(&data);
    // Each click calls its bound callback once: two save clicks count 2.
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(cancels, 1);
}

}  // namespace
}  // namespace cpltest
