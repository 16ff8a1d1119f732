// asiohost against a stand-in driver whose device is a loopback with a delay of 100 samples:
// the driver list, the driver's description, the loopback check and its report, the reset
// cycle, the driver's own restart and buffer change, and the recording (read back with Python's
// wave module).
#include <hvtest/built_files.h>
#include <hvtest/temp_root.h>

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char16_t kFakeClsid[] = u"{6F1B8E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B}";

void setString(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class AsioHost : public testing::Test {
protected:
    // The stand-in driver registered as an installer would register it.
    void registerFake() {
        const std::string path = hv::test::builtFile("hvfakeasio.so");
        ASSERT_NO_FATAL_FAILURE(setString(HKEY_CLASSES_ROOT,
                                          std::u16string(u"CLSID\\") + kFakeClsid + u"\\InprocServer32",
                                          nullptr, std::u16string(path.begin(), path.end())));
        ASSERT_NO_FATAL_FAILURE(
            setString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Fake Loopback", u"CLSID", kFakeClsid));
        ASSERT_NO_FATAL_FAILURE(setString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Fake Loopback",
                                          u"Description", u"Loopback for tests"));
    }

    // Runs asiohost; its exit status and output.
    int host(const std::string& arguments, std::string& output, const std::string& environment = "") {
        FILE* pipe = ::popen(
            (environment + " " + hv::test::builtFile("asiohost") + " " + arguments + " 2>&1").c_str(), "r");
        if (!pipe) return -1;
        output.clear();
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    hv::test::TempRoot root_{"hvasiohost"};
};

TEST_F(AsioHost, ListsTheRegisteredDrivers) {
    std::string output;
    EXPECT_EQ(host("list", output), 0);
    EXPECT_TRUE(contains(output, "no ASIO drivers registered")) << output;
    EXPECT_EQ(host("info", output), 2) << "nothing to load";

    ASSERT_NO_FATAL_FAILURE(registerFake());
    setString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Broken Entry", u"Description", u"no class id");
    EXPECT_EQ(host("list", output), 0);
    EXPECT_TRUE(contains(output, "Fake Loopback\t{6F1B8E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B}\tLoopback for tests"))
        << output;
    EXPECT_TRUE(contains(output, "Broken Entry")) << output;
    EXPECT_EQ(host("info --driver \"broken entry\"", output), 2) << output;
    EXPECT_EQ(host("info --driver \"No Such Driver\"", output), 2) << output;
    EXPECT_EQ(host("stream --seconds nonsense", output), 1);
    EXPECT_EQ(host("dance", output), 1);
}

TEST_F(AsioHost, ShowsWhatTheDriverSaysOfItself) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    std::string output;
    ASSERT_EQ(host("info --driver \"fake loopback\"", output), 0) << output;
    for (const char* line : {"driver: Fake Loopback (version 0x1)", "channels: 10 in, 10 out",
                             "in   9  Loop In", "latencies: input 40, output 60 samples",
                             "buffer size: min 64, max 64, preferred 64, granularity 0", "sample rate: 48000",
                             "rates: 44100 48000 96000", "clock 0: Loop (current)"})
        EXPECT_TRUE(contains(output, line)) << line << "\n" << output;
}

TEST_F(AsioHost, StreamsTheLoopbackPatternAndFindsItIntact) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    for (const char* timeInfo : {"", " --no-time-info"}) {
        std::string output;
        ASSERT_EQ(host(std::string("stream --seconds 0.3") + timeInfo, output), 0) << output;
        EXPECT_TRUE(contains(output, "stream: 48000 Hz, buffer 64, 0.30 s")) << output;
        EXPECT_TRUE(contains(output,
                             "loopback: intact on 10 channels, round trip 100 samples (2.08 ms), "
                             "reported latencies 100 samples"))
            << output;
        EXPECT_TRUE(contains(output, "underruns: unknown")) << "no Korvane Velmo on this machine\n" << output;
        EXPECT_TRUE(contains(output, "restarts 0")) << output;
    }
}

TEST_F(AsioHost, AnswersAResetRequestWithTheWholeCycleAndChecksAfresh) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    std::string output;
    ASSERT_EQ(host("stream --seconds 0.4", output, "HV_FAKE_ASIO_RESET_AFTER=20"), 0) << output;
    EXPECT_TRUE(contains(output, "requests: 1 reset, 0 buffer-size, 0 resync, 0 latencies; restarts 1"))
        << output;
    EXPECT_TRUE(contains(output, "loopback: intact on 10 channels")) << output;
}

// The number after `label` in the output, -1 when it is not there.
long long numberAfter(const std::string& output, const std::string& label) {
    const std::size_t at = output.find(label);
    return at == std::string::npos ? -1 : std::atoll(output.c_str() + at + label.size());
}

TEST_F(AsioHost, CountsTheDriversOwnRestartAndTakesItsHaltForNoCallbacksLateness) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    std::string output;
    // The 100 samples in flight at the halt are lost: one glitch.
    EXPECT_EQ(host("stream --seconds 0.8", output, "HV_FAKE_ASIO_HALT_AT=60"), 4) << output;
    EXPECT_TRUE(contains(output,
                         "requests: 0 reset, 0 buffer-size, 1 resync, 0 latencies; restarts 1 (1 by the "
                         "driver after a halt)"))
        << output;
    // The halt is 300 ms; the callbacks after it come on their restarted schedule.
    const long long lateness = numberAfter(output, "worst lateness ");
    EXPECT_GE(lateness, 0) << output;
    EXPECT_LT(lateness, 150'000) << output;
    EXPECT_TRUE(contains(output, "; 1 glitches, longest glitch 100 samples")) << output;
}

TEST_F(AsioHost, ExpectsTheCallbacksOfEachBufferSizeTheStreamRanAt) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    std::string output;
    // 64 samples for 200 callbacks (0.27 s), then 32 after the driver's reset request: the first
    // stretch counted at the last period would be expected 200 callbacks more.
    ASSERT_EQ(host("stream --seconds 0.7", output, "HV_FAKE_ASIO_BUFFER_AFTER=200"), 0) << output;
    EXPECT_TRUE(contains(output, "stream: 48000 Hz, buffer 32")) << output;
    EXPECT_TRUE(contains(output, "requests: 1 reset, 0 buffer-size, 0 resync, 0 latencies; restarts 1"))
        << output;
    const long long callbacks = numberAfter(output, "callbacks: ");
    const long long expected = numberAfter(output, "(expected about ");
    ASSERT_GT(callbacks, 200) << output;
    // The driver's thread catches up on periods it was held up for; a stall at the very end may
    // leave a few owed.
    EXPECT_LE(std::llabs(callbacks - expected), 50) << output;
}

TEST_F(AsioHost, PanelStreamsAroundTheDriversControlPanelAndReportsItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    std::string output;
    // The stand-in driver has no control panel: the stream still runs and is reported.
    EXPECT_EQ(host("panel --seconds 0.2", output), 3) << output;
    EXPECT_TRUE(contains(output, "controlPanel: ASE_NotPresent")) << output;
    EXPECT_TRUE(contains(output, "stream: 48000 Hz, buffer 64, 0.20 s")) << output;
    EXPECT_TRUE(contains(output, "loopback: intact on 10 channels")) << output;
    EXPECT_EQ(host("panel --close-after 0", output), 1) << output;
}

TEST_F(AsioHost, ReportsADamagedLoopback) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    std::string output;
    EXPECT_EQ(host("stream --seconds 0.3", output, "HV_FAKE_ASIO_DAMAGE_AT=1000"), 4) << output;
    EXPECT_TRUE(contains(output, "loopback: damaged: 1 wrong samples, first on input 3 at sample 1000"))
        << output;
}

TEST_F(AsioHost, MatchesAGlitchToTheStallOfItsStreamingThreadAndWritesTheTimeline) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    std::string output;
    const std::string timeline = root_.path() + "/timeline.txt";
    EXPECT_EQ(host("stream --seconds 0.5 --timeline " + timeline, output, "HV_FAKE_ASIO_STALL_AT=100"), 4)
        << output;
    EXPECT_TRUE(contains(output, "glitch at ")) << output;
    EXPECT_TRUE(contains(output, "glitches beside a stall of the host's streaming thread: 1 of 1")) << output;
    EXPECT_TRUE(contains(output, "host thread: woke at most ")) << output;
    FILE* file = std::fopen(timeline.c_str(), "r");
    ASSERT_NE(file, nullptr);
    int lines = 0, stalls = 0;
    char line[160];
    while (std::fgets(line, sizeof line, file)) {
        double time = 0;
        int run = 0, cpu = 0;
        long long period = 0, lateness = 0, ran = 0, waited = 0;
        if (std::sscanf(line, "%lf %d %lld %d %lld %lld %lld", &time, &run, &period, &cpu, &lateness, &ran,
                        &waited) != 7)
            continue;
        ++lines;
        if (period == 100 && lateness >= 30'000) ++stalls;
    }
    std::fclose(file);
    EXPECT_GT(lines, 100) << "a line per callback";
    EXPECT_EQ(stalls, 1) << "the stalled period, at least 30 ms late";
}

TEST_F(AsioHost, RecordsTheInputsAsAWavFile) {
    ASSERT_NO_FATAL_FAILURE(registerFake());
    const std::string wav = root_.path() + "/inputs.wav";
    std::string output;
    ASSERT_EQ(host("stream --seconds 0.3 --signal sine --record " + wav, output), 0) << output;
    EXPECT_FALSE(contains(output, "loopback:")) << "only the pattern can be checked";
    // Python's wave module reads it back: ten 32-bit channels at 48000 Hz, and the sine came
    // round (the loopback delay of 100 samples is silent, then the 1 kHz sine at -6 dBFS).
    const std::string script =
        "import wave,struct,sys\n"
        "w=wave.open(sys.argv[1]);n=w.getnframes()\n"
        "assert (w.getnchannels(),w.getsampwidth(),w.getframerate())==(10,4,48000),w.getparams()\n"
        "d=struct.unpack('<%di'%(n*10),w.readframes(n))\n"
        "assert n>=0.2*48000,n\n"
        "assert all(v==0 for v in d[:1000]),'silence first'\n"
        "peak=max(abs(v>>8) for v in d[2000:20000:10])\n"
        "assert 0x3FFFF0<=peak<=0x3FFFFF,hex(peak)\n"
        "print('ok',n)\n";
    const std::string scriptPath = root_.path() + "/check.py";
    FILE* file = std::fopen(scriptPath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(script.c_str(), file);
    std::fclose(file);
    FILE* pipe = ::popen(("python3 " + scriptPath + " " + wav + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    std::string result;
    while (std::fgets(line, sizeof line, pipe)) result += line;
    EXPECT_EQ(::pclose(pipe), 0) << result;
    EXPECT_EQ(result.rfind("ok", 0), 0u) << result;
}

}  // namespace
