#include <gwd/drag_drop.h>

#include <gwd/widget_flags.h>

namespace HV::GWD {
namespace {
InternalFormatReader gFormatReader = nullptr;
}

void DragDropEventTarget::setInternalFormatReader(InternalFormatReader reader) {
    gFormatReader = reader;
}

bool DragDropEventTarget::findAcceptingHandler(void* data) {
    currentTarget = nullptr;
    std::uint64_t payload[2] = {0, 0};
    if (!formatHandlers.empty() && gFormatReader && gFormatReader(data, payload)) {
        for (DropHandler* handler : formatHandlers) {
            if (handler->key == payload[1] && handler->accept(data, payload)) {
                currentTarget = handler;
                return true;
            }
        }
    }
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
