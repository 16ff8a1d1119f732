// The settings dialog opened by a streaming host: a change made while it is open reaches the host
// once, as a buffer-size change (with the new rate for a rate change), never as a reset request,
// and the host's own restart streams the loopback intact at the new settings.
#include "e2e_machine.h"

#include <win32/windows.h>

namespace asiotest {
namespace {

// Runs `whileOpen` inside the modal loop of the dialog this thread shows, then closes the dialog
// as the Escape key does.
class WhileDialogOpen {
public:
    explicit WhileDialogOpen(std::function<void()> whileOpen) : whileOpen_(std::move(whileOpen)) {
        active() = this;
        timer_ = SetTimer(nullptr, 0, 20, &WhileDialogOpen::onTimer);
    }
    ~WhileDialogOpen() {
        KillTimer(nullptr, timer_);
        active() = nullptr;
    }
    WhileDialogOpen(const WhileDialogOpen&) = delete;
    WhileDialogOpen& operator=(const WhileDialogOpen&) = delete;

    bool ran() const { return ran_; }

private:
    static WhileDialogOpen*& active() {
        static WhileDialogOpen* current = nullptr;
        return current;
    }
    static void onTimer(HWND, UINT, UINT_PTR, DWORD) {
        WhileDialogOpen* self = active();
        const HWND dialog = FindWindowW(nullptr, reinterpret_cast<LPCWSTR>(u"Korvane Velmo"));
        if (!self || self->ran_ || !dialog || !IsWindowVisible(dialog)) return;
        self->ran_ = true;
        self->whileOpen_();
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }

    std::function<void()> whileOpen_;
    UINT_PTR timer_ = 0;
    bool ran_ = false;
};

TEST_F(EndToEnd, AChangeWhileTheSettingsDialogIsOpenBecomesABufferSizeChangeAndStreamsOn) {
    int number = 0;
    ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
    IASIO* driver = host_->driver();
    ASSERT_EQ(host_->createAndStart(), ASE_OK);
    ASSERT_TRUE(host_->pumpUntil([&] { return host_->loopback().checkedSamples() > 0; }));

    struct Case {
        const char* what;
        const char* command;
        std::vector<double> rateChanges;
        double rate;
        LONG bufferSize;
    } const cases[] = {
        {"a new process buffer", "buffer 128", {}, 44100, 128},
        {"a new rate", "rate 96000", {96000}, 96000, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t ratesBefore = host_->rateChanges().size();
        const int restartsBefore = host_->restarts();
        const int resizesBefore = host_->bufferSizeChanges();
        // The host hears of the change while the dialog is open and restarts at the new settings.
        WhileDialogOpen scripted([&] { changeSettingsAndAwaitRestart(c.command, number); });
        EXPECT_EQ(driver->controlPanel(), ASE_OK);
        ASSERT_TRUE(scripted.ran()) << "the dialog was shown";
        ASSERT_FALSE(HasFatalFailure());

        // Streaming goes on after the dialog closed, with nothing more told.
        const std::uint64_t checked = host_->loopback().checkedSamples();
        ASSERT_TRUE(host_->pumpUntil([&] {
            return host_->loopback().checkedSamples() >= checked + 8 * 256u;
        })) << describe(number);
        EXPECT_EQ(rateChangesSince(ratesBefore), c.rateChanges);
        EXPECT_EQ(host_->bufferSizeChanges() - resizesBefore, 1) << "one buffer-size change for one change";
        EXPECT_EQ(host_->resetRequests(), 0) << "no reset request for a change made with the dialog open";
        EXPECT_EQ(host_->restarts() - restartsBefore, 1);
        expectStreamingAt(c.rate, c.bufferSize, number);
    }
}

}  // namespace
}  // namespace asiotest
