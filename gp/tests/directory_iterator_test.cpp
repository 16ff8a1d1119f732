#include <gp/directory_iterator.h>
#include <gp/file_types.h>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/windows_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace HV::GP;
using HV::GP::Test::TempDir;
using HV::GP::Test::windowsPath;

namespace {

class DirectoryIteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileTypes::init();
        root_ = windowsPath(dir_.path()) + u"\\";
    }
    void TearDown() override { FileTypes::shutdown(); }

    void file(const std::string& name) { HV::GP::Test::writeFile(dir_.file(name), "x"); }
    void folder(const std::string& name) { std::filesystem::create_directories(dir_.file(name)); }

    // The entries of a walk, relative to the start directory; directories end in '\'.
    std::vector<std::u16string> walk(FileType* filter, std::uint32_t flags, std::vector<int>* depths = nullptr) {
        DirectoryIterator iterator(filter, Path(root_), flags);
        std::vector<std::u16string> out;
        Path entry;
        while (iterator.next(entry)) {
            EXPECT_EQ(entry.full().substr(0, root_.size()), root_);
            out.push_back(entry.full().substr(root_.size()));
            if (depths != nullptr) depths->push_back(iterator.depth());
        }
        EXPECT_FALSE(iterator.next(entry));
        iterator.close();
        return out;
    }

    TempDir dir_;
    std::u16string root_;
};

}  // namespace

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

    EXPECT_EQ(walk(all, 0), (List{u"a.png", u"b.txt", u"sub\\", u"z\\"}));
    EXPECT_EQ(walk(nullptr, 0), (List{u"a.png", u"b.txt", u"sub\\", u"z\\"}));
    // Each subdirectory is entered right after it is returned, and the walk climbs back after.
    std::vector<int> depths;
    EXPECT_EQ(walk(all, DirectoryIterator::kRecurse, &depths),
              (List{u"a.png", u"b.txt", u"sub\\", u"sub\\c.PNG", u"sub\\deeper\\", u"sub\\deeper\\d.png", u"z\\"}));
    EXPECT_EQ(depths, (std::vector<int>{0, 0, 1, 1, 2, 2, 1}));
    EXPECT_EQ(walk(png, 0), (List{u"a.png"}));
    EXPECT_EQ(walk(png, DirectoryIterator::kRecurse), (List{u"a.png", u"sub\\c.PNG", u"sub\\deeper\\d.png"}));
    EXPECT_EQ(walk(directories, DirectoryIterator::kRecurse), (List{u"sub\\", u"sub\\deeper\\", u"z\\"}));

    // Entries are typed paths of the right kind.
    DirectoryIterator iterator(png, Path(root_), 0);
    Path entry;
    ASSERT_TRUE(iterator.next(entry));
    EXPECT_EQ(entry.kind(), Path::kFile);
    EXPECT_EQ(entry.fileType(), png);
    EXPECT_EQ(entry.getDirectory(true), root_);
    iterator.close();
    EXPECT_FALSE(iterator.next(entry));  // a closed walk is over
    EXPECT_EQ(entry.kind(), Path::kNone);
}

TEST_F(DirectoryIteratorTest, MissingStartDirectoryEndsAtOnce) {
    DirectoryIterator iterator(nullptr, Path(root_ + u"absent\\"), DirectoryIterator::kRecurse);
    Path entry(u"C:\\left\\over.txt");
    EXPECT_FALSE(iterator.next(entry));
    EXPECT_EQ(entry.full(), u"");
}

TEST_F(DirectoryIteratorTest, DepthIsBoundedSoLinksCannotLoopForever) {
    // A chain deeper than the walk goes.
    std::string chain = "chain";
    for (int i = 0; i < DirectoryIterator::kMaxLevels + 5; ++i) chain += "/d";
    folder(chain);
    std::vector<int> depths;
    const auto entries = walk(FileTypes::builtIn(FileTypes::kDirectory), DirectoryIterator::kRecurse, &depths);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(DirectoryIterator::kMaxLevels));
    EXPECT_EQ(*std::max_element(depths.begin(), depths.end()), DirectoryIterator::kMaxLevels - 1);

    // A link back to its own parent: the walk ends all the same.
    std::filesystem::remove_all(dir_.file("chain"));
    folder("loop");
    std::filesystem::create_directory_symlink("..", dir_.file("loop/again"));
    depths.clear();
    const auto looped = walk(FileTypes::builtIn(FileTypes::kUnknown), DirectoryIterator::kRecurse, &depths);
    EXPECT_LE(looped.size(), 2u * DirectoryIterator::kMaxLevels);
    EXPECT_LT(*std::max_element(depths.begin(), depths.end()), DirectoryIterator::kMaxLevels);
}
