// The record of the drag-and-drop events 1300 (drag over) and 1301 (drop).
#pragma once

#include <uia/data_object.h>

#include <cstdint>

namespace HV::UIA {

class EventTarget;

struct DragDropEventData {
    int x = 0;  // the pointer in the window's client coordinates
    int y = 0;
    int modifiers = 0;                 // the modifier mask of the drag's key state
    DataObject* data = nullptr;        // what is dragged
    std::uint32_t effect = 0;          // 1300: the effect the handler chose; 1301: the one accepted last
    std::uint32_t allowedEffects = 0;  // 1300: the effects the drag's source allows
    EventTarget* target = nullptr;     // 1300: the object that accepts the drag
    void* handlerData[2] = {nullptr, nullptr};  // for the handlers' own use

    bool getData(ClipBoardFormat& format) const { return data && data->getData(format); }
};

}  // namespace HV::UIA
