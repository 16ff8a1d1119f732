// The two drag-and-drop bases of every widget: the drop target side, which hands the UI layer's
// drag events 1300 to 1303 to registered drop handlers, and the drag-start side.
#pragma once

#include <uia/drag_drop_event_data.h>
#include <uia/drop_source.h>
#include <uia/event_target.h>
#include <uia/events.h>

#include <boost/function.hpp>

#include <cstdint>
#include <vector>

namespace HV::GWD {

// The UI layer's drag record. The pane makes its position widget-relative while it asks a widget.
using DragOverData = UIA::DragDropEventData;

// One candidate receiver of a drop.
class DropHandler {
public:
    virtual ~DropHandler() = default;
    virtual bool drop(void* data) = 0;
    // payload: the decoded in-process payload for a format handler, else null.
    virtual bool accept(void* data, const std::uint64_t* payload) = 0;
    boost::function<void()> onLeave;
    std::uint64_t key = 0;  // format handlers: matched against the payload's second word
};

// Hands the drag events of a widget to its drop handlers. The data of 1300 and 1301 is the UI
// layer's drag record (DragOverData); format handlers are asked when its data carries the
// in-process format (UIA::InternalClipBoardFormat), with the format's two payload words.
class DragDropEventTarget : public UIA::EventTarget {
public:
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override;

    std::vector<DropHandler*> dropHandlers;
    std::vector<DropHandler*> formatHandlers;
    DropHandler* currentTarget = nullptr;

private:
    bool findAcceptingHandler(void* data);
};

class DragDropSource : public UIA::DropSource {
public:
    // Answers of dispatchDragCheck.
    enum eCheck : int { kPassOn = 0, kConsumed = 1, kDragStarted = 2 };

    bool acceptDragStart(const UIA::MouseEventData& press, const UIA::MouseEventData& event) override;

    // Examines a widget mouse code before the widget's onMouse sees it.
    int dispatchDragCheck(std::uint32_t code, const UIA::MouseEventData& data);

    boost::function<void(const UIA::MouseEventData&)> startDragFunction;
    boost::function<bool(const UIA::MouseEventData&)> dragAcceptFunction;
};

}  // namespace HV::GWD
