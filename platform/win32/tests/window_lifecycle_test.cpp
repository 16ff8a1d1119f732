// Creating and destroying windows: the messages in Windows' order, failed creation, the order of
// destruction through a window tree, owned windows, and windows of threads that end.
#include "window_test_support.h"

#include <atomic>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::ScopedHandle;
using hv::win32::test::WindowTest;

const std::vector<UINT> kCreation = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE,
                                     WM_CREATE,        WM_SIZE,     WM_MOVE};

// Uses the logging class, so every message the procedure sees is recorded. WS_OVERLAPPEDWINDOW
// includes a sizing frame, so this window is first asked for its limits with WM_GETMINMAXINFO.
TEST_F(WindowTest, CreationSendsItsMessagesInWindowsOrder) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW, nullptr, u"Caption");
    ASSERT_NE(w, nullptr);
    // messagesOf keeps only this window's messages that appear in the list, in logged order, so
    // comparing the result with the list itself checks both that each message arrived and their
    // order.
    EXPECT_EQ(MessageLog::instance().messagesOf(w, kCreation), kCreation);

    // WM_SIZE reports the client area that WM_NCCALCSIZE left, WM_MOVE its origin.
    RECT client;
    GetClientRect(w, &client);
    for (auto& e : MessageLog::instance().entries()) {
        if (e.hwnd == w && e.message == WM_SIZE) {
            // WM_SIZE packs the client width in the low word of lParam and the height in the high
            // word; GetClientRect's rectangle starts at (0, 0), so its right and bottom are that
            // width and height.
            EXPECT_EQ(LOWORD(e.lParam), client.right);
            EXPECT_EQ(HIWORD(e.lParam), client.bottom);
        }
    }
    char16_t title[16];
    // The count returned excludes the terminator: "Caption" is 7 characters, which fits the
    // 16-element buffer.
    EXPECT_EQ(GetWindowTextW(w, title, 16), 7) << "the default WM_NCCREATE stores the window name";
    EXPECT_EQ(std::u16string(title), u"Caption");

    // A popup without a sizing frame is not asked for its limits.
    HWND popup = makeWindow(WS_POPUP);
    // The braced vector is parenthesised because EXPECT_EQ is a macro, and the commas inside the
    // braces would otherwise split its arguments.
    EXPECT_EQ(MessageLog::instance().messagesOf(popup, kCreation),
              (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
}

TEST_F(WindowTest, VisibleCreationShowsAndActivatesAfterCreate) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    // WS_VISIBLE makes creation show and then activate the window only after WM_CREATE has
    // returned; filtering to these seven keeps WM_SIZE and WM_MOVE out of the comparison.
    auto order =
        MessageLog::instance().messagesOf(w, {WM_CREATE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING,
                                              WM_WINDOWPOSCHANGED, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS});
    EXPECT_EQ(order, (std::vector<UINT>{WM_CREATE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                        WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);
    EXPECT_EQ(GetForegroundWindow(), w);
}

TEST_F(WindowTest, ChildCreationNotifiesTheParentUnlessAskedNotTo) {
    HWND parent = makeWindow();
    // For a child window, the HMENU argument carries its identifier, 7 here, which comes back in
    // WM_PARENTNOTIFY.
    HWND child = CreateWindowExW(0, kLoggingClass, u"", WS_CHILD, 0, 0, 10, 10, parent,
                                 reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(7)), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // The log was not cleared after the parent was made, so the three entries are the parent's own
    // WM_CREATE, the child's WM_CREATE, and then the parent's notification: the parent hears of
    // the child only after the child's WM_CREATE.
    auto seq = MessageLog::instance().sequence({WM_CREATE, WM_PARENTNOTIFY});
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_EQ(seq[1], std::make_pair(child, static_cast<UINT>(WM_CREATE)));
    EXPECT_EQ(seq[2], std::make_pair(parent, static_cast<UINT>(WM_PARENTNOTIFY)));
    auto notify = MessageLog::instance().entries();
    auto it =
        std::find_if(notify.begin(), notify.end(), [](auto& e) { return e.message == WM_PARENTNOTIFY; });
    // The low word is the event (WM_CREATE) and the high word is the child's identifier; lParam
    // carries the child's handle.
    EXPECT_EQ(it->wParam, MAKEWPARAM(WM_CREATE, 7));
    EXPECT_EQ(reinterpret_cast<HWND>(it->lParam), child);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_TRUE(IsChild(parent, child));

    // Clearing the log keeps the first child's notification from being counted against the second
    // child.
    MessageLog::instance().clear();
    HWND quiet = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kLoggingClass, u"", WS_CHILD, 0, 0, 10, 10, parent,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(quiet, nullptr);
    EXPECT_TRUE(MessageLog::instance().messagesOf(parent, {WM_PARENTNOTIFY}).empty());

    // Resetting the error first means the check below sees only what this failed call set.
    SetLastError(0);
    // A WS_CHILD window with no parent cannot be created.
    EXPECT_EQ(
        CreateWindowExW(0, kLoggingClass, u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

// A procedure that refuses to be created at the step named by its creation parameter.
LRESULT CALLBACK refusingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    hv::win32::test::MessageLog::instance().add({hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    if (msg == WM_NCCREATE || msg == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // lpCreateParams carries the message number at which to refuse, passed as
        // CreateWindowExW's last argument. Returning FALSE from WM_NCCREATE or -1 from WM_CREATE
        // aborts creation.
        UINT refuseAt = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(cs->lpCreateParams));
        if (msg == refuseAt) return msg == WM_NCCREATE ? FALSE : -1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, RefusedCreationEndsTheWindowWithItsDestroyMessages) {
    ASSERT_NE(hv::win32::test::registerSimpleClass(u"HvRefusing", refusingProc), 0);
    struct Case {
        UINT refuseAt;
        std::vector<UINT> tail;  // what the window hears after the refusal
    };
    // Refused at WM_NCCREATE, the window never got WM_CREATE, so it hears only WM_NCDESTROY.
    // Refused at WM_CREATE, it gets WM_DESTROY and then WM_NCDESTROY.
    for (const Case& c : {Case{WM_NCCREATE, {WM_NCDESTROY}}, Case{WM_CREATE, {WM_DESTROY, WM_NCDESTROY}}}) {
        MessageLog::instance().clear();
        HWND w = CreateWindowExW(0, u"HvRefusing", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(c.refuseAt)));
        EXPECT_EQ(w, nullptr);
        auto all = MessageLog::instance().entries();
        ASSERT_FALSE(all.empty());
        // CreateWindowExW returned null, so the handle the window briefly had is taken from the
        // first logged entry; after clear() that entry is the new window's WM_NCCREATE.
        HWND made = all.front().hwnd;
        auto seq =
            MessageLog::instance().messagesOf(made, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY});
        std::vector<UINT> expected{WM_NCCREATE};
        if (c.refuseAt == WM_CREATE) expected.push_back(WM_CREATE);
        // For example, refusing at WM_CREATE builds {WM_NCCREATE, WM_CREATE, WM_DESTROY,
        // WM_NCDESTROY}, and refusing at WM_NCCREATE builds {WM_NCCREATE, WM_NCDESTROY}.
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(seq, expected) << c.refuseAt;
        EXPECT_FALSE(IsWindow(made));
    }
    EXPECT_TRUE(UnregisterClassW(u"HvRefusing", nullptr)) << "no window is left counted against the class";
}

// Counts WM_NCDESTROY messages during which IsWindow still accepts the handle; it is reset just
// before the tree is destroyed.
std::atomic<int> liveChecks{0};

LRESULT CALLBACK checkingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    hv::win32::test::MessageLog::instance().add({hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    if (msg == WM_NCDESTROY && IsWindow(hwnd)) ++liveChecks;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, DestroyGoesDownParentFirstAndBackUpChildrenFirst) {
    ASSERT_NE(hv::win32::test::registerSimpleClass(u"HvChecking", checkingProc), 0);
    auto make = [](HWND parent) {
        return CreateWindowExW(0, u"HvChecking", u"", parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW, 0,
                               0, 50, 50, parent, nullptr, nullptr, nullptr);
    };
    HWND top = make(nullptr);
    HWND first = make(top);
    HWND grandchild = make(first);
    HWND second = make(top);
    // A WS_POPUP given a parent handle gets that window as its owner rather than as its parent, as
    // the GW_OWNER check confirms.
    HWND owned = CreateWindowExW(0, u"HvChecking", u"", WS_POPUP, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && first && grandchild && second && owned);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    MessageLog::instance().clear();
    liveChecks = 0;

    ASSERT_TRUE(DestroyWindow(top));
    using P = std::pair<HWND, UINT>;
    auto seq = MessageLog::instance().sequence({WM_DESTROY, WM_NCDESTROY});
    // Owned windows are destroyed completely first. WM_DESTROY then goes down the tree, parent
    // before children and siblings in creation order; WM_NCDESTROY comes back up, children before
    // their parent.
    EXPECT_EQ(seq, (std::vector<P>{{owned, WM_DESTROY},
                                   {owned, WM_NCDESTROY},  // owned windows go first
                                   {top, WM_DESTROY},
                                   {first, WM_DESTROY},
                                   {grandchild, WM_DESTROY},
                                   {second, WM_DESTROY},
                                   {grandchild, WM_NCDESTROY},
                                   {first, WM_NCDESTROY},
                                   {second, WM_NCDESTROY},
                                   {top, WM_NCDESTROY}}));
    // Five windows are destroyed, and each one counts once.
    EXPECT_EQ(liveChecks.load(), 5) << "every handle is valid during its own WM_NCDESTROY";
    for (HWND h : {top, first, grandchild, second, owned}) EXPECT_FALSE(IsWindow(h));
    // A second destroy of the same handle fails, and the error names the invalid handle.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(UnregisterClassW(u"HvChecking", nullptr));
}

TEST_F(WindowTest, AChildAnnouncesItsDestructionToItsParent) {
    HWND parent = makeWindow();
    // Identifier 3 goes in the HMENU argument, as for any child.
    HWND child = CreateWindowExW(0, kLoggingClass, u"", WS_CHILD, 0, 0, 10, 10, parent,
                                 reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(3)), nullptr, nullptr);
    MessageLog::instance().clear();
    DestroyWindow(child);
    auto seq = MessageLog::instance().sequence({WM_PARENTNOTIFY, WM_DESTROY});
    ASSERT_EQ(seq.size(), 2u);
    // On destruction, the parent is told before the child gets WM_DESTROY, the reverse of
    // creation, where the notification follows WM_CREATE.
    EXPECT_EQ(seq[0], std::make_pair(parent, static_cast<UINT>(WM_PARENTNOTIFY)));
    EXPECT_EQ(seq[1], std::make_pair(child, static_cast<UINT>(WM_DESTROY)));
    // Once destroyed, the child is unlinked, so the parent has no first child left.
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
}

TEST_F(WindowTest, OnlyTheOwningThreadDestroysAndAThreadTakesItsWindowsAlong) {
    HWND theirs = nullptr;
    ScopedHandle made(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle finish(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The thread's body, captured by reference, writes the handle, signals made, and then blocks
    // on finish, so the window's thread stays alive while this thread tries to destroy the window.
    auto body = [&]() -> DWORD {
        theirs = CreateWindowExW(0, kLoggingClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        SetEvent(made);
        WaitForSingleObject(finish, INFINITE);
        return 0;
    };
    ScopedHandle thread(hv::win32::test::startThread(&body));
    // The five-second bound makes a stuck thread fail the test instead of hanging it.
    ASSERT_EQ(WaitForSingleObject(made, 5000), WAIT_OBJECT_0);
    ASSERT_NE(theirs, nullptr);
    DWORD pid = 0;
    // GetWindowThreadProcessId returns the creating thread's id and fills in the process id.
    EXPECT_EQ(GetWindowThreadProcessId(theirs, &pid), GetThreadId(thread));
    EXPECT_EQ(pid, GetCurrentProcessId());
    SetLastError(0);
    // Only the creating thread may destroy the window; from here, the call fails with
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(DestroyWindow(theirs));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Releasing the thread lets it return; its window is destroyed along with it.
    SetEvent(finish);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsWindow(theirs)) << "the window ended with its thread";
    // Sending to the dead handle returns 0.
    EXPECT_EQ(SendMessageW(theirs, WM_USER, 0, 0), 0);
}

}  // namespace
