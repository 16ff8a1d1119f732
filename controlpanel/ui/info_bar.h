// The control panel's status line: a level icon, the message text, the startup configuration's
// lock and its SAVE and CANCEL buttons. A message is a level (its look and which buttons show)
// and an id into the message table; a message may be held for a number of ticks, after which the
// message shown before it returns. UI thread only.
#pragma once

#include <gwd/bar.h>
#include <gwd/button.h>
#include <gwd/text_panel.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

class InfoBar : public HV::GWD::Bar {
public:
    InfoBar();
    ~InfoBar() override;

    const char16_t* getClass() const override { return u"InfoBar"; }
    void onTimer() override;

    // Shows a message; a non-zero hold shows it for that many ticks and then brings back the
    // message shown when the first running hold began.
    void setMessage(std::int32_t level, std::int32_t id, std::int32_t hold);

    std::int32_t shownLevel() const { return level; }
    std::int32_t shownMessage() const { return messageId; }
    bool isHolding() const { return holdTicks != 0; }

    boost::shared_ptr<HV::GWD::Button> btnLock;
    boost::shared_ptr<HV::GWD::Button> btnSaveSettings;
    boost::shared_ptr<HV::GWD::Button> btnDiscardSettings;
    boost::shared_ptr<HV::GWD::Label> labelInfoIcon;
    boost::shared_ptr<HV::GWD::Label> labelInfoMessage;

    // Bound by the root panel to the Channel Setup tab.
    boost::function<void()> onLock;
    boost::function<void()> onSave;
    boost::function<void()> onCancel;

private:
    void render();
    void lockClicked();
    void saveClicked();
    void cancelClicked();

    std::int32_t level = 0;
    std::int32_t messageId = 0;
    std::int32_t savedLevel = 0;
    std::int32_t savedMessageId = 0;
    std::uint32_t holdTicks = 0;
    std::uint32_t holdCounter = 0;
};
