// Single instance across real processes (tests/peers/instance_peer.cpp): the first start runs; a
// second start forwards its file argument, activates the first one's window and ends; this test
// process, as a third party, sends malformed WM_COPYDATA to the key window, which refuses it and
// goes on serving.
#include "uia_test_support.h"

#include <hvtest/peer_process.h>
#include <hvtest/test_programs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

constexpr const char16_t* kKey = u"hvuia_instance_peer-{6E0C2A77-3B1D-4C5E-9F41-0D8A2B7C9E13}";

// One run of the peer program, its stdout read line by line.
class Peer : public hv::test::PeerProcess {
public:
    explicit Peer(std::vector<std::string> arguments)
        : PeerProcess(hv::test::testProgram("uia_instance_peer"), std::move(arguments)) {}

    std::string readLine(int timeoutMs = 10000) { return PeerProcess::readLine(timeoutMs); }
    int waitExit(int timeoutMs = 10000) { return PeerProcess::waitExit(timeoutMs); }
};

HWND hwndFrom(const std::string& hex) {
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::stoull(hex, nullptr, 16)));
}

std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

LRESULT sendCopyData(HWND to, ULONG_PTR tag, const void* bytes, DWORD size) {
    COPYDATASTRUCT data{tag, size, const_cast<void*>(bytes)};
    return SendMessageW(to, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

TEST(SingleInstanceProcesses, SecondStartForwardsAndEndsThirdPartyGarbageIsRefused) {
    HV::UIA::test::TempRoot root;
    const std::u16string file = root.makeFile("Forwarded Set.txt");

    Peer first({});
    const std::string hello = first.readLine();
    ASSERT_EQ(hello.rfind("first ", 0), 0u) << hello;
    const auto blank = hello.find(' ', 6);
    ASSERT_NE(blank, std::string::npos);
    const HWND key = hwndFrom(hello.substr(6, blank - 6));
    const HWND main = hwndFrom(hello.substr(blank + 1));
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, kKey), key);
    EXPECT_TRUE(IsIconic(main));

    // A third process sends what it likes; none of it may reach the application.
    const std::u16string unterminated = file;
    const std::u16string missing = file + u".gone";
    const unsigned char junk[] = {0x00, 0xD8, 0x41, 0x00, 0xFF};
    const std::u16string huge(40000, u'\\');
    struct Garbage {
        const char* name;
        const void* bytes;
        DWORD size;
    };
    const Garbage garbage[] = {
        {"no terminating zero", unterminated.data(), static_cast<DWORD>(unterminated.size() * 2)},
        {"odd size", file.c_str(), static_cast<DWORD>(file.size() * 2 + 1)},
        {"nothing", nullptr, 0},
        {"junk", junk, sizeof junk},
        {"file that does not exist", missing.c_str(), static_cast<DWORD>((missing.size() + 1) * 2)},
        {"80 kB without a zero", huge.data(), static_cast<DWORD>(huge.size() * 2)},
    };
    for (const Garbage& g : garbage) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(sendCopyData(key, 10003, g.bytes, g.size), 0);
    }
    // The key window still serves: a proper forward from the third process arrives, and it is the
    // first thing the application heard.
    EXPECT_EQ(sendCopyData(key, 10003, file.c_str(), static_cast<DWORD>((file.size() + 1) * 2)), 1);
    EXPECT_EQ(first.readLine(), "received " + narrow(file));

    // A second start with the file: forwards it, activates the first instance, ends.
    {
        Peer second({narrow(file)});
        EXPECT_EQ(second.readLine(), "second");
        EXPECT_EQ(second.waitExit(), 0);
    }
    EXPECT_EQ(first.readLine(), "received " + narrow(file));
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_FALSE(IsIconic(main)) << "restored on activation";

    // Without an argument it only activates and ends.
    ShowWindow(main, SW_MINIMIZE);
    {
        Peer third({});
        EXPECT_EQ(third.readLine(), "second");
        EXPECT_EQ(third.waitExit(), 0);
    }
    EXPECT_FALSE(IsIconic(main));

    // Closing the main window ends the first instance's loop; its key window goes with it.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.readLine(), "ended") << "no forward beyond the two good ones";
    EXPECT_EQ(first.waitExit(), 0);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, kKey), nullptr);

    // Now a new start is the first again.
    Peer next({});
    EXPECT_EQ(next.readLine().rfind("first ", 0), 0u);
}

}  // namespace
