/*
 * Walks a temporary directory with DirectoryIterator under type filters and recursion, and checks
 * both the order of entries and the depth reported for each. A deep chain of folders and a link
 * back to its own parent show that the walk always ends within its level limit. With COM started
 * and a private drive C:, shell links are resolved both one at a time and during a walk. Path's
 * setters for system locations are checked too. FileTypes is started in every fixture because
 * filters and entry types are FileType objects.
 */
#include <gp/directory_iterator.h>
#include <gp/file_types.h>
#include <gp/shell_link.h>

#include "support/current_directory.h"
#include "support/run_command.h"
#include "support/shell_link_writer.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"
#include "support/windows_path.h"

#include <win32/internal/drives.h>
#include <win32/objbase.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace HV::GP;
using HV::GP::test::TempDir;
using HV::GP::test::windowsPath;

namespace {

// Gives each test an empty temporary directory with FileTypes running.
class DirectoryIteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileTypes::init();
        // The trailing backslash makes root_ the exact prefix of every returned path, so cutting
        // it off leaves the relative name.
        root_ = windowsPath(dir_.path()) + u"\\";
    }
    void TearDown() override { FileTypes::shutdown(); }

    // Writes a one-byte file, since only names matter to the walks.
    void file(const std::string& name) { HV::GP::test::writeFile(dir_.file(name), "x"); }
    void folder(const std::string& name) { std::filesystem::create_directories(dir_.file(name)); }

    // The entries of a walk, relative to the start directory; directories end in '\'.
    std::vector<std::u16string> walk(FileType* filter, std::uint32_t flags,
                                     std::vector<int>* depths = nullptr) {
        // A null filter is allowed and behaves like the all-files type.
        DirectoryIterator iterator(filter, Path(root_), flags);
        std::vector<std::u16string> out;
        Path entry;
        while (iterator.next(entry)) {
            // Every entry must lie under the start directory, so links followed during a walk
            // would show up here.
            EXPECT_EQ(entry.full().substr(0, root_.size()), root_);
            out.push_back(entry.full().substr(root_.size()));
            if (depths != nullptr) depths->push_back(iterator.depth());
        }
        // The end is sticky: asking again after the last entry still returns false.
        EXPECT_FALSE(iterator.next(entry));
        iterator.close();
        return out;
    }

    TempDir dir_;
    std::u16string root_;
};

}  // namespace

// The dot-named file below appears in none of the expected lists.
TEST_F(DirectoryIteratorTest, FiltersAndRecursion) {
    file(".hidden.png");
    file("a.png");
    file("b.txt");
    folder("sub/deeper");
    file("sub/c.PNG");
    file("sub/deeper/d.png");
    folder("z");
    FileType* all = FileTypes::builtIn(FileTypes::kUnknown);
    FileType* png = FileTypes::builtIn(FileTypes::kPng);
    FileType* directories = FileTypes::builtIn(FileTypes::kDirectory);
    using List = std::vector<std::u16string>;

    // Without recursion only the top level comes back; directories are listed with a trailing
    // backslash but not entered.
    EXPECT_EQ(walk(all, 0), (List{u"a.png", u"b.txt", u"sub\\", u"z\\"}));
    // A null filter gives the same result as the all-files type.
    EXPECT_EQ(walk(nullptr, 0), (List{u"a.png", u"b.txt", u"sub\\", u"z\\"}));
    // Each subdirectory is entered right after it is returned, and the walk climbs back after.
    std::vector<int> depths;
    EXPECT_EQ(
        walk(all, DirectoryIterator::kRecurse, &depths),
        (List{u"a.png", u"b.txt", u"sub\\", u"sub\\c.PNG", u"sub\\deeper\\", u"sub\\deeper\\d.png", u"z\\"}));
    EXPECT_EQ(depths, (std::vector<int>{0, 0, 1, 1, 2, 2, 1}));
    EXPECT_EQ(walk(png, 0), (List{u"a.png"}));
    // Extensions match without regard to case (c.PNG), and recursion enters folders the filter
    // itself does not return.
    EXPECT_EQ(walk(png, DirectoryIterator::kRecurse), (List{u"a.png", u"sub\\c.PNG", u"sub\\deeper\\d.png"}));
    // The directory type keeps only folders while still walking into them.
    EXPECT_EQ(walk(directories, DirectoryIterator::kRecurse), (List{u"sub\\", u"sub\\deeper\\", u"z\\"}));

    // Entries are typed paths of the right kind.
    DirectoryIterator iterator(png, Path(root_), 0);
    Path entry;
    // The first PNG entry comes back as a file typed by the filter, in the start directory.
    ASSERT_TRUE(iterator.next(entry));
    EXPECT_EQ(entry.kind(), Path::kFile);
    EXPECT_EQ(entry.fileType(), png);
    EXPECT_EQ(entry.getDirectory(true), root_);
    iterator.close();
    // next also resets the entry to an empty path of no kind.
    EXPECT_FALSE(iterator.next(entry));  // a closed walk is over
    EXPECT_EQ(entry.kind(), Path::kNone);
}

// A start directory that does not exist gives no entries and no error.
TEST_F(DirectoryIteratorTest, MissingStartDirectoryEndsAtOnce) {
    DirectoryIterator iterator(nullptr, Path(root_ + u"absent\\"), DirectoryIterator::kRecurse);
    // The entry is preloaded so the test can see that next empties it on the way out.
    Path entry(u"C:\\left\\over.txt");
    EXPECT_FALSE(iterator.next(entry));
    EXPECT_EQ(entry.full(), u"");
}

TEST_F(DirectoryIteratorTest, DepthIsBoundedSoLinksCannotLoopForever) {
    // A chain deeper than the walk goes.
    std::string chain = "chain";
    // Nests five more folders than the walk will go down.
    for (int i = 0; i < DirectoryIterator::kMaxLevels + 5; ++i) chain += "/d";
    folder(chain);
    std::vector<int> depths;
    const auto entries =
        walk(FileTypes::builtIn(FileTypes::kDirectory), DirectoryIterator::kRecurse, &depths);
    // Exactly kMaxLevels folders come back, yet no depth reaches kMaxLevels, so the walk stops at
    // its limit rather than at the bottom of the chain.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(DirectoryIterator::kMaxLevels));
    EXPECT_EQ(*std::max_element(depths.begin(), depths.end()), DirectoryIterator::kMaxLevels - 1);

    // A link back to its own parent: the walk ends all the same.
    std::filesystem::remove_all(dir_.file("chain"));
    folder("loop");
    // The link points back at the temporary root, so following it would re-enter the tree without
    // end.
    std::filesystem::create_directory_symlink("..", dir_.file("loop/again"));
    depths.clear();
    const auto looped = walk(FileTypes::builtIn(FileTypes::kUnknown), DirectoryIterator::kRecurse, &depths);
    // The walk still ends, with at most twice the level limit in entries and no depth reaching it.
    EXPECT_LE(looped.size(), 2u * DirectoryIterator::kMaxLevels);
    EXPECT_LT(*std::max_element(depths.begin(), depths.end()), DirectoryIterator::kMaxLevels);
}

namespace {

// Links and their targets on drive C: of a private machine, with COM for the shell's link object.
class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileTypes::init();
        // COM is needed for the shell's link object and is released again in TearDown.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        c_ = root_.path() + "/drive_c";
        Path probe;
        ASSERT_TRUE(probe.setToProfile());  // makes drive C: and its folders
        std::filesystem::create_directories(c_ + "/Links");
        std::filesystem::create_directories(c_ + "/Music/Live");
        HV::GP::test::writeFile(c_ + "/Music/cover.png", "png");
        HV::GP::test::writeFile(c_ + "/Music/notes.txt", "txt");
    }
    void TearDown() override {
        CoUninitialize();
        FileTypes::shutdown();
    }
    // The default attribute marks the target as a file; the directory attribute makes the link
    // point at a folder.
    void link(const std::string& name, const std::string& target,
              std::uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE) {
        HV::GP::test::writeShellLink(c_ + "/Links/" + name, target, attributes);
    }

    HV::GP::test::TempRoot root_;
    std::string c_;
};

}  // namespace

TEST_F(ShellLinkTest, ResolvesFilesAndDirectories) {
    link("cover.lnk", "C:\\Music\\cover.png");
    link("live.lnk", "C:\\Music\\Live", FILE_ATTRIBUTE_DIRECTORY);
    // The target of this link is never created.
    link("gone.lnk", "C:\\Music\\gone.png");

    Path out;
    ASSERT_TRUE(resolveShellLink(u"C:\\Links\\cover.lnk", out, true));
    EXPECT_EQ(out.full(), u"C:\\Music\\cover.png");
    EXPECT_EQ(out.kind(), Path::kFile);
    // The resolved path remembers the link it came from.
    ASSERT_NE(out.linkPath(), nullptr);
    EXPECT_EQ(out.linkPath()->full(), u"C:\\Links\\cover.lnk");

    ASSERT_TRUE(resolveShellLink(u"C:\\Links\\live.lnk", out, false));
    // A folder target is returned with a trailing backslash and directory kind.
    EXPECT_EQ(out.full(), u"C:\\Music\\Live\\");
    EXPECT_EQ(out.kind(), Path::kDirectory);

    // A missing target, a missing link and a file that is not a link all fail.
    EXPECT_FALSE(resolveShellLink(u"C:\\Links\\gone.lnk", out, true));
    EXPECT_FALSE(resolveShellLink(u"C:\\Links\\absent.lnk", out, true));
    HV::GP::test::writeFile(c_ + "/Links/text.lnk", "not a link");
    EXPECT_FALSE(resolveShellLink(u"C:\\Links\\text.lnk", out, true));
}

// During a walk, links are reported as their targets; a dead link is dropped and a folder target
// is not walked into.
TEST_F(ShellLinkTest, WalksThroughLinksWithoutEnteringThem) {
    link("cover.lnk", "C:\\Music\\cover.png");
    link("notes.LNK", "C:\\Music\\notes.txt");
    link("live.lnk", "C:\\Music\\Live", FILE_ATTRIBUTE_DIRECTORY);
    link("gone.lnk", "C:\\Music\\gone.png");
    // Nothing inside Live comes back below, even with recursion on, so the walk does not go into a
    // linked folder.
    HV::GP::test::writeFile(c_ + "/Music/Live/inside.png", "png");

    auto walk = [](FileType* filter, std::uint32_t flags) {
        DirectoryIterator iterator(filter, Path(u"C:\\Links\\"), flags);
        std::vector<std::u16string> out;
        Path entry;
        while (iterator.next(entry)) {
            out.push_back(entry.full());
            // Every entry reached by resolution must carry the link it came from.
            if (flags & DirectoryIterator::kResolveLinks) {
                EXPECT_NE(entry.linkPath(), nullptr);
            }
        }
        return out;
    };
    using List = std::vector<std::u16string>;
    const auto both =
        DirectoryIterator::kResolveLinks | DirectoryIterator::kQuietLinks | DirectoryIterator::kRecurse;
    // gone.lnk is absent, the uppercase .LNK is still recognised, and the order follows the names
    // of the links.
    EXPECT_EQ(walk(FileTypes::builtIn(FileTypes::kUnknown), both),
              (List{u"C:\\Music\\cover.png", u"C:\\Music\\Live\\", u"C:\\Music\\notes.txt"}));
    // The filter is applied to the targets, not to the link files.
    EXPECT_EQ(walk(FileTypes::builtIn(FileTypes::kPng), both), (List{u"C:\\Music\\cover.png"}));
    // Only the link to a folder passes the directory filter.
    EXPECT_EQ(walk(FileTypes::builtIn(FileTypes::kDirectory), DirectoryIterator::kResolveLinks),
              (List{u"C:\\Music\\Live\\"}));
    // Without resolution the links are files of their own.
    EXPECT_EQ(walk(FileTypes::builtIn(FileTypes::kUnknown), 0).size(), 4u);
}

// The user's name comes from the system so the expected profile paths match this machine.
TEST_F(ShellLinkTest, SystemLocations) {
    const std::u16string user = hv::win32::userName();
    Path path(u"C:\\before.txt");
    // With the first argument true, one more folder level sits between Documents and the given
    // subfolder, as the expected path shows.
    ASSERT_TRUE(path.setToDocuments(true, u"Manuals"));
    EXPECT_EQ(path.full(), u"C:\\Users\\" + user + u"\\Documents\\Halverd\\Manuals\\");
    EXPECT_EQ(path.kind(), Path::kDirectory);
    ASSERT_TRUE(path.setToProgramFiles(true));
    // The same flag adds that folder level under Program Files; false leaves it out, as the common
    // folders below show.
    EXPECT_EQ(path.full(), u"C:\\Program Files\\Halverd\\");
    ASSERT_TRUE(path.setToCommonProgramFiles(false));
    EXPECT_EQ(path.full(), u"C:\\Program Files\\Common Files\\");
    ASSERT_TRUE(path.setToCommonDocuments(false, u"Velmo"));
    EXPECT_EQ(path.full(), u"C:\\Users\\Public\\Documents\\Velmo\\");
    ASSERT_TRUE(path.setToMusic());
    EXPECT_EQ(path.full(), u"C:\\Users\\" + user + u"\\Music\\");
    ASSERT_TRUE(path.setToPictures());
    ASSERT_TRUE(path.setToProfile());
    EXPECT_EQ(path.full(), u"C:\\Users\\" + user + u"\\");

    // A folder the shell does not know leaves the path as it was.
    EXPECT_FALSE(path.setToSpecialFolder(0x7F));
    EXPECT_EQ(path.full(), u"C:\\Users\\" + user + u"\\");

    HV::GP::test::CurrentDirectoryScope restore;
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Links"));
    ASSERT_TRUE(path.setToCurrentDirectory());
    EXPECT_EQ(path.full(), u"C:\\Links\\");
    EXPECT_EQ(path.kind(), Path::kDirectory);
}
