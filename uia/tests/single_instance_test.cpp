// Single instance inside one process: the key window of the first instance, what its receiver
// accepts (only a terminated text of an existing file within the data it was given), and a later
// start's forwarding and activation against a stand-in first instance.
#include "uia_test_support.h"

#include <uia/events.h>
#include <uia/single_instance.h>

#include <gp/path.h>

#include <win32/internal/command_line.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The name is what FindWindowExW looks for under HWND_MESSAGE; LaterStart makes its own
// message-only window with this name, so every test must leave no such window behind, which
// TearDown sees to.
constexpr const char16_t* kKey = u"hvuia-single-instance-test-{0B5C3F52-8E1A-4D77-A1C3-2F6E9D084B21}";

// Each test gets a started foundation, a test application on the module and a hook that records
// every forwarded path. TearDown removes the key window and the top-level windows and resets the
// command line, so the next test starts as a first instance again.
class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // If the foundation failed, the test stops here, before any application is made or set on
        // the module.
        ASSERT_TRUE(foundation.started());
        app = new HV::UIA::test::TestApp;
        app->setTitle(u"Velmo Panel");
        ASSERT_TRUE(module.setApplication(app));
        // The hook answers only kInstanceForward. It records the path's full text and returns
        // `handles`, which the receiver test clears to see that an unhandled forward answers 0;
        // any other code returns false.
        app->onEvent = [this](std::uint32_t code, void* data, std::uintptr_t) {
            if (code != HV::UIA::Event::kInstanceForward) return false;
            forwarded.push_back(static_cast<HV::GP::Path*>(data)->full());
            return handles;
        };
    }
    void TearDown() override {
        // The key window goes first, so the next test's checkSingleInstance can create the same
        // name again.
        HV::UIA::destroySingleInstanceWindow();
        for (HWND hwnd : windows) DestroyWindow(hwnd);
        // LaterStart sets arguments on the command line; left in place, a later test would read
        // them as a file argument.
        hv::win32::setCommandLine(u"uia_tests");
    }

    // Sends WM_COPYDATA whose data is a heap block of exactly `bytes` (ASan sees any read beyond).
    LRESULT sendExact(HWND to, const void* bytes, std::size_t size,
                      ULONG_PTR tag = HV::UIA::kForwardedPathTag) {
        // A size of zero gives a null block, so "no data" sends lpData null with cbData 0.
        // Otherwise the copy makes the receiver's buffer end exactly at `size` bytes.
        std::unique_ptr<unsigned char[]> block(size ? new unsigned char[size] : nullptr);
        if (size) std::memcpy(block.get(), bytes, size);
        COPYDATASTRUCT data{tag, static_cast<DWORD>(size), block.get()};
        return SendMessageW(to, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    LRESULT sendText(HWND to, const std::u16string& text, bool withZero = true) {
        // The size counts the zero only when asked: "ab" gives (2 + 1) * 2 = 6 bytes, and without
        // the zero 4 bytes, so the text then runs to the end of the block with no terminator.
        return sendExact(to, text.c_str(), (text.size() + (withZero ? 1 : 0)) * sizeof(char16_t));
    }

    // RegisterClassW fails harmlessly on later calls because the class already exists, and
    // creation uses it. Windows made later lie above earlier ones, and each is kept for TearDown.
    HWND topLevel(const char16_t* title, DWORD extraStyle = 0) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"HvUiaInstanceMain";
        RegisterClassW(&wc);
        HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW | extraStyle, 0, 0, 100,
                                    100, nullptr, nullptr, nullptr, nullptr);
        windows.push_back(hwnd);
        return hwnd;
    }

    HV::UIA::test::TempRoot root;
    HV::UIA::test::Foundation foundation;
    HV::UIA::test::TestModule module;
    HV::UIA::test::TestApp* app = nullptr;
    // Paths that reached the application's hook, in order of arrival.
    std::vector<std::u16string> forwarded;
    // What the hook answers for a forward; only the receiver test sets it to false.
    bool handles = true;
    std::vector<HWND> windows;
};

TEST_F(SingleInstance, TheFirstStartOwnsTheKeyWindow) {
    EXPECT_TRUE(HV::UIA::checkSingleInstance(kKey, false));
    HWND key = HV::UIA::singleInstanceWindow();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, kKey), key);
    EXPECT_EQ(GetParent(key), nullptr);
    // A second check in the same process finds its own key window, answers true and makes no new
    // one.
    EXPECT_TRUE(HV::UIA::checkSingleInstance(kKey, false)) << "this process owns it already";
    EXPECT_EQ(HV::UIA::singleInstanceWindow(), key);
    // Other messages go to the default procedure.
    EXPECT_EQ(SendMessageW(key, WM_USER + 9, 1, 2), 0);
}

TEST_F(SingleInstance, NoApplicationMeansGoOn) {
    // Deleting what releaseApplication returns leaves the module with no application; the check
    // then lets the start go on and makes no key window.
    delete module.releaseApplication();
    EXPECT_TRUE(HV::UIA::checkSingleInstance(kKey, false));
    EXPECT_EQ(HV::UIA::singleInstanceWindow(), nullptr);
}

// The receiver only reads the data it was given: the text must end with its zero inside it and
// name an existing file. Everything else answers 0 and reaches no handler.
TEST_F(SingleInstance, TheReceiverTakesOnlyATerminatedExistingPath) {
    ASSERT_TRUE(HV::UIA::checkSingleInstance(kKey, false));
    HWND key = HV::UIA::singleInstanceWindow();
    const std::u16string file = root.makeFile("Set List.txt");
    const std::u16string missing = file + u".gone";
    // A zero inside the data with more units after it: only the text before the first zero counts,
    // so this forwards `file` itself.
    std::u16string embedded = file;
    embedded.push_back(u'\0');
    embedded += u"trailing bytes the sender also sent";
    // 12000 units with a terminator, so only the length can make the receiver refuse it.
    const std::u16string tooLong(12000, u'a');
    // Five bytes: an odd size, and the data does not end in a zero unit.
    const unsigned char junk[] = {0xFF, 0xFE, 0x41, 0x00, 0x42};

    struct Case {
        const char* name;
        LRESULT answer;
        std::function<LRESULT()> send;
    };
    // The "another tag" case answers 1, so the receiver does not look at dwData.
    const Case cases[] = {
        {"existing file", 1, [&] { return sendText(key, file); }},
        {"text after the zero is ignored", 1, [&] { return sendText(key, embedded); }},
        {"another tag, same text", 1,
         [&] { return sendExact(key, file.c_str(), (file.size() + 1) * 2, 42); }},
        {"no terminating zero", 0, [&] { return sendText(key, file, false); }},
        {"odd size cutting the zero", 0,
         [&] { return sendExact(key, file.c_str(), (file.size() + 1) * 2 - 1); }},
        {"one byte", 0, [&] { return sendExact(key, "Z", 1); }},
        {"no data", 0, [&] { return sendExact(key, nullptr, 0); }},
        {"empty text", 0, [&] { return sendText(key, u""); }},
        {"binary junk", 0, [&] { return sendExact(key, junk, sizeof junk); }},
        {"file does not exist", 0, [&] { return sendText(key, missing); }},
        {"longer than any path", 0, [&] { return sendText(key, tooLong); }},
        {"no record at all", 0, [&] { return SendMessageW(key, WM_COPYDATA, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing per case lets each case check that its answer alone decides whether exactly
        // `file`, or nothing, reached the hook.
        forwarded.clear();
        EXPECT_EQ(c.send(), c.answer);
        EXPECT_EQ(forwarded, c.answer ? std::vector<std::u16string>{file} : std::vector<std::u16string>{});
    }
    // An application that does not handle the event answers 0 for a good path too.
    handles = false;
    // The path passes every check, but the hook returns false, and that answer becomes the result
    // of WM_COPYDATA.
    EXPECT_EQ(sendText(key, file), 0);
}

// A later start: a stand-in first instance (a message-only window with the key) records what it
// gets; the later start forwards its existing file argument, activates the first instance's main
// window and answers false.
class LaterStart : public SingleInstance {
protected:
    // The procedure is static because a window procedure cannot capture the fixture. It records
    // each WM_COPYDATA and answers 1; cbData / 2 drops an odd last byte, and the units keep the
    // trailing zero the sender included.
    static LRESULT CALLBACK firstInstanceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != WM_COPYDATA) return DefWindowProcW(hwnd, msg, wParam, lParam);
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        received().push_back({data->dwData, data->cbData,
                              std::u16string(static_cast<const char16_t*>(data->lpData), data->cbData / 2)});
        return 1;
    }
    struct Received {
        ULONG_PTR tag;
        DWORD size;
        std::u16string units;
        bool operator==(const Received&) const = default;
    };
    // A function-local static lets the static procedure and the fixture share one list; SetUp
    // clears it for each test.
    static std::vector<Received>& received() {
        static std::vector<Received> r;
        return r;
    }

    void SetUp() override {
        SingleInstance::SetUp();
        received().clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = firstInstanceProc;
        wc.lpszClassName = u"HvUiaFirstInstanceKey";
        RegisterClassW(&wc);
        // A message-only window named with the key, so the later start's lookup finds it and the
        // start does not make a key window of its own.
        first = CreateWindowExW(0, wc.lpszClassName, kKey, 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
        windows.push_back(first);
    }

    HWND first = nullptr;
};

TEST_F(LaterStart, ForwardsTheFileArgumentAndActivatesTheFirstInstance) {
    const std::u16string file = root.makeFile("Preset.xml");
    HWND other = topLevel(u"Some Other Program");
    // Another window holds the foreground and main starts minimized, so both the activation and
    // the restore can be seen.
    HWND main = topLevel(u"Velmo Panel - Audio Settings", WS_MINIMIZE);
    SetForegroundWindow(other);
    // Only the quoted file is expected to be forwarded; the second argument never shows up in what
    // is received.
    hv::win32::setCommandLine(u"hvvelmocpl \"" + file + u"\" second-argument");
    EXPECT_FALSE(HV::UIA::checkSingleInstance(kKey, false));
    EXPECT_EQ(HV::UIA::singleInstanceWindow(), nullptr) << "a later start makes no key window";
    std::u16string units = file;
    units.push_back(u'\0');
    // One record with tag 10003 and the zero counted in the size: a 30-unit path arrives as 62
    // bytes.
    EXPECT_EQ(received(), (std::vector<Received>{{10003, static_cast<DWORD>(units.size() * 2), units}}));
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_FALSE(IsIconic(main)) << "restored";
    EXPECT_TRUE(IsWindowVisible(main));
}

TEST_F(LaterStart, WhatIsForwardedAndWhatIsActivated) {
    const std::u16string file = root.makeFile("Song.wav");
    struct Case {
        const char* name;
        std::u16string arguments;
        bool runWithoutArgument;
        std::u16string appTitle;
        std::vector<std::u16string> titles;  // top-level windows, created in order (the last on top)
        bool goesOn;
        bool forwards;
        // The index into `titles` of the window expected in the foreground; -1 means it stays on
        // `before`.
        int activated;  // index into titles, -1 for none
    };
    // Title matching is case-sensitive and by prefix. Of two matches, the topmost wins: "Velmo B"
    // is made last, so it sits on top and is index 1. With an empty application title, the first
    // titled window is activated and the untitled one above it is skipped.
    const Case cases[] = {
        {"no argument: only activates", u"", false, u"Velmo Panel", {u"Velmo Panel"}, false, false, 0},
        {"no argument, may run alone", u"", true, u"Velmo Panel", {u"Velmo Panel"}, true, false, -1},
        {"argument that does not exist",
         u" Z:\\nowhere\\x.wav",
         false,
         u"Velmo Panel",
         {u"Velmo Panel"},
         false,
         false,
         0},
        {"existing file with run-alone still forwards",
         u" \"" + file + u"\"",
         true,
         u"Velmo Panel",
         {u"Velmo Panel"},
         false,
         true,
         0},
        {"title differs in case", u"", false, u"Velmo Panel", {u"velmo panel"}, false, false, -1},
        {"first instance's title is empty", u"", false, u"Velmo Panel", {u""}, false, false, -1},
        {"prefix match takes the first in z-order",
         u"",
         false,
         u"Velmo",
         {u"Velmo A", u"Velmo B"},
         false,
         false,
         1},
        {"empty application title: first titled window", u"", false, u"", {u"Other", u""}, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received().clear();
        app->setTitle(c.appTitle.c_str());
        // Below every window of the case: an untitled window has the foreground.
        HWND before = topLevel(u"");
        SetForegroundWindow(before);
        std::vector<HWND> made;
        for (const std::u16string& title : c.titles) made.push_back(topLevel(title.c_str()));
        hv::win32::setCommandLine(u"hvvelmocpl" + c.arguments);
        // Run-alone lets a start with no argument go on; with an existing file it still forwards
        // and ends.
        EXPECT_EQ(HV::UIA::checkSingleInstance(kKey, c.runWithoutArgument), c.goesOn);
        EXPECT_EQ(received().size(), c.forwards ? 1u : 0u);
        EXPECT_EQ(GetForegroundWindow(),
                  c.activated >= 0 ? made[static_cast<std::size_t>(c.activated)] : before);
        // The windows are destroyed for each case, so one case's titles cannot match in the next
        // case.
        for (HWND hwnd : made) DestroyWindow(hwnd);
        DestroyWindow(before);
    }
}

}  // namespace
