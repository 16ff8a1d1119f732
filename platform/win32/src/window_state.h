// The state behind windows, classes and message queues of one process, shared by the files of
// that family. One lock guards all of it, as one critical section guards USER on Windows; nobody
// calls a window procedure, a timer procedure or a backend while holding it.
#pragma once

#include <win32/internal/popup_menu.h>
#include <win32/internal/tray_icons.h>
#include <win32/internal/window_surface.h>
#include <win32/winuser.h>

#include "rect_region.h"
#include "sync_support.h"  // currentThreadId

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hv::win32::user {

std::mutex& stateLock();
using Guard = std::unique_lock<std::mutex>;

DWORD currentProcessId();

// ---- Window handles --------------------------------------------------------------------------
// A window handle tells which process owns the window, so any process can route a call to it:
// bits 40 and up hold the process id, bits 32-39 a random tag of this process run (so a recycled
// process id does not revive old handles), bits 0-31 a serial number.
HWND makeHwnd(std::uint32_t serial);
DWORD processOfHwnd(HWND hwnd);
bool isLocalHwnd(HWND hwnd);
bool isRemoteHwnd(HWND hwnd);
// Pseudo windows of the system: the desktop and the parent of message-only windows.
HWND desktopHwnd();
HWND messageRootHwnd();

// Case-insensitive comparison of class names and window titles (ASCII letters fold).
bool equalNoCase(std::u16string_view a, std::u16string_view b);
std::u16string textOf(LPCWSTR text);  // null gives ""

struct ThreadQueue;
struct Window;

struct WindowClass {
    ATOM atom = 0;
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtraBytes = 0;
    int wndExtraBytes = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::u16string menuNameText;
    LPCWSTR menuName = nullptr;  // the resource id or a pointer into menuNameText
    std::vector<unsigned char> extra;
    int windowCount = 0;
    bool system = false;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    TIMERPROC proc = nullptr;
    std::uint64_t due = 0;  // user-clock milliseconds
    bool pending = false;   // expired, its WM_TIMER not yet taken
    std::uint64_t expiredAt = 0;
};

// A message handed to another thread's queue: a send (the sender waits for the result), a
// notification (nobody waits), or a call that runs a piece of this library on the window's thread.
struct SentMessage {
    enum class Kind { Send, Notify, Call };
    Kind kind = Kind::Send;
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> call;
    // Runs without the lock on the thread that completes the message.
    std::function<void(LRESULT result, bool delivered)> onDone;
    std::shared_ptr<ThreadQueue> waiter;  // woken when done
    std::shared_ptr<void> payload;        // data lParam points into, freed with the message
    bool done = false;
    bool delivered = false;
    bool fromOtherProcess = false;
    LRESULT result = 0;
};

// A sent message (not a call) of that kind, its other fields at their defaults.
inline std::shared_ptr<SentMessage> makeSentMessage(SentMessage::Kind kind, HWND hwnd, UINT message,
                                                    WPARAM wParam, LPARAM lParam) {
    auto sent = std::make_shared<SentMessage>();
    sent->kind = kind;
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    return sent;
}

struct ThreadQueue {
    ThreadQueue();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    DWORD tid = 0;
    bool alive = true;
    int wakeFd = -1;                             // eventfd: written whenever something arrives
    int timerFd = -1;                            // timerfd: armed for the next timer due
    int pollFd = -1;                             // epoll over both: the one descriptor waits use
    mutable std::atomic<bool> signalled{false};  // wakeFd holds a count: no need to write again
    std::uint64_t armedDue = 0;                  // when timerFd is armed for (0: disarmed)

    std::deque<std::shared_ptr<SentMessage>> incoming;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    // The whole key state as it was right after each input message, kept beside it; taking the
    // message makes it the thread's own key state (what GetKeyState answers).
    std::deque<std::array<BYTE, 256>> inputKeys;
    std::array<BYTE, 256> keys{};
    bool quitPending = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT changeBits = 0;  // QS_* kinds that arrived since the thread last looked
    std::vector<std::shared_ptr<SentMessage>> receiving;  // sent messages being handled, innermost last

    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND trackLeave = nullptr;

    LONG lastMessageTime = 0;
    DWORD lastMessagePos = 0;
    int paintWindows = 0;  // windows of this thread with a pending update

    void wakeLocked(UINT bits);  // records new kinds and signals the descriptor
    void signal() const;
    void drain() const;
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    std::shared_ptr<ThreadQueue> queue;
    DWORD tid = 0;
    enum class Life { Creating, Alive, Destroying, Dead };
    Life life = Life::Creating;
    bool destroySent = false;

    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;  // control id of a child, menu of a top-level window
    HINSTANCE instance = nullptr;
    std::vector<unsigned char> extra;

    Window* parent = nullptr;  // null for top-level and message-only windows
    HWND owner = nullptr;
    bool messageOnly = false;
    std::vector<std::shared_ptr<Window>> children;  // z-order, top first

    RECT rect{};        // window rectangle in the parent's client coordinates (screen for top-level)
    RECT client{};      // client rectangle, same coordinates
    RECT normalRect{};  // restored rectangle while minimised or maximised
    POINT minPos{-1, -1};
    POINT maxPos{-1, -1};
    bool restoreMaximized = false;
    std::int64_t zStamp = 0;  // raise time, orders top-level windows of different processes

    bool updatePending = false;
    RectRegion update;  // the update region, client coordinates
    bool erasePending = false;
    bool ncPaintPending = false;  // the frame is to be drawn again (WM_NCPAINT at the next paint)

    std::vector<std::pair<std::u16string, HANDLE>> props;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::shared_ptr<Surface> surface;

    bool isAlive() const { return life == Life::Creating || life == Life::Alive || life == Life::Destroying; }
    bool isTopLevel() const { return !parent && !messageOnly; }
};

// ---- Registry (all under the lock) ----------------------------------------------------------

std::uint32_t nextWindowSerial();
void registerWindowLocked(const std::shared_ptr<Window>& window);
void unregisterWindowLocked(HWND hwnd);
// A local window that has not finished destruction, or null.
std::shared_ptr<Window> findWindowLocked(HWND hwnd);
// Local top-level windows, z-order top first; message-only windows in creation order.
std::vector<std::shared_ptr<Window>>& topLevelWindowsLocked();
std::vector<std::shared_ptr<Window>>& messageOnlyWindowsLocked();
// Every live local window, parents before children.
std::vector<std::shared_ptr<Window>> allWindowsLocked();
// Sets last error ERROR_INVALID_WINDOW_HANDLE when hwnd names no local window.
std::shared_ptr<Window> windowOrError(HWND hwnd);

// Coordinates.
POINT clientOriginOnScreenLocked(const Window& window);
RECT windowRectOnScreenLocked(const Window& window);
bool isVisibleLocked(const Window& window);  // visible with every ancestor
bool isDescendantLocked(const Window& ancestor, const Window& window);
Window* topLevelOfLocked(Window& window);

// Ends a window after its WM_NCDESTROY: unlinks it and its children, drops its timers and
// messages, tells the backend (takes the lock itself; harmless when already done).
void finishDestroyedWindow(const std::shared_ptr<Window>& window);
// The same without messages or backend calls, for a whole tree (a thread's windows at its exit).
void discardWindowTreeLocked(const std::shared_ptr<Window>& window, std::vector<HWND>* gone);

// ---- Queues -----------------------------------------------------------------------------------

// The calling thread's queue, created on first use (takes the lock itself).
std::shared_ptr<ThreadQueue> currentQueue();
std::shared_ptr<ThreadQueue> currentQueueLocked();
std::shared_ptr<ThreadQueue> queueOfThreadLocked(DWORD tid);
std::vector<std::shared_ptr<ThreadQueue>> allQueuesLocked();

// ---- Messages ---------------------------------------------------------------------------------

// Calls the window's procedure on the current thread, which owns the window.
LRESULT callWindow(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends to a window of this process from any thread; a window of another thread gets the message
// through its queue while this thread waits, serving messages sent to it. ok is false when the
// window is gone or the wait timed out (last error set).
LRESULT sendToLocalWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool* ok);
// Runs fn on the thread that owns the local window (at once when that is this thread).
bool runOnWindowThread(HWND hwnd, const std::function<LRESULT()>& fn, DWORD timeoutMs, LRESULT* result);
// Queues a sent message for the thread and, when it has a waiter, waits for it serving sends.
bool deliverToQueue(const std::shared_ptr<ThreadQueue>& queue, const std::shared_ptr<SentMessage>& sent,
                    DWORD timeoutMs);
// Handles one sent message on the current thread.
void receiveSentMessage(const std::shared_ptr<SentMessage>& sent);
// Completes a sent message (result and waking) unless it already was.
void completeSentMessage(const std::shared_ptr<SentMessage>& sent, LRESULT result, bool delivered);
// Processes every sent message waiting for the current thread; true when there was one.
bool processIncomingSends(const std::shared_ptr<ThreadQueue>& queue);
// Waits until the queue's descriptor is readable or the time-out passes (INFINITE: no limit).
void waitOnQueue(const std::shared_ptr<ThreadQueue>& queue, DWORD timeoutMs);

// Posts a message to a local window's thread (or the thread for a null window) under the lock.
bool postLocked(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg, bool atFront = false);
// A posted message stamped with the message clock and the pointer position.
MSG makePostedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The same with the pointer position given (input, made where the cursor is already known).
MSG makeMessageAt(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT pt);
void purgeWindowMessagesLocked(ThreadQueue& queue, HWND hwnd);

// ---- Timers and clock -------------------------------------------------------------------------

std::uint64_t userClockMs();
// Marks expired timers pending and re-arms the timer descriptor.
void refreshTimersLocked(ThreadQueue& queue);
void removeWindowTimersLocked(ThreadQueue& queue, HWND hwnd);
bool isTimerProcRegisteredLocked(const ThreadQueue& queue, HWND hwnd, UINT_PTR id, TIMERPROC proc);
// Takes the next pending timer that matches the filter; fills msg; removes when asked.
bool takeTimerMessageLocked(ThreadQueue& queue, HWND filter, UINT min, UINT max, bool remove, MSG* msg);
bool messageMatchesFilterLocked(const MSG& msg, HWND filter, UINT min, UINT max);

// ---- Paint ------------------------------------------------------------------------------------

void invalidateLocked(Window& window, const RECT* rect, bool erase, bool withChildren);
void validateLocked(Window& window, const RECT* rect);
// The first window of the queue's thread that wants WM_PAINT and matches the filter.
HWND findPaintWindowLocked(ThreadQueue& queue, HWND filter);

// ---- Classes --------------------------------------------------------------------------------

std::shared_ptr<WindowClass> findClassLocked(LPCWSTR className, HINSTANCE instance);
// The class name a class argument (a name or an atom) stands for; empty for an unknown atom.
std::u16string classNameForArgumentLocked(LPCWSTR className);
std::shared_ptr<WindowClass> registerSystemClassLocked(std::u16string name, ATOM atom, WNDPROC proc,
                                                       UINT style, int wndExtraBytes);

// ---- Geometry and activation ------------------------------------------------------------------

struct FrameSize {
    int left, top, right, bottom;
};
// The frame AdjustWindowRectEx adds; the client frame adds the scroll bars the style asks for.
FrameSize frameSizeFor(DWORD style, DWORD exStyle, bool menu);
FrameSize clientFrameFor(DWORD style, DWORD exStyle, bool menu);
POINT minimizedSize();
MINMAXINFO defaultMinMaxInfoLocked(const Window& window);
// The defaults as the window amends them in WM_GETMINMAXINFO (on the window's thread).
MINMAXINFO queryMinMaxInfo(const std::shared_ptr<Window>& window);
// What DefWindowProcW does with WM_WINDOWPOSCHANGING: keeps a sizable or overlapped window's new
// size within its track sizes.
void limitToTrackSize(HWND hwnd, WINDOWPOS* pos);
std::int64_t nextZStamp();
// Puts a top-level window at its place in the z-order (HWND_TOP, HWND_BOTTOM, HWND_TOPMOST,
// HWND_NOTOPMOST or after a window); owned windows stay above their owner.
void placeTopLevelLocked(const std::shared_ptr<Window>& window, HWND insertAfter);
std::shared_ptr<Window> windowFromPointLocked(POINT point);
// The caption of a window with one and its buttons (empty rectangles for those it lacks), in
// screen coordinates: the close box at the right end, then maximise and minimise.
struct CaptionLayout {
    RECT caption{}, close{}, maximize{}, minimize{};
};
CaptionLayout captionLayoutLocked(const Window& window);
CaptionLayout captionLayout(HWND hwnd);
// What DefWindowProcW answers to WM_NCHITTEST for a screen point.
LRESULT defaultHitTestLocked(const Window& window, POINT screen);
void validateTreeLocked(Window& window);
RECT primaryWorkAreaLocked();
RECT primaryMonitorRectLocked();
// SetWindowPos on the owner thread (the messages go to the window's procedure).
bool setWindowPosOnOwner(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
bool showWindowOnOwner(HWND hwnd, int command);
// Activates a top-level window of the current thread (or deactivates when null).
void activateOnOwner(HWND hwnd, bool fromClick);
void clearFocusStateForDestroyLocked(ThreadQueue& queue, const Window& window,
                                     std::vector<std::function<void()>>* after);
void forgetWindowInputStateLocked(HWND hwnd);
void forgetClickTrackingLocked(HWND hwnd);
// Where key input goes: the focus window of the thread that owns the foreground window.
HWND keyboardTargetLocked();
// The key state as the devices have it now (GetAsyncKeyState).
std::array<BYTE, 256> asyncKeyStateLocked();
// The window that takes over activation when this one hides, minimises or goes.
HWND nextActiveWindowLocked(const Window& window);
// Another process took the foreground from this window: its thread is told.
void loseForegroundFromOtherProcess(HWND hwnd);
// Focus, activation and capture leave a window that is about to be destroyed.
void releaseInputStateForDestroy(const std::shared_ptr<Window>& window);
// Keeps the process-wide foreground and the machine-wide record of it.
void setForegroundRecord(HWND hwnd);
HWND foregroundRecord();

// ---- Other processes --------------------------------------------------------------------------

// Starts (or moves to a new HV_ROOT) this process's window server.
void ensureWindowServer();

// ---- Menu bar ---------------------------------------------------------------------------------
// DefWindowProcW's SC_MOUSEMENU (the bar item under the point) and SC_KEYMENU (0: select the bar;
// else the item with that mnemonic). Both return once the user chose or left the bar.
void trackMenuBarAt(HWND hwnd, POINT screen);
void trackMenuBarByKey(HWND hwnd, char16_t key);
// ---- Display backend --------------------------------------------------------------------------

void notifyWindowChanged(HWND hwnd);
// Opens a popup menu on the installed display backend (call without the lock).
std::unique_ptr<PopupMenuSession> openPopupMenuOnDisplay(const PopupMenuRequest& request);
void notifyTrayIconsChanged(const std::vector<TrayIcon>& icons);
void notifyWindowDestroyed(HWND hwnd);
// A message box on the installed display; 0 when it cannot ask (call without the lock).
int showMessageBoxOnDisplay(const std::u16string& text, const std::u16string& caption, HWND owner,
                            const std::vector<int>& buttons, int defaultButton);
// Input state for the display (call without the lock).
void notifyCaptureChanged(HWND hwnd);
void notifyPointerWarped(POINT screen);
void notifyCursorChanged(HCURSOR cursor, bool shown);
void notifyForegroundChanged(HWND hwnd);
// The monitors changed: every top-level window gets WM_DISPLAYCHANGE (call without the lock).
void broadcastDisplayChange();

}  // namespace hv::win32::user
