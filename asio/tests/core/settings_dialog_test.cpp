// The settings dialog a host opens with controlPanel: the control panel's tree in a modal dialog
// on the host's thread, what a change made in it tells the host, and the driver object kept
// alive while it runs.
#include "dialog_machine.h"
#include "kernel_side.h"

#include <channel_setup_panel.h>
#include <channel_setup_tab.h>
#include <cunknown.h>
#include <main_module.h>

#include <gwd/init.h>
#include <gwd/manager_container.h>
#include <gwd/switcher.h>
#include <hvaudio_protocol.h>

#include <hvtest/no_display.h>

#include <set>
#include <string>
#include <vector>

namespace asiotest {
namespace {

using SettingsDialog = DialogMachine;

std::u16string windowTitle(HWND window) {
    char16_t text[64] = {};
    GetWindowTextW(window, reinterpret_cast<LPWSTR>(text), 64);
    return text;
}

std::vector<LONG> selectors(TestHost& host) {
    std::vector<LONG> out;
    for (const MessageCall& call : host.requests()) out.push_back(call.selector);
    return out;
}

TEST_F(SettingsDialog, WithoutADeviceNothingIsShown) {
    ASSERT_NO_FATAL_FAILURE(createDriver());
    EXPECT_EQ(driver_->init(nullptr), ASIOFalse);
    EXPECT_EQ(runPanel(nullptr), ASE_NotPresent);
    EXPECT_FALSE(dialogOpened());
    EXPECT_FALSE(core().isDialogOpen());
}

TEST_F(SettingsDialog, WithoutADisplayTheHostHearsSoAtOnce) {
    ASSERT_NO_FATAL_FAILURE(plugAndInit());
    {
        hv::test::NoDisplay noDisplay;
        EXPECT_EQ(runPanel(nullptr), DriverCore::kDialogCannotOpen);
    }
    EXPECT_FALSE(dialogOpened());
    EXPECT_FALSE(core().isDialogOpen());
    EXPECT_EQ(runPanel(nullptr), ASE_OK) << "opens once there is a display";
    EXPECT_TRUE(dialogOpened());
}

TEST_F(SettingsDialog, OpensOnAudioSettingsOnTheCallingThreadSizedToThePanel) {
    ASSERT_NO_FATAL_FAILURE(plugAndInit());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "opened again after another tab was shown");
        const ASIOError result = runPanel([&](ASIOConfigDialog& dialog) {
            EXPECT_TRUE(core().isDialogOpen());
            const HWND window = dialog.getWindowHandle();
            EXPECT_EQ(windowTitle(window), u"Korvane Velmo");
            EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
            EXPECT_TRUE(IsWindowVisible(window));
            EXPECT_NE(GetWindowLongW(window, GWL_STYLE) & WS_SYSMENU, 0)
                << "a system menu with the close box";
            EXPECT_EQ(GetParent(window), nullptr) << "no owner in the host";

            const boost::shared_ptr<ControlPanel>& panel = dialog.rootPanel();
            ASSERT_TRUE(panel);
            EXPECT_EQ(dialog.window.getRootWidget(), panel);
            EXPECT_EQ(panel->currentTab(), ControlPanel::kAudioSettingsTab);
            SIZE client{};
            dialog.getSize(client, true);
            EXPECT_GT(client.cx, 0);
            EXPECT_EQ(client.cx, panel->size().width);
            EXPECT_EQ(client.cy, panel->size().height);
            panel->showTab(ControlPanel::kDiagnosticsTab);
        });
        EXPECT_EQ(result, ASE_OK);
        EXPECT_TRUE(dialogOpened());
        EXPECT_FALSE(core().isDialogOpen());
        EXPECT_EQ(core().openDialog(), nullptr);
    }
}

TEST_F(SettingsDialog, ASecondRequestWhileOpenIsRefusedAndTheFirstDialogStays) {
    ASSERT_NO_FATAL_FAILURE(plugAndInit());
    const ASIOError result = runPanel([&](ASIOConfigDialog& dialog) {
        // A host's timer or another of its threads asks again while the first dialog runs.
        EXPECT_EQ(driver_->controlPanel(), DriverCore::kDialogAlreadyOpen);
        ASIOError fromThread = ASE_OK;
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](LPVOID driver) -> DWORD {
                return static_cast<DWORD>(static_cast<IASIO*>(driver)->controlPanel());
            },
            driver_, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        fromThread = static_cast<ASIOError>(code);
        EXPECT_EQ(fromThread, DriverCore::kDialogAlreadyOpen);
        EXPECT_EQ(core().openDialog(), &dialog) << "the open dialog is still the driver's";
        EXPECT_TRUE(core().isDialogOpen());
    });
    EXPECT_EQ(result, ASE_OK);
    EXPECT_EQ(core().openDialog(), nullptr);
    EXPECT_EQ(CUnknown::liveObjects(), 1) << "the refused calls kept no reference";
}

TEST_F(SettingsDialog, TheHostReleasingTheDriverWhileTheDialogRunsLeavesItUntilTheDialogCloses) {
    ASSERT_NO_FATAL_FAILURE(plugAndInit());
    const ASIOError result = runPanel([&](ASIOConfigDialog& dialog) {
        IASIO* driver = driver_;
        driver_ = nullptr;  // the host lets go of its only reference
        EXPECT_EQ(driver->Release(), 1u) << "the dialog holds the driver";
        EXPECT_EQ(CUnknown::liveObjects(), 1);
        EXPECT_EQ(libraryInitCount(), 1) << "the libraries stay up";
        // The dialog still works on the driver's device.
        EXPECT_TRUE(dialog.rootPanel()->isDeviceConnected());
        LatencyInfo latency{};
        EXPECT_TRUE(static_cast<ASIODriver*>(driver)->core().device().readLatencyInfo(latency));
    });
    EXPECT_EQ(result, ASE_OK);
    EXPECT_EQ(CUnknown::liveObjects(), 0) << "gone with the dialog";
    EXPECT_EQ(libraryInitCount(), 0);
}

// A change made in the dialog, with the host streaming (its thread passes the change on while
// the dialog is open) or with buffers created but not started (the change is told at the close).
TEST_F(SettingsDialog, AChangeMadeInTheDialogReachesTheHostOnceAsItCanTakeIt) {
    const struct {
        const char* what;
        bool rateChange;
        bool streaming;
        std::set<LONG> supported;
        std::vector<LONG> requests;
    } cases[] = {
        {"buffer, resize and reset, at the close",
         false,
         false,
         {kAsioResetRequest, kAsioBufferSizeChange},
         {kAsioBufferSizeChange}},
        {"buffer, resize and reset, streaming",
         false,
         true,
         {kAsioResetRequest, kAsioBufferSizeChange},
         {kAsioBufferSizeChange}},
        {"buffer, reset only, streaming", false, true, {kAsioResetRequest}, {kAsioResetRequest}},
        {"buffer, reset only, at the close", false, false, {kAsioResetRequest}, {kAsioResetRequest}},
        {"buffer, neither", false, true, {}, {}},
        {"rate, resize and reset, streaming",
         true,
         true,
         {kAsioResetRequest, kAsioBufferSizeChange},
         {kAsioBufferSizeChange}},
        {"rate, reset only, at the close", true, false, {kAsioResetRequest}, {kAsioResetRequest}},
    };
    ASSERT_NO_FATAL_FAILURE(plugAndInit());
    DriverCore& driver = core();
    std::uint32_t rate = 48000, size = 256;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        host.supported = c.supported;
        ASIOBufferInfo infos[2] = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}};
        ASSERT_EQ(driver_->createBuffers(infos, 2, static_cast<LONG>(size), host.callbacks()), ASE_OK);
        if (c.streaming) {
            ASSERT_EQ(driver_->start(), ASE_OK);
        }

        const ASIOError result = runPanel([&](ASIOConfigDialog&) {
            // What the panel's settings do with the device it was given.
            if (c.rateChange) {
                rate = rate == 48000 ? 96000 : 48000;
                ASSERT_TRUE(driver.device().setSampleRate(rate));
            } else {
                size = size == 256 ? 128 : 256;
                ASSERT_TRUE(driver.device().setBufferConfig(BufferConfig{kCustomBufferPreset, size, 3}));
            }
            if (!c.streaming) return;
            SetEvent(driver.notificationEvent());  // as the kernel driver signals it
            ASSERT_TRUE(KernelSide::waitFor([&] { return host.requests().size() == c.requests.size(); }));
            EXPECT_EQ(selectors(host), c.requests) << "while the dialog is open";
        });
        EXPECT_EQ(result, ASE_OK);
        EXPECT_EQ(selectors(host), c.requests) << "once in all";
        for (const MessageCall& call : host.requests()) {
            if (call.selector == kAsioBufferSizeChange) {
                EXPECT_EQ(call.value, static_cast<LONG>(size));
            }
        }
        EXPECT_EQ(host.rateChanges(),
                  c.rateChange ? std::vector<double>{double(rate)} : std::vector<double>{});

        ASSERT_EQ(driver_->disposeBuffers(), ASE_OK);
    }
}

// The dialog holds the whole panel, the Channel Setup tab's startup page too: an edit there that
// the dialog's closing ends (Escape, as the close box) is put back in the device, never stored.
TEST_F(SettingsDialog, ClosingTheDialogPutsBackAnUnsavedStartupEdit) {
    ASSERT_NO_FATAL_FAILURE(plugAndInit());
    AudioInterfaceDevice& device = core().device();
    constexpr std::uint8_t kStartupSet = 1;
    auto startupDirectThru = [&] {
        std::vector<bool> values;
        for (int pair = 0; pair < ChannelSetupTab::kChannelPanels; ++pair) {
            bool on = false;
            EXPECT_TRUE(device.getDirectThru(kStartupSet, AudioInterfaceDevice::inputPairSelector(pair), on));
            values.push_back(on);
        }
        return values;
    };
    const std::vector<bool> before = startupDirectThru();
    const ASIOError result = runPanel([&](ASIOConfigDialog& dialog) {
        ControlPanel& panel = *dialog.rootPanel();
        panel.showTab(ControlPanel::kChannelSetupTab);
        ChannelSetupTab& tab = *panel.channelSetupTab;
        tab.showPage(ChannelSetupTab::kStartupPage);
        ASSERT_TRUE(tab.isLocked());
        tab.cancelStartup();  // the lock button: unlocked for editing
        ASSERT_FALSE(tab.isLocked());
        tab.panels[0]->swDirectThru->step();
        EXPECT_NE(startupDirectThru(), before) << "each change goes to the device's startup set at once";
    });
    EXPECT_EQ(result, ASE_OK);
    EXPECT_EQ(startupDirectThru(), before);
}

TEST_F(SettingsDialog, TheLibrariesStartWithTheWidgetLibraryAndTheSheetFromTheModule) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start-up" : "a later start-up in the same process");
        ASSERT_NO_FATAL_FAILURE(createDriver());
        EXPECT_TRUE(HV::GWD::isInitialized());
        EXPECT_FALSE(HV::GWD::isSkinFolderAllowed()) << "while the driver runs";
        ASSERT_NE(HV::GWD::ManagerContainer::instance(), nullptr);
        EXPECT_EQ(HV::GWD::ManagerContainer::instance()->lookupMode(), HV::GWD::ManagerContainer::kLinked);
        EXPECT_EQ(HV::GWD::ManagerContainer::getStyleSheetManager()->activeName(), App::kStyleSheetName);
        driver_->Release();
        driver_ = nullptr;
        EXPECT_FALSE(HV::GWD::isInitialized());
        EXPECT_TRUE(HV::GWD::isSkinFolderAllowed()) << "set on the way out";
    }
}

}  // namespace
}  // namespace asiotest
