/*
 * Lets a window take drops through lists of handlers, and lets a widget start drags through a
 * tracker fed with its mouse events. On drag over, handlers keyed to a source window are tried
 * first when the drag carries the in-process format, then the general handlers in order. The first
 * handler to accept becomes currentTarget, which alone receives the following drop or leave.
 * DragDropSource turns widget mouse codes into the tracker's events and answers whether the event
 * was consumed, passed on or started a drag.
 */
#include <gwd/drag_drop.h>

#include <gwd/widget_flags.h>

#include <uia/clip_board_format.h>

namespace HV::GWD {
namespace {

// The in-process payload of the drag record's data: its two words; false when the data does not
// carry the in-process format.
bool readInternalFormat(void* data, std::uint64_t payload[2]) {
    const auto* record = static_cast<const DragOverData*>(data);
    UIA::InternalClipBoardFormat format;
    if (record == nullptr || !record->getData(format)) return false;
    payload[0] = format.reference();
    payload[1] = format.sourceWindowWord();
    return true;
}

}  // namespace

bool DragDropEventTarget::findAcceptingHandler(void* data) {
    // Cleared first, so that when no handler accepts, a following drop finds none and returns
    // false.
    currentTarget = nullptr;
    std::uint64_t payload[2] = {0, 0};
    if (!formatHandlers.empty() && readInternalFormat(data, payload)) {
        for (DropHandler* handler : formatHandlers) {
            // A keyed handler is tried only when its key equals the payload's source-window word,
            // and it is given both words.
            if (handler->key == payload[1] && handler->accept(data, payload)) {
                currentTarget = handler;
                return true;
            }
        }
    }
    // Also reached when every keyed handler refuses; these handlers get no payload.
    for (DropHandler* handler : dropHandlers) {
        if (handler->accept(data, nullptr)) {
            currentTarget = handler;
            return true;
        }
    }
    return false;
}

bool DragDropEventTarget::handleEvent(std::uint32_t code, void* data, std::uintptr_t) {
    switch (code) {
        case UIA::Event::kDragOver:
            return findAcceptingHandler(data);
        case UIA::Event::kDrop:
            return currentTarget ? currentTarget->drop(data) : false;
        case UIA::Event::kDragLeave:
            if (!currentTarget) return false;
            if (currentTarget->onLeave) currentTarget->onLeave();
            currentTarget = nullptr;
            return true;
        default:
            return false;
    }
}

bool DragDropSource::acceptDragStart(const UIA::MouseEventData& press, const UIA::MouseEventData&) {
    return dragAcceptFunction ? dragAcceptFunction(press) : false;
}

int DragDropSource::dispatchDragCheck(std::uint32_t code, const UIA::MouseEventData& data) {
    switch (code) {
        case WidgetMouse::kLeave:
            handleMouseEvent(UIA::Event::kMouseLeave, data);
            return kPassOn;
        case WidgetMouse::kDown + 1:
            // A press is consumed only while the tracker reports it as pending.
            return handleMouseEvent(UIA::Event::kMouseButton, data) == kPending ? kConsumed : kPassOn;
        case WidgetMouse::kReleased + 1: {
            // The drop source ends its tracking on anything but a press.
            UIA::MouseEventData release = data;
            release.action = 2;
            handleMouseEvent(UIA::Event::kMouseButton, release);
            return kPassOn;
        }
        case WidgetMouse::kHeldMove + 1:
            switch (handleMouseEvent(UIA::Event::kMouseDrag, data)) {
                case kPending:
                    return kConsumed;
                case kStartDrag:
                    // kDragStarted is returned even when no start function is set.
                    if (startDragFunction) startDragFunction(data);
                    return kDragStarted;
                default:
                    return kPassOn;
            }
        default:
            return kPassOn;
    }
}

}  // namespace HV::GWD
