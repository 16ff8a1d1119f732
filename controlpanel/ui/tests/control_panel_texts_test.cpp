// The shared texts: processing-state names and printf-style wide texts.
#include "control_panel_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlPanelTexts, ProcessingStatesBeyondTheTableShowThePlaceholder) {
    EXPECT_EQ(processingStateName(0), u"Idle");
    EXPECT_EQ(processingStateName(1), u"Streaming");
    EXPECT_EQ(processingStateName(2), u"Panic");
    EXPECT_EQ(processingStateName(3), u"-");
    EXPECT_EQ(processingStateName(0xFFFFFFFF), u"-");
}

TEST(ControlPanelTexts, Formatting) {
    EXPECT_EQ(formatText("%u samples", 1526u), u"1526 samples");
    EXPECT_EQ(decimalText(4294967295u), u"4294967295");
    EXPECT_EQ(signedDecimalText(-5), u"-5");
    // A text longer than the formatting buffer is cut, not overrun.
    volatile int width = 200;  // known only at run time, as a long value would be
    EXPECT_EQ(formatText("%0*d", static_cast<int>(width), 1).size(), 127u);
}

}  // namespace
