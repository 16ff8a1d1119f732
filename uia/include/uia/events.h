// The UI events: their codes, the records they carry, the modifier mask and the key codes that
// keyboard and mouse events share.
#pragma once

#include <cstdint>

namespace HV::UIA {

class HMenu;
struct IdleTimerEntry;

namespace Event {

enum : std::uint32_t {
    kIdleTick = 2,  // IdleTickData; extra: elapsed ms

    kMouseButton = 1000,       // MouseEventData
    kMouseDrag = 1001,         // MouseEventData: moved while the window holds the capture
    kMouseMove = 1002,         // MouseEventData: moved without capture
    kMouseWheel = 1003,        // WheelEventData
    kMouseEnter = 1004,        // MouseEventData; the move event follows
    kMouseLeave = 1005,        // MouseEventData at (0, 0)
    kKeyDown = 1100,           // KeyEventData (also repeats)
    kKeyUp = 1101,             // KeyEventData: key and position code
    kCharacter = 1102,         // zero-terminated wide text of the character (code above 31)
    kModifiersChanged = 1103,  // KeyEventData {modifier mask, 0}
    kDeadKey = 1104,           // zero-terminated wide text of the accent
    kCommand = 1200,           // CommandEventData
    kMenuItemQuery = 1201,     // MenuCommandState
    kPopupMenuInit = 1202,     // PopupMenuInitData
    kDragOver = 1300,          // DragDropEventData; true accepts
    kDrop = 1301,              // DragDropEventData; true: dropped
    kDragLeave = 1303,

    kWindowCreated = 1000000,
    kWindowDestroyed = 1000001,
    kPaint = 1000002,
    kSizeChanged = 1000003,  // int kind: 0 normal, 1 maximised, 2 minimised
    kRaised = 1000004,
    kActivated = 1000005,
    kDeactivated = 1000006,
    kCaptureCancelled = 1000007,
    kFocusGained = 1000008,
    kFocusLost = 1000009,
    kSizeLimits = 1000010,  // MinMaxSizeQuery, filled in by the handler
    kZoomSize = 1000011,    // int width, int height, filled in by the handler
    kCloseQuery = 1000012,  // bool, true on entry; false vetoes
    kAboutToShow = 1000013,
    kDialogCancel = 1000014,  // bool, true on entry

    kApplicationActivated = 10000,
    kApplicationDeactivated = 10001,
    kQuitQuery = 10002,        // bool, true on entry; false vetoes
    kInstanceForward = 10003,  // HV::GP::Path* of the file a second instance forwarded
    kDisplayChanged = 10005,
};

}  // namespace Event

// Command ids the UI layer itself gives a meaning.
namespace Command {
enum : int { kQuit = 30002, kZoomWindow = 30301, kShowToolbar = 30311 };
}

// Modifier mask, also ORed into key codes.
namespace Modifier {
enum : int {
    kShift = 0x10000000,
    kCtrl = 0x20000000,
    kAlt = 0x40000000,
    kWindows = 0x01000000,  // only beside one of the three above
    kKeypad = 0x00800000,   // key codes only: the key came from the numeric keypad
};
}

// Key values of the low 17 bits of a key code; every other key is its character.
namespace Key {
enum : int {
    kEsc = 1,
    kBackspace,
    kTab,
    kCapsLock,
    kEnter,
    kShift,
    kCtrl,
    kIns,
    kDel,
    kHome,
    kEnd,
    kPageUp,
    kPageDown,
    kUp,
    kDown,
    kLeft,
    kRight,
    kNumLock,
    kSpace = 32,
    kF1 = 0x10001,  // to kF1 + 11 for F12
    kMask = 0x1FFFF,
};
}

struct MouseEventData {
    int x = 0;  // client coordinates
    int y = 0;
    int modifiers = 0;
    int button = 0;  // 1 left, 2 right, 4 middle
    int action = 0;  // 1 press, 2 release, 3 double-click
};

struct WheelEventData {
    int x = 0;
    int y = 0;
    int modifiers = 0;
    int delta = 0;     // one notch is getWheelDelta()
    int vertical = 1;  // 0 while Shift is held: horizontal scrolling
};

struct KeyEventData {
    int key = 0;             // key value with the modifier mask ORed in
    int positionCode = -1;   // the key's physical position, -1 for none
    bool firstPress = true;  // false for an auto-repeat
};

struct CommandEventData {
    int commandId = 0;
};

struct PopupMenuInitData {
    int index = -1;
    HMenu* menu = nullptr;
};

struct MinMaxSizeQuery {
    int flags = 0;  // bit 0 a minimum is given, bit 1 a maximum
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
};

struct IdleTickData {
    IdleTimerEntry* entry = nullptr;
    int periodMs = 0;
};

// The modifier mask of the keyboard state as of the message being handled.
int getModifierKeys();
// The wheel delta of one notch: 120.
int getWheelDelta();

}  // namespace HV::UIA
