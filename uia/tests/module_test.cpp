// The module objects and the process start-up: the global module, registering and releasing the
// application (its exit is safe to run twice after a failed start), runApplication's sequence,
// the start-up information, the file version, resource streams, and opening URLs and files.
#include "uia_test_support.h"

#include <uia/events.h>
#include <uia/idle_timer.h>
#include <uia/single_instance.h>
#include <uia/startup.h>

#include <gp/file_types.h>
#include <gp/resource_stream.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using HV::UIA::test::TestApp;
using HV::UIA::test::TestModule;

// Returns the path that GetModuleFileNameW reports for the module, for comparison with
// getModulePath. The string is built from the returned count n, so a failed call (n is 0) gives an
// empty string rather than a stray buffer.
std::u16string modulePathOf(HMODULE module) {
    WCHAR buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
    return std::u16string(buffer, n);
}

// Checks that before any module exists, both instances are null and initModule fails. It then
// checks that of two live modules, only the first constructed becomes the global one and receives
// the application.
TEST(AppModule, TheFirstModuleConstructedIsTheGlobalOne) {
    EXPECT_EQ(HV::UIA::AppModule::instance(), nullptr);
    EXPECT_EQ(HV::UIA::Application::instance(), nullptr);
    EXPECT_FALSE(HV::UIA::initModule()) << "no module";
    {
        TestModule first;
        TestModule second;
        EXPECT_EQ(HV::UIA::AppModule::instance(), &first);
        // Not deleted by the test: setApplication hands it to `first`, whose destructor frees it
        // at the end of the block.
        auto* app = new TestApp;
        EXPECT_TRUE(first.setApplication(app));
        EXPECT_EQ(HV::UIA::Application::instance(), app);
        EXPECT_EQ(app->getModule(), &first);
    }
    // The module's destructor deleted the application it still held (ASan: no leak).
    EXPECT_EQ(HV::UIA::AppModule::instance(), nullptr);
}

// Checks that a module accepts one non-null application and that releaseApplication returns it
// without deleting it. Releasing runs the application's exit once and unlinks it from the module.
TEST(AppModule, SetApplicationOnceAndReleaseRunsTheExit) {
    HV::UIA::test::TempRoot root;
    TestModule module;
    auto* app = new TestApp;
    // A stack object, so its refusal on the next lines also keeps the module from ever owning (and
    // deleting) it.
    TestApp other;
    EXPECT_TRUE(module.setApplication(app));
    EXPECT_FALSE(module.setApplication(&other)) << "one application per module";
    EXPECT_FALSE(module.setApplication(nullptr));
    EXPECT_EQ(module.getApplication(), app);
    EXPECT_EQ(other.getModule(), nullptr);
    EXPECT_TRUE(app->exits.empty());

    HV::UIA::Application* released = module.releaseApplication();
    EXPECT_EQ(released, app);
    // `exits` records each exitInstance argument in order, so this shows exactly one exit call so
    // far.
    EXPECT_EQ(app->exits, std::vector<bool>{false}) << "the module's stored start result";
    EXPECT_EQ(app->getModule(), nullptr);
    EXPECT_FALSE(module.hasApplication());
    // Once released, the module holds nothing, so the single delete below is the only one.
    EXPECT_EQ(module.releaseApplication(), nullptr);
    delete released;
}

// A start that fails halfway (a timer started, the key window made) runs the exit at once and
// again at shutdown; the second run finds nothing to undo and nothing is freed twice.
TEST(AppModule, FailedStartRunsTheExitTwiceSafely) {
    // The fake clock stands in for the time source while the timer below is running.
    HV::UIA::test::TempRoot root;
    HV::UIA::test::FakeClock clock;
    TestModule module;
    TestApp* app = nullptr;
    HV::UIA::EventTarget ticker;
    // onCreate is what initModule calls to create the application. onInit runs as the
    // application's start. It starts a timer and creates the key window, then reports failure.
    module.onCreate = [&](TestModule& m) {
        app = new TestApp;
        app->onInit = [&] {
            ticker.startTimer(40, 0);
            HV::UIA::checkSingleInstance(u"hvuia-failed-start-key", false);
            return false;
        };
        return m.setApplication(app);
    };
    // initModule fails because the start failed, and the exit has already run once with false.
    EXPECT_FALSE(HV::UIA::initModule());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->exits, std::vector<bool>{false}) << "at once";
    EXPECT_TRUE(module.hasApplication()) << "stays registered";
    // The immediate exit leaves the application's tick timer id at 0.
    EXPECT_EQ(app->tickTimerId(), 0u);

    // The key window outlives the application; what reaches it now is refused.
    HWND key = HV::UIA::singleInstanceWindow();
    ASSERT_NE(key, nullptr);
    const std::u16string file = root.makeFile("doc.txt");
    // cbData counts bytes including the terminator: a 30-character path gives (30 + 1) * 2 = 62
    // bytes.
    COPYDATASTRUCT data{HV::UIA::kForwardedPathTag, static_cast<DWORD>((file.size() + 1) * 2),
                        const_cast<char16_t*>(file.c_str())};

    // exitModule calls shutdown once with the stored start result and drops the application. The
    // key window then answers the forwarded path with 0.
    HV::UIA::exitModule();
    EXPECT_EQ(module.shutdowns, std::vector<bool>{false});
    EXPECT_FALSE(module.hasApplication());
    EXPECT_EQ(SendMessageW(key, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);

    // Nothing is registered any more, so the second exit neither calls shutdown nor touches the
    // freed application.
    HV::UIA::exitModule();
    EXPECT_EQ(module.shutdowns, std::vector<bool>{false}) << "a second exit does nothing";
    // The exits leave the key window in place, so the test removes it so that it does not reach
    // later tests.
    HV::UIA::destroySingleInstanceWindow();
}

// Window procedure of the hidden window below. Its private message WM_USER + 5 makes the current
// application quit, which ends the message loop.
LRESULT CALLBACK quitOnUser(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 5) {
        HV::UIA::Application::instance()->quit();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Covers runApplication in three cases. In every case shutdown runs exactly once, receiving
// whether the start succeeded, and the module ends with no application and unlinked.
TEST(AppModule, RunApplicationStartsRunsAndStops) {
    HV::UIA::test::TempRoot root;
    WNDCLASSW wc{};
    wc.lpfnWndProc = quitOnUser;
    wc.lpszClassName = u"HvUiaRunTest";
    // Registered once for all cases. The return value is not checked.
    RegisterClassW(&wc);
    struct Case {
        const char* name;
        bool created;
        bool started;
    };
    const Case cases[] = {
        {"no application", false, false}, {"start fails", true, false}, {"runs", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModule module;
        HWND quitter = nullptr;
        bool ran = false;
        module.onCreate = [&](TestModule& m) {
            // Returning false makes creation fail before any application exists.
            if (!c.created) return false;
            auto* app = new TestApp;
            app->onInit = [&] {
                if (!c.started) return false;
                // The loop's first message ends it.
                quitter = CreateWindowExW(0, u"HvUiaRunTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          nullptr, nullptr);
                PostMessageW(quitter, WM_USER + 5, 0, 0);
                ran = true;
                return true;
            };
            return m.setApplication(app);
        };
        module.shutdowns.clear();
        HV::UIA::runApplication();
        // Even with no application, shutdown is called, receiving false.
        EXPECT_EQ(module.shutdowns, std::vector<bool>{c.started});
        EXPECT_FALSE(module.hasApplication());
        EXPECT_FALSE(module.isLinked());
        EXPECT_EQ(ran, c.started);
        // Only the "runs" case created a window.
        if (quitter) DestroyWindow(quitter);
    }
}

// setStartupInfo stores the instance handle, derives the module path from it and initialises the
// file types. Calling it again with all nulls clears the instance and the path.
TEST(AppModule, StartupInfoKeepsTheInstanceAndTheModulePath) {
    HV::UIA::test::TempRoot root;
    TestModule module;
    HMODULE program = GetModuleHandleW(nullptr);
    HV::UIA::setStartupInfo(program, nullptr, u"prog", SW_SHOWNORMAL);
    EXPECT_EQ(module.getInstance(), program);
    EXPECT_EQ(module.getModulePath().full(), modulePathOf(program));
    EXPECT_FALSE(module.getModulePath().full().empty());
    EXPECT_TRUE(HV::GP::FileTypes::isInitialized());
    HV::UIA::setStartupInfo(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(module.getInstance(), nullptr);
    EXPECT_TRUE(module.getModulePath().full().empty());
}

// getLocale(true) asks the setting reader for "Locale" of kind 2 and converts the UTF-16 answer to
// UTF-8. For example, U+00E9 becomes the bytes C3 A9. getLocale(false), a missing reader and a
// declining reader all give an empty string.
TEST(AppModule, LocaleComesFromTheSettingOnlyWhenAsked) {
    TestModule module;
    EXPECT_FALSE(module.usesLocaleSetting(nullptr, nullptr, 0));
    EXPECT_EQ(module.getLocale(true), "") << "no reader: declined";
    HV::UIA::setSettingReader([](const char* name, int kind, std::u16string* value) {
        if (std::string(name) != "Locale" || kind != 2) return false;
        *value = u"de_DE\u00e9";
        return true;
    });
    EXPECT_EQ(module.getLocale(true), "de_DE\xc3\xa9");
    EXPECT_EQ(module.getLocale(false), "");
    HV::UIA::setSettingReader([](const char*, int, std::u16string*) { return false; });
    EXPECT_EQ(module.getLocale(true), "");
    // Clears the reader so later tests run without one.
    HV::UIA::setSettingReader(nullptr);
}

// The version text comes from the language-neutral string block only.
TEST(AppModule, FileVersionFromTheNeutralStringBlock) {
    HV::UIA::test::TempRoot root;
    HMODULE usOnly = LoadLibraryW(
        HV::UIA::test::TempRoot::windowsFormOf(HV::UIA::test::builtFile("hvuiaversionfixture.so")).c_str());
    ASSERT_NE(usOnly, nullptr);
    struct Case {
        const char* name;
        HMODULE module;
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"this program: block 000004B0", GetModuleHandleW(nullptr), "4.1.15.2", true},
        {"block 040904B0 only", usOnly, "?.??.???", false},
        {"no version resource", GetModuleHandleW(u"libhvwin32.so"), "?.??.???", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.module, nullptr);
        TestModule module;
        HV::UIA::setStartupInfo(c.module, nullptr, nullptr, 0);
        // The "v" prefix shows that the version is appended to the string, not assigned.
        std::string text = "v";
        EXPECT_EQ(module.getFileVersion(text), c.found);
        EXPECT_EQ(text, std::string("v") + c.text);
    }
    // Freed only after the loop, because the case table holds the handle.
    FreeLibrary(usOnly);
}

// Resource 7 of type "skin" in this program holds ten bytes. The byte order passed at opening is
// returned by byteOrder(). An unknown id or type gives null.
TEST(AppModule, ResourceStreamsOfTheModule) {
    TestModule module;
    HV::UIA::setStartupInfo(GetModuleHandleW(nullptr), nullptr, nullptr, 0);
    std::unique_ptr<HV::GP::ResourceStream> stream(module.openResourceStream(7, "skin", 1));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->byteOrder(), 1u);
    // Zero-filled and larger than the ten bytes read, so EXPECT_STREQ finds a terminator.
    char bytes[16] = {};
    EXPECT_EQ(stream->read(bytes, sizeof bytes), 10u);
    EXPECT_STREQ(bytes, "Ten bytes!");
    EXPECT_EQ(module.openResourceStream(8, "Skin", 0), nullptr);
    EXPECT_EQ(module.openResourceStream(7, "NOTATYPE", 0), nullptr);
}

// What the shell was asked to open, recorded instead of opened.
class ShellRecord {
public:
    // Points HV_SHELL_EXECUTE_LOG at shell.log under the temporary root, overwriting any earlier
    // value. Shell requests are then appended there as lines.
    explicit ShellRecord(const HV::UIA::test::TempRoot& root) : path_(root.path() + "/shell.log") {
        ::setenv("HV_SHELL_EXECUTE_LOG", path_.c_str(), 1);
    }
    // Removes the variable so it does not outlast this object.
    ~ShellRecord() { ::unsetenv("HV_SHELL_EXECUTE_LOG"); }
    // Reads the log line by line. A missing log gives an empty vector.
    std::vector<std::string> lines() const {
        std::ifstream in(path_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    std::string path_;
};

// The application's openURL hook sees the address, and the shell log records it as well.
// shellOpenFile succeeds only for an existing file, so the empty path and the missing file add no
// log lines.
TEST(AppModule, OpeningAddressesAndFiles) {
    HV::UIA::test::TempRoot root;
    ShellRecord shell(root);
    TestModule module;
    std::vector<std::string> hooked;
    struct HookApp : TestApp {
        std::vector<std::string>* seen = nullptr;
        void openURL(const char* url) override { seen->push_back(url); }
    };
    auto* app = new HookApp;
    app->seen = &hooked;
    // The module owns `app` from here and deletes it when the module is destroyed.
    module.setApplication(app);

    EXPECT_FALSE(module.openURL(nullptr));
    EXPECT_TRUE(module.openURL("https://example.com/velmo?a=1"));
    EXPECT_EQ(hooked, std::vector<std::string>{"https://example.com/velmo?a=1"});

    const std::u16string file = root.makeFile("Manual.pdf");
    EXPECT_TRUE(HV::UIA::shellOpenFile(HV::GP::Path(file)));
    EXPECT_FALSE(HV::UIA::shellOpenFile(HV::GP::Path()));
    EXPECT_FALSE(HV::UIA::shellOpenFile(HV::GP::Path(file + u".missing")));
    EXPECT_EQ(shell.lines(), (std::vector<std::string>{"open\thttps://example.com/velmo?a=1\t\t1",
                                                       "open\t" + root.path() + "/Manual.pdf\t\t1"}));
}

}  // namespace
