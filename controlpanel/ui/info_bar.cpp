/*
 * Builds the info bar's children from left to right (lock, icon, message, SAVE, CANCEL) and shows
 * one level and message at a time. When no hold is running, setMessage saves the message being
 * shown. A non-zero hold then starts a one-tick timer, and onTimer counts ticks and restores the
 * saved message once the count passes the hold. render gets the look and button visibility from
 * infoLevelLook and the text from infoMessages. A button click calls the matching callback only if
 * one is set.
 */
#include "info_bar.h"

#include "info_messages.h"

#include <boost/make_shared.hpp>

using HV::GWD::Button;
using HV::GWD::Label;

namespace {

// The message label takes the width the others leave.
constexpr std::int32_t kMessageIndex = 2;

boost::shared_ptr<Button> addButton(HV::GWD::Bar& bar, const char16_t* name, const char16_t* text,
                                    const boost::function<void()>& clicked) {
    auto button = boost::make_shared<Button>();
    bar.addChild(button, name);
    // Buttons start hidden; render later decides which ones show for the level.
    button->init(text, nullptr);
    button->setVisible(false);
    // The click's signal data is dropped, and the bound member function runs.
    button->connectClicked([clicked](const Button::tSignalData*) { clicked(); });
    return button;
}

boost::shared_ptr<Label> addLabel(HV::GWD::Bar& bar, const char16_t* name) {
    auto label = boost::make_shared<Label>();
    bar.addChild(label, name);
    label->init(u"", nullptr);
    return label;
}

}  // namespace

InfoBar::InfoBar() {
    init(kLeftToRight, nullptr);
    btnLock = addButton(*this, u"btnLock", u"", [this] { lockClicked(); });
    labelInfoIcon = addLabel(*this, u"labelInfoIcon");
    labelInfoMessage = addLabel(*this, u"labelInfoMessage");
    // A message longer than the bar is wide goes on in a further line, whole words each.
    labelInfoMessage->wordWrap = true;
    btnSaveSettings = addButton(*this, u"btnSaveSettings", u"SAVE", [this] { saveClicked(); });
    btnDiscardSettings = addButton(*this, u"btnDiscardSettings", u"CANCEL", [this] { cancelClicked(); });
    // Index 2 is labelInfoMessage, because the children were added in the order lock, icon,
    // message.
    setFlexibleIndex(kMessageIndex);
}

InfoBar::~InfoBar() {
    onLock.clear();
    onSave.clear();
    onCancel.clear();
    btnLock.reset();
    btnSaveSettings.reset();
    btnDiscardSettings.reset();
    labelInfoIcon.reset();
    labelInfoMessage.reset();
}

void InfoBar::setMessage(std::int32_t newLevel, std::int32_t id, std::int32_t hold) {
    // A message is saved only while no hold runs. Example: A is shown, B is held for 5, then C is
    // held for 3; the fourth tick after C brings back A, not B. A message with no hold during a
    // hold is also replaced by A when the hold ends.
    if (holdTicks == 0) {
        savedLevel = level;
        savedMessageId = messageId;
    }
    if (hold != 0) {
        holdTicks = static_cast<std::uint32_t>(hold);
        holdCounter = 0;
        setTimer(1);
    }
    level = newLevel;
    messageId = id;
    // The lock's selection follows the level: unlocked selects it, locked clears it, and other
    // levels leave it as it is.
    if (level == kLevelUnlocked) btnLock->setSelected(true);
    if (level == kLevelLocked) btnLock->setSelected(false);
    render();
}

void InfoBar::onTimer() {
    if (holdTicks == 0) return;
    // The counter first exceeds holdTicks on tick hold+1. So a hold of 2 shows the message for two
    // full ticks and restores it on the third.
    if (++holdCounter > holdTicks) {
        level = savedLevel;
        messageId = savedMessageId;
        holdTicks = 0;
        render();
    }
    // The timer is set again on every tick, even after the hold ends; later ticks then return
    // early.
    setTimer(1);
}

void InfoBar::render() {
    const InfoLevelLook look = infoLevelLook(level);
    setAttribute("background", look.style);
    labelInfoIcon->setAttribute("icon", look.style);
    labelInfoIcon->setVisible(look.icon);
    btnLock->setVisible(look.lock);
    btnSaveSettings->setVisible(look.saveAndCancel);
    btnDiscardSettings->setVisible(look.saveAndCancel);
    // An id without a text changes the look and keeps the text.
    auto text = infoMessages.find(messageId);
    if (text != infoMessages.end()) labelInfoMessage->setText(text->second);
}

void InfoBar::lockClicked() {
    if (onLock) onLock();
}

void InfoBar::saveClicked() {
    if (onSave) onSave();
}

void InfoBar::cancelClicked() {
    if (onCancel) onCancel();
}
