// The root panel in a widget window on the null display: the window takes the size of the shown
// tab, except while its client area is still empty, and the tooltips learn the new right edge.
#include "control_panel.h"

#include "hosted_test_support.h"

#include <boost/make_shared.hpp>

namespace cpltest {
namespace {

using HV::GWD::test::clientArea;
using HV::GWD::test::HostedWindow;
using HV::GWD::test::HostedWindows;

class PanelWindow : public HostedWindows {
protected:
    void show(int width, int height) {
        panel = boost::make_shared<ControlPanel>(&window, nullptr);
        window.setRootWidget(panel, u"RootPanel");
        window.create(clientArea(width, height));
        panel->initialize();
        tickAndPaint();
    }
    void TearDown() override {
        window.destroy();
        window.setRootWidget(nullptr, u"");
        panel.reset();
        HostedWindows::TearDown();
    }
    SIZE clientSize() const {
        SIZE size{};
        window.getSize(size, true);
        return size;
    }
    // What the panel asks for: the tab stack, the tab buttons and the header, without the root's
    // own margins.
    SIZE contentSize() const {
        return SIZE{panel->tabStack->size().width + panel->buttonPanel->size().width,
                    panel->tabStack->size().height + panel->headerPanel->size().height};
    }

    HostedWindow window;
    boost::shared_ptr<ControlPanel> panel;
};

TEST_F(PanelWindow, TheWindowTakesTheSizeOfTheShownTab) {
    show(40, 30);
    const SIZE wanted = contentSize();
    ASSERT_FALSE(wanted.cx == 40 && wanted.cy == 30);
    EXPECT_EQ(clientSize().cx, wanted.cx);
    EXPECT_EQ(clientSize().cy, wanted.cy);
    EXPECT_EQ(panel->helpManager.rightLimit, wanted.cx);

    // A tooltip for a widget at the right edge now ends at the window's edge.
    panel->labelToolTip->setMinSize(HV::GWD::WidgetSize{30, 10});
    panel->helpManager.show(panel->btnAbout.get(), u"About");
    const int labelEnd = panel->labelToolTip->position().x + panel->labelToolTip->size().width +
                         panel->labelToolTip->outerMargin().right;
    EXPECT_LE(labelEnd, wanted.cx);
}

TEST_F(PanelWindow, AnEmptyClientAreaIsNeverResized) {
    show(0, 0);
    panel->fitWindowToContent();
    EXPECT_EQ(clientSize().cx, 0);
    EXPECT_EQ(clientSize().cy, 0);
    EXPECT_EQ(panel->helpManager.rightLimit, 0);
}

}  // namespace
}  // namespace cpltest
