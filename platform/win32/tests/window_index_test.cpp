// Windows of another process: found through the index under $HV_ROOT/run (message-only windows
// with FindWindowExW(HWND_MESSAGE), titled top-level windows with FindWindowW and EnumWindows),
// reached with WM_COPYDATA (the data copied, the answer returned, the sender still answering
// what is sent to it), shown and activated; a hung receiver cannot hold the sender, and a dead
// process's windows vanish.
#include "window_test_support.h"

#include <win32/internal/window_index.h>

#include <hvtest/built_files.h>
#include <hvtest/peer_process.h>
#include <hvtest/test_programs.h>

#include <sys/stat.h>
#include <cstring>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;

// The peer program (tests/peers/window_peer.cpp), with its stdout read line by line.
class Peer : public hv::test::PeerProcess {
public:
    explicit Peer(const std::string& name)
        : PeerProcess(hv::test::testProgram("win32_window_peer"), {name}), name_(name) {
        std::string ready = readLine();
        unsigned long long key = 0;
        unsigned long long main = 0;
        if (std::sscanf(ready.c_str(), "ready %llx %llx", &key, &main) == 2) {
            key_ = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(key));
            main_ = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(main));
        }
    }
    // The next line the peer printed, or "" after the time-out.
    std::string readLine(int timeoutMs = 5000) { return PeerProcess::readLine(timeoutMs); }
    // Reads lines until one equals `line`; false after the time-out.
    bool waitFor(const std::string& line) {
        for (std::string got = readLine(); !got.empty(); got = readLine()) {
            if (got == line) return true;
        }
        return false;
    }
    HWND key() const { return key_; }
    HWND main() const { return main_; }
    std::u16string name() const { return std::u16string(name_.begin(), name_.end()); }

private:
    std::string name_;
    HWND key_ = nullptr;
    HWND main_ = nullptr;
};

class CrossProcessTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        hv::win32::setCrossProcessSendTimeout(5000);
    }
    void TearDown() override {
        hv::win32::setCrossProcessSendTimeout(5000);
        WindowTest::TearDown();
    }
    std::string uniqueName(const char* what) {
        return std::string("HvPeer-") + what + "-" + std::to_string(getpid());
    }
};

LRESULT sendCopyData(HWND to, HWND from, ULONG_PTR tag, const std::string& data, UINT timeoutMs = 0,
                     bool* ok = nullptr) {
    COPYDATASTRUCT cds{tag, static_cast<DWORD>(data.size()),
                       data.empty() ? nullptr : const_cast<char*>(data.data())};
    if (!timeoutMs)
        return SendMessageW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&cds));
    DWORD_PTR result = 0;
    bool sent =
        SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&cds),
                            SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
    if (ok) *ok = sent;
    return static_cast<LRESULT>(result);
}

TEST_F(CrossProcessTest, AnotherProcessesWindowsAreFoundByNameAndClass) {
    Peer peer(uniqueName("find"));
    ASSERT_NE(peer.key(), nullptr) << "the peer did not start";
    std::u16string name = peer.name();

    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, name.c_str()), peer.key());
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"hvpeerkey", nullptr), peer.key())
        << "class names without case";
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, peer.key(), u"HvPeerKey", nullptr), nullptr)
        << "searching on after it";
    EXPECT_EQ(FindWindowW(nullptr, name.c_str()), nullptr) << "message-only windows are no top-level windows";
    std::u16string title = name + u" Main";
    EXPECT_EQ(FindWindowW(u"HvPeerMain", title.c_str()), peer.main());

    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(peer.key(), &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));
    EXPECT_TRUE(IsWindow(peer.main()));
    EXPECT_FALSE(IsWindowVisible(peer.main()));
    char16_t text[64];
    EXPECT_EQ(GetWindowTextW(peer.main(), text, 64), static_cast<int>(title.size()));
    EXPECT_EQ(std::u16string(text), title);
    EXPECT_EQ(GetClassNameW(peer.key(), text, 64), 9);

    std::vector<HWND> all;
    EnumWindows(
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    EXPECT_NE(std::find(all.begin(), all.end(), peer.main()), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), peer.key()), all.end());
}

TEST_F(CrossProcessTest, CopyDataCarriesTheDataAndBringsBackTheAnswer) {
    Peer peer(uniqueName("copy"));
    ASSERT_NE(peer.key(), nullptr);
    HWND mine = makeWindow(WS_POPUP);
    std::string data(100000, '\0');
    LRESULT expected = 1000 * static_cast<LRESULT>(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
        expected += static_cast<unsigned char>(data[i]);
    }
    EXPECT_EQ(sendCopyData(peer.key(), mine, 1, data), expected);
    EXPECT_EQ(sendCopyData(peer.key(), mine, 1, ""), 0) << "no data at all";
    EXPECT_EQ(SendMessageW(peer.key(), WM_USER + 1, 40, 2), 42) << "plain numbers cross as they are";
    EXPECT_TRUE(PostMessageW(peer.key(), WM_USER + 1, 0, 0));

    SetLastError(0);
    EXPECT_EQ(SendMessageW(peer.main(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0)
        << "a pointer into this process means nothing there";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CrossProcessTest, TheSenderAnswersWhatTheReceiverSendsBackMeanwhile) {
    Peer peer(uniqueName("back"));
    ASSERT_NE(peer.key(), nullptr);
    HWND mine = makeWindow(WS_POPUP);
    MessageLog::instance().clear();
    // The peer sends our data back to our window while we wait; DefWindowProc answers 0.
    EXPECT_EQ(sendCopyData(peer.key(), mine, 3, "echo"), 1);
    auto back = MessageLog::instance().entries();
    auto it = std::find_if(back.begin(), back.end(),
                           [&](auto& e) { return e.hwnd == mine && e.message == WM_COPYDATA; });
    ASSERT_NE(it, back.end());
    EXPECT_EQ(it->thread, GetCurrentThreadId());
    EXPECT_EQ(reinterpret_cast<HWND>(it->wParam), peer.key());
}

TEST_F(CrossProcessTest, AHungReceiverCannotHoldTheSender) {
    Peer peer(uniqueName("hung"));
    ASSERT_NE(peer.key(), nullptr);
    HWND mine = makeWindow(WS_POPUP);
    bool ok = true;
    SetLastError(0);
    EXPECT_EQ(sendCopyData(peer.key(), mine, 2, "wait", 200, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_TRUE(peer.waitFor("hanging"));

    // A plain SendMessageW is bounded too; its window server still answers questions.
    hv::win32::setCrossProcessSendTimeout(200);
    SetLastError(0);
    EXPECT_EQ(sendCopyData(peer.key(), mine, 1, "abc"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_TRUE(IsWindow(peer.key()));
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, peer.name().c_str()), peer.key());
}

TEST_F(CrossProcessTest, ADeadProcessesWindowsVanish) {
    Peer peer(uniqueName("dead"));
    ASSERT_NE(peer.key(), nullptr);
    std::string socket = hv::win32::windowIndexFolder() + "/" + std::to_string(peer.pid()) + ".sock";
    struct stat st {};
    ASSERT_EQ(stat(socket.c_str(), &st), 0) << "the peer's entry is in the index";
    HWND key = peer.key();
    peer.kill(SIGKILL);

    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, peer.name().c_str()), nullptr);
    EXPECT_NE(stat(socket.c_str(), &st), 0) << "the first reader removed the dead entry";
    EXPECT_FALSE(IsWindow(key));
    SetLastError(0);
    EXPECT_EQ(SendMessageW(key, WM_USER + 1, 1, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(CrossProcessTest, AnotherProcessesWindowCanBeShownAndBroughtToTheForeground) {
    HWND mine = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_EQ(GetForegroundWindow(), mine);
    Peer peer(uniqueName("show"));
    ASSERT_NE(peer.main(), nullptr);

    EXPECT_FALSE(ShowWindow(peer.main(), SW_SHOWNA)) << "it was hidden";
    EXPECT_TRUE(peer.waitFor("show 1"));
    EXPECT_TRUE(IsWindowVisible(peer.main()));
    MessageLog::instance().clear();
    EXPECT_TRUE(SetForegroundWindow(peer.main()));
    EXPECT_TRUE(peer.waitFor("activate 1"));
    EXPECT_EQ(GetForegroundWindow(), peer.main());
    hv::win32::test::pumpMessages();
    auto lost = MessageLog::instance().messagesOf(mine, {WM_ACTIVATEAPP});
    ASSERT_FALSE(lost.empty()) << "this process heard that it lost the foreground";
    auto entries = MessageLog::instance().entries();
    auto it =
        std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.message == WM_ACTIVATEAPP; });
    EXPECT_EQ(it->wParam, static_cast<WPARAM>(FALSE));

    EXPECT_TRUE(ShowWindow(peer.main(), SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(peer.main()));
}

}  // namespace
