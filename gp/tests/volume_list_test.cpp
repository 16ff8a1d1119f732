/*
 * Tests VolumeList, the list of drive volumes, against simulated drives whose contents live in a
 * temporary folder. Each test adds drives with a letter, a drive type and a medium flag, then
 * starts the list; TearDown stops the list before removing the added drives, undoing the setup in
 * reverse order. The tests show which drives are listed and with which kind, when the list rescans
 * or drops an entry, that Path existence checks need a listed volume, how odd drive types are
 * logged, that lookups stay right while the list changes, and that WM_DEVICECHANGE broadcasts keep
 * the list current after a full library init.
 */
#include <gp/critical_section.h>
#include <gp/device_notification.h>
#include <gp/file_types.h>
#include <gp/init.h>
#include <gp/path.h>
#include <gp/volume_list.h>

#include "support/current_directory.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"

#include <win32/internal/drives.h>
#include <win32/windows.h>

#include <gtest/gtest.h>
#include <hvtest/python_reference.h>

#include <algorithm>
#include <filesystem>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace HV::GP;
using HV::GP::test::TempDir;

namespace {

class VolumeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileTypes::init();
        DETAIL::startCriticalSectionPool();
    }
    void TearDown() override {
        // Runs even when the test has already stopped the list itself.
        VolumeList::DETAIL::stop();
        for (char16_t letter : added_) hv::win32::removeSimulatedDrive(letter);
        DETAIL::stopCriticalSectionPool();
        FileTypes::shutdown();
    }

    void addDrive(char16_t letter, UINT type, bool medium) {
        // Each drive's root is the temporary subfolder named by its letter; drive E, for example,
        // maps to drives_.file("E").
        hv::win32::addSimulatedDrive(letter, type, drives_.file(std::string(1, static_cast<char>(letter))),
                                     medium);
        // Remembered so TearDown removes exactly the drives this test added.
        added_.push_back(letter);
    }

    std::vector<std::u16string> names() {
        std::vector<std::u16string> out;
        for (const auto& volume : VolumeList::volumes()) out.push_back(volume.name);
        return out;
    }

    HV::GP::test::TempRoot root_;
    TempDir drives_;
    std::vector<char16_t> added_;
};

}  // namespace

TEST_F(VolumeListTest, ListsReadyVolumesInDriveOrder) {
    // A drive with no medium may still be listed when it is not probed: A is listed and D and F
    // are not.
    addDrive(u'A', DRIVE_REMOVABLE, false);  // a floppy: never probed
    addDrive(u'B', DRIVE_REMOVABLE, true);
    addDrive(u'D', DRIVE_CDROM, false);  // no disc
    addDrive(u'E', DRIVE_CDROM, true);
    addDrive(u'F', DRIVE_REMOVABLE, false);  // a stick without a medium
    addDrive(u'G', DRIVE_REMOVABLE, true);
    addDrive(u'N', DRIVE_REMOTE, false);  // remote volumes are not probed
    addDrive(u'R', DRIVE_RAMDISK, true);
    ASSERT_TRUE(VolumeList::DETAIL::start());
    // Listed in drive-letter order; C: and Z: are present without being added here, and D and F
    // are missing because they have no medium.
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"A:", u"B:", u"C:", u"E:", u"G:", u"N:", u"R:", u"Z:"}));

    struct Case {
        const char16_t* name;
        bool found;
        std::uint32_t kind;
    };
    const Case cases[] = {
        {u"A:", true, VolumeList::kFloppy},
        {u"B:", true, VolumeList::kFloppy},
        {u"C:", true, VolumeList::kFixed},
        {u"E:", true, VolumeList::kCdRom},
        {u"G:", true, VolumeList::kRemovable},
        {u"N:", true, VolumeList::kRemote},
        {u"R:", true, VolumeList::kFixed},
        {u"D:", false, 0},
        {u"c:", false, 0},  // the exact name only
        {u"C:\\", false, 0},
    };
    // find matches the exact name, so a lowercase letter or a trailing backslash finds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.name[0])));
        VolumeInfo volume;
        EXPECT_EQ(VolumeList::find(c.name, volume), c.found);
        if (c.found) {
            EXPECT_EQ(volume.kind, c.kind);
            EXPECT_EQ(volume.letter, c.name[0]);
        }
    }
}

TEST_F(VolumeListTest, ArrivalRescansAndRemovalDropsTheEntry) {
    ASSERT_TRUE(VolumeList::DETAIL::start());
    VolumeInfo volume;
    EXPECT_FALSE(VolumeList::find(u"E:", volume));
    addDrive(u'E', DRIVE_CDROM, true);
    // The new drive is not seen until arrived rescans.
    EXPECT_FALSE(VolumeList::find(u"E:", volume));  // not until the arrival is told
    VolumeList::DETAIL::arrived();
    EXPECT_TRUE(VolumeList::find(u"E:", volume));

    // A lowercase name matches no entry, so nothing is removed.
    VolumeList::DETAIL::removed(u"e:");  // names match exactly
    EXPECT_TRUE(VolumeList::find(u"E:", volume));
    VolumeList::DETAIL::removed(u"E:");
    EXPECT_FALSE(VolumeList::find(u"E:", volume));
    // Only the named entry is dropped and the rest of the list is kept.
    EXPECT_TRUE(VolumeList::find(u"C:", volume));  // removal does not rescan

    VolumeList::DETAIL::stop();
    // After stop every lookup fails, and arrived neither restarts nor refills the list.
    EXPECT_FALSE(VolumeList::find(u"C:", volume));
    VolumeList::DETAIL::arrived();  // harmless while stopped
    EXPECT_TRUE(VolumeList::volumes().empty());
}

TEST_F(VolumeListTest, ExistenceNeedsAListedVolume) {
    addDrive(u'D', DRIVE_CDROM, false);
    HV::GP::test::writeFile(drives_.file("D") + "/track.wav", "RIFF");
    ASSERT_TRUE(VolumeList::DETAIL::start());

    // The system would find the file, but the drive has no medium and is not listed.
    EXPECT_NE(GetFileAttributesW(u"D:\\track.wav"), INVALID_FILE_ATTRIBUTES);
    // Path::exists consults the volume list, so the file on the unlisted drive D counts as absent
    // even though GetFileAttributesW finds it.
    EXPECT_FALSE(Path(u"D:\\track.wav").exists());
    EXPECT_FALSE(Path(u"d:\\").directoryExists());

    CreateDirectoryW(u"C:\\music", nullptr);
    HANDLE file = CreateFileW(u"C:\\music\\a.wav", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(Path(u"c:\\music\\a.wav").exists());  // the drive letter is upper-cased for the lookup
    EXPECT_TRUE(Path(u"c:\\music\\").directoryExists());
    EXPECT_FALSE(Path(u"C:\\music\\b.wav").exists());

    // A relative path skips the volume check.
    HV::GP::test::CurrentDirectoryScope restore;
    SetCurrentDirectoryW(u"C:\\music");
    // Found through the current directory set just above.
    EXPECT_TRUE(Path(u"a.wav").exists());
    EXPECT_TRUE(Path(u"C:\\music\\a.wav").directoryExists());
}

// Existence is of the file named, not of files a pattern would match: Python's ntpath, asked about
// the same names, agrees.
TEST_F(VolumeListTest, WildcardsAreNotExistence) {
    addDrive(u'M', DRIVE_FIXED, true);
    const std::string music = drives_.file("M") + "/music";
    // Creates a.wav, ab.wav and sub/c.wav, so the patterns below can match real files.
    std::filesystem::create_directories(music + "/sub");
    for (const char* name : {"a.wav", "ab.wav", "sub/c.wav"})
        HV::GP::test::writeFile(music + "/" + name, "RIFF");
    ASSERT_TRUE(VolumeList::DETAIL::start());

    const char* const names[] = {"a.wav",     "ab.wav",     "b.wav",  "*.wav",     "a?.wav", "?.wav",
                                 "a.wa?",     "a.*",        "*",      "a<",        "a>wav",  "a.wav\"",
                                 "s*\\c.wav", "sub\\c.wav", "sub\\*", "sub\\c.w?v"};
    std::vector<std::string> inputs;
    for (const char* name : names) {
        std::string hostPath = music + "/" + name;
        // Backslashes become slashes in the host path, and each path is passed to Python as a JSON
        // string.
        std::replace(hostPath.begin(), hostPath.end(), '\\', '/');
        inputs.push_back(hv::test::jsonString16(std::u16string(hostPath.begin(), hostPath.end())));
    }
    // Python returns "true" or "false" as text for each path; if python3 or ntpath is missing the
    // results are short and the size check fails.
    const auto expected = hv::test::pythonMap("ntpath.exists(x)", inputs);
    ASSERT_EQ(expected.size(), std::size(names)) << "python3 with ntpath is needed";
    for (std::size_t i = 0; i < std::size(names); ++i) {
        std::u16string text = u"M:\\music\\";
        for (const char* c = names[i]; *c; ++c) text.push_back(static_cast<char16_t>(*c));
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(Path(text).exists(), expected[i] == "true");
    }
}

TEST_F(VolumeListTest, UnusualDriveTypesAreLogged) {
    // K has the DRIVE_NO_ROOT_DIR type and L an unrecognised type 9; both have a medium.
    addDrive(u'K', DRIVE_NO_ROOT_DIR, true);
    addDrive(u'L', 9, true);
    TempDir logDir;
    const std::string logPath = logDir.file("debug.log");
    // The log path is set only for the start, so later code does not write to this log.
    setenv("HV_DEBUG_LOG", logPath.c_str(), 1);
    ASSERT_TRUE(VolumeList::DETAIL::start());
    unsetenv("HV_DEBUG_LOG");
    const auto bytes = HV::GP::test::readFileBytes(logPath);
    const std::string logged(bytes.begin(), bytes.end());
    EXPECT_NE(logged.find("GP.VolumeInfo.rescanInternal: DriveType DRIVE_NO_ROOT_DIR detected!?!\n"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("GP.VolumeInfo.rescanInternal: unknown DriveType: 9\n"), std::string::npos)
        << logged;
    VolumeInfo volume;
    ASSERT_TRUE(VolumeList::find(u"K:", volume));
    // The DRIVE_NO_ROOT_DIR drive is listed as fixed, while type 9 is listed as unrecognised.
    EXPECT_EQ(volume.kind, VolumeList::kFixed);
    ASSERT_TRUE(VolumeList::find(u"L:", volume));  // probed, and it answered
    EXPECT_EQ(volume.kind, VolumeList::kUnrecognised);
}

// The reader looks up C:, which is never touched, while the main thread rescans and drops E: 200
// times; any failed lookup of C: would mean a lookup saw the list half-built.
TEST_F(VolumeListTest, LookupsWhileTheListChanges) {
    ASSERT_TRUE(VolumeList::DETAIL::start());
    addDrive(u'E', DRIVE_CDROM, true);
    std::atomic<bool> stop{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        VolumeInfo volume;
        while (!stop.load()) {
            if (!VolumeList::find(u"C:", volume)) ++missing;
            VolumeList::find(u"E:", volume);
        }
    });
    for (int i = 0; i < 200; ++i) {
        VolumeList::DETAIL::arrived();
        VolumeList::DETAIL::removed(u"E:");
    }
    stop = true;
    reader.join();
    EXPECT_EQ(missing.load(), 0);
}

TEST_F(VolumeListTest, VolumeBroadcastsKeepTheListCurrent) {
    // A full init is needed for the device-notification window that the broadcasts are sent to.
    ASSERT_TRUE(init(makeApplicationCode('T', 'E', 'S', 'T'), u"Volumes", kLibraryVersion, kBuildWord));
    auto broadcast = [](WPARAM event, char16_t letter) {
        DEV_BROADCAST_VOLUME volume{};
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        // One bit per drive letter starting at A, so E sets 1 << 4, which is 0x10.
        volume.dbcv_unitmask = 1u << (letter - u'A');
        // SendMessageW returns only after the window has handled the message, so the list is
        // already updated when the next check runs.
        SendMessageW(DETAIL::deviceNotificationWindow(), WM_DEVICECHANGE, event,
                     reinterpret_cast<LPARAM>(&volume));
    };
    VolumeInfo volume;
    addDrive(u'E', DRIVE_CDROM, true);
    EXPECT_FALSE(VolumeList::find(u"E:", volume));
    broadcast(DBT_DEVICEARRIVAL, u'E');
    EXPECT_TRUE(VolumeList::find(u"E:", volume));
    broadcast(DBT_DEVICEREMOVECOMPLETE, u'E');
    EXPECT_FALSE(VolumeList::find(u"E:", volume));
    shutdown();
    // shutdown has stopped the list.
    EXPECT_FALSE(VolumeList::running());
}
