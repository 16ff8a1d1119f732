#include <gp/file_types.h>
#include <gp/path.h>

#include <hvtest/python_reference.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace HV::GP;
using hv::test::jsonString16;
using hv::test::jsonStrings;
using hv::test::pythonMap;

namespace {

class PathTest : public ::testing::Test {
protected:
    void SetUp() override { FileTypes::init(); }
    void TearDown() override { FileTypes::shutdown(); }
};

struct PathCase {
    const char16_t* text;
    Path::Kind kind;
    const char16_t* full;
    const char16_t* drive;
    const char16_t* directory;
    const char16_t* name;
    const char16_t* extension;
    const char16_t* subpath;
    bool partial;
    // Whether Python's ntpath splits `full` into the same drive, directory, name and extension.
    bool ntpath;
};

constexpr auto F = Path::kFile;
constexpr auto D = Path::kDirectory;
constexpr auto V = Path::kVolume;
constexpr auto N = Path::kNone;

// clang-format off
const PathCase kPathCases[] = {
    // text                              kind full                        drive           directory       name        ext      subpath        partial ntpath
    {u"",                                 N, u"",                          u"",            u"",            u"",        u"",     u"",           false, true},
    {u"C:",                               V, u"C:",                        u"C:",          u"",            u"",        u"",     u"",           false, true},
    {u"c:",                               V, u"c:",                        u"c:",          u"",            u"",        u"",     u"",           false, true},
    {u"1:",                               V, u"1:",                        u"1:",          u"",            u"",        u"",     u"",           false, true},
    {u"C:\\",                             D, u"C:\\",                      u"C:",          u"\\",          u"",        u"",     u"",           false, true},
    {u"C:/Data/x.PNG",                    F, u"C:\\Data\\x.PNG",           u"C:",          u"\\Data\\",    u"x",       u".PNG", u"",           false, true},
    {u"C:\\Data",                         F, u"C:\\Data",                  u"C:",          u"\\",          u"Data",    u"",     u"",           false, true},
    {u"C:\\Data\\",                       D, u"C:\\Data\\",                u"C:",          u"\\Data\\",    u"",        u"",     u"",           false, true},
    {u"C:\\a.b.c",                        F, u"C:\\a.b.c",                 u"C:",          u"\\",          u"a.b",     u".c",   u"",           false, true},
    {u"C:\\dir\\b.",                      F, u"C:\\dir\\b.",               u"C:",          u"\\dir\\",     u"b",       u".",    u"",           false, true},
    {u"C:\\dir\\.cfg",                    F, u"C:\\dir\\.cfg",             u"C:",          u"\\dir\\",     u".cfg",    u"",     u"",           false, true},
    {u"C:\\M\u00fcsik\\\u00e4 b.wav",     F, u"C:\\M\u00fcsik\\\u00e4 b.wav", u"C:",       u"\\M\u00fcsik\\", u"\u00e4 b", u".wav", u"",         false, true},
    {u"C:\\x\\..",                        F, u"C:\\x\\..",                 u"C:",          u"\\x\\",       u".",       u".",    u"",           false, false},
    {u"\\\\srv\\share\\dir\\a.txt",       F, u"\\\\srv\\share\\dir\\a.txt", u"\\\\srv\\share", u"\\dir\\", u"a",       u".txt", u"",           false, true},
    {u"\\\\srv\\share",                   V, u"\\\\srv\\share",            u"\\\\srv\\share", u"",         u"",        u"",     u"",           false, true},
    {u"\\\\srv\\share\\",                 D, u"\\\\srv\\share\\",          u"\\\\srv\\share", u"\\",       u"",        u"",     u"",           false, true},
    {u"\\\\srv",                          V, u"\\\\srv",                   u"\\\\srv",     u"",            u"",        u"",     u"",           false, true},
    {u"\\\\srv\\",                        V, u"\\\\srv\\",                 u"\\\\srv\\",   u"",            u"",        u"",     u"",           false, true},
    {u"\\\\?\\UNC\\srv\\share\\d\\a.txt", F, u"\\\\?\\UNC\\srv\\share\\d\\a.txt", u"\\\\?\\UNC\\srv\\share", u"\\d\\", u"a", u".txt", u"", false, true},
    {u"\\\\?\\UNC\\srv\\share",         V, u"\\\\?\\UNC\\srv\\share",   u"\\\\?\\UNC\\srv\\share", u"", u"",       u"",     u"",           false, true},
    {u"//?/unc/srv/share/x.txt",          F, u"\\\\?\\unc\\srv\\share\\x.txt", u"\\\\?\\unc\\srv\\share", u"\\", u"x", u".txt", u"",        false, true},
    {u"\\\\?\\C:\\d\\a.txt",            F, u"\\\\?\\C:\\d\\a.txt",      u"\\\\?\\C:",   u"\\d\\",       u"a",       u".txt", u"",           false, true},
    {u"\\\\.\\COM1",                      V, u"\\\\.\\COM1",                u"\\\\.\\COM1",  u"",            u"",        u"",     u"",           false, true},
    {u"//srv/share/x/y.png",              F, u"\\\\srv\\share\\x\\y.png",  u"\\\\srv\\share", u"\\x\\",    u"y",       u".png", u"",           false, true},
    {u"relative\\x.txt",                  F, u"relative\\x.txt",           u"",            u"relative\\",  u"x",       u".txt", u"",           true,  true},
    {u"x.txt",                            F, u"x.txt",                     u"",            u"",            u"x",       u".txt", u"",           true,  true},
    {u"C:x.txt",                          F, u"C:x.txt",                   u"C:",          u"",            u"x",       u".txt", u"",           true,  true},
    {u"\\x.txt",                          F, u"\\x.txt",                   u"",            u"\\",          u"x",       u".txt", u"",           true,  true},
    // Container subpaths: cut from the first '<' after the last '\' only.
    {u"C:\\skins\\pack.ctr<sub<item",     F, u"C:\\skins\\pack.ctr",       u"C:",          u"\\skins\\",   u"pack",    u".ctr", u"<sub<item",  false, true},
    {u"C:\\s\\pack.ctr<<12>",             F, u"C:\\s\\pack.ctr",           u"C:",          u"\\s\\",       u"pack",    u".ctr", u"<<12>",      false, true},
    {u"C:\\a<b\\c.txt",                   F, u"C:\\a<b\\c.txt",            u"C:",          u"\\a<b\\",     u"c",       u".txt", u"",           false, true},
    {u"C:/s/pack.ctr<a/b.png",            F, u"C:\\s\\pack.ctr",           u"C:",          u"\\s\\",       u"pack",    u".ctr", u"<a/b.png",   false, true},
    {u"pack.ctr<item",                    F, u"pack.ctr",                  u"",            u"",            u"pack",    u".ctr", u"<item",      true,  true},
    {u"C:\\skins\\<item",                 D, u"C:\\skins\\",               u"C:",          u"\\skins\\",   u"",        u"",     u"",           false, true},
};
// clang-format on

std::string describe(const PathCase& c) {
    std::string text;
    for (const char16_t* p = c.text; *p; ++p) text.push_back(*p < 128 ? static_cast<char>(*p) : '?');
    return "text: \"" + text + "\"";
}

}  // namespace

TEST_F(PathTest, TextsSplitIntoTheirParts) {
    for (const auto& c : kPathCases) {
        SCOPED_TRACE(describe(c));
        Path path(c.text);
        EXPECT_EQ(path.kind(), c.kind);
        EXPECT_EQ(path.full(), c.full);
        EXPECT_EQ(path.drive(), c.drive);
        EXPECT_EQ(path.directory(), c.directory);
        EXPECT_EQ(path.name(), c.name);
        EXPECT_EQ(path.extension(), c.extension);
        EXPECT_EQ(path.subpath(), c.subpath);
        EXPECT_EQ(path.isPartial(), c.partial);
        switch (c.kind) {
            case Path::kDirectory:
                EXPECT_EQ(path.fileType(), FileTypes::builtIn(FileTypes::kDirectory));
                EXPECT_EQ(path.getDirectory(true), path.full());
                break;
            case Path::kVolume:
                EXPECT_EQ(path.fileType(), FileTypes::builtIn(FileTypes::kVolume));
                break;
            default:
                EXPECT_EQ(path.fileType(), nullptr);
        }
        // Parsing what was stored gives the same parts again.
        Path again(path.full());
        EXPECT_EQ(again.full(), path.full());
        EXPECT_EQ(again.name(), path.name());
        EXPECT_EQ(again.directory(), path.directory());
    }
}

TEST_F(PathTest, PartsAgreeWithPythonNtpath) {
    std::vector<std::string> inputs;
    std::vector<const PathCase*> cases;
    for (const auto& c : kPathCases) {
        if (c.ntpath) {
            inputs.push_back(jsonString16(c.full));
            cases.push_back(&c);
        }
    }
    // Directory: the part after the drive up to and including its last separator.
    const auto results = pythonMap(
        "(lambda d, r: (lambda i: [d, r[:i], *ntpath.splitext(r[i:])])(r.rfind('\\\\') + "
        "1))(*ntpath.splitdrive(x))",
        inputs);
    ASSERT_EQ(results.size(), cases.size()) << "python3 with ntpath is needed";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(describe(*cases[i]));
        const auto parts = jsonStrings(results[i]);
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts[0], cases[i]->drive);
        EXPECT_EQ(parts[1], cases[i]->directory);
        EXPECT_EQ(parts[2], cases[i]->name);
        EXPECT_EQ(parts[3], cases[i]->extension);
    }
}

TEST_F(PathTest, StrictParsingJudgesWhetherThePartsMakeAPath) {
    struct Case {
        const char16_t* text;
        Path::Kind preset;
        bool sound;
    };
    const Case cases[] = {
        {u"C:\\dir\\a.txt", Path::kNone, true},
        {u"\\\\srv\\share\\a.txt", Path::kNone, true},
        {u"C:\\dir\\", Path::kNone, true},
        {u"C:", Path::kNone, true},
        {u"a.txt", Path::kNone, false},
        {u"C:a.txt", Path::kNone, false},
        {u"C:\\a.txt", Path::kVolume, false},         // a volume with an extension
        {u"C:\\dir\\a.txt", Path::kDirectory, true},  // gets its trailing separator
        {u"", Path::kNone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hv::test::jsonString16(c.text));
        Path path;
        EXPECT_EQ(path.assign(c.text, c.preset, false), c.sound);
        EXPECT_TRUE(path.assign(c.text, c.preset, true));
    }
}

TEST_F(PathTest, ANewTextForgetsTheOldSubpathAndType) {
    Path path(u"C:\\skins\\pack.ctr<logo.png");
    path.setFileType(FileTypes::builtIn(FileTypes::kPng));
    ASSERT_EQ(path.subpath(), u"<logo.png");

    EXPECT_TRUE(path.setPath(u"C:\\skins\\other.ctr"));
    EXPECT_EQ(path.full(), u"C:\\skins\\other.ctr");
    EXPECT_EQ(path.subpath(), u"");
    EXPECT_EQ(path.fileType(), nullptr);
}

TEST_F(PathTest, TooLongTextsAreRefusedNotCut) {
    const std::u16string longest = u"C:\\" + std::u16string(Path::kMaxTextUnits - 3, u'a');
    Path path;
    EXPECT_TRUE(path.setPath(longest));
    EXPECT_EQ(path.full(), longest);
    EXPECT_EQ(path.name().size(), Path::kMaxTextUnits - 3);

    EXPECT_FALSE(path.setPath(longest + u"b"));
    EXPECT_EQ(path.kind(), Path::kNone);
    EXPECT_EQ(path.full(), u"");
    EXPECT_EQ(path.name(), u"");

    const std::u16string longShare = u"\\\\srv\\" + std::u16string(Path::kMaxTextUnits, u's') + u"\\x.txt";
    Path unc(longShare);
    EXPECT_EQ(unc.kind(), Path::kNone);
    EXPECT_EQ(unc.drive(), u"");

    // Building past the limit is refused the same way.
    Path built(u"C:\\dir\\a.txt");
    EXPECT_FALSE(built.setFileName(std::u16string(Path::kMaxTextUnits, u'n'), false));
    EXPECT_EQ(built.full(), u"");
}

TEST_F(PathTest, BuildersRebuildTheText) {
    Path path;
    EXPECT_TRUE(path.setDirectory(u"C:/x", true));
    EXPECT_EQ(path.full(), u"C:\\x\\");
    EXPECT_EQ(path.kind(), Path::kDirectory);
    EXPECT_EQ(path.fileType(), FileTypes::builtIn(FileTypes::kDirectory));

    // A directory becomes a file and loses its type.
    path.setFileName(u"song", true);
    EXPECT_EQ(path.full(), u"C:\\x\\song");
    EXPECT_EQ(path.kind(), Path::kFile);
    EXPECT_EQ(path.fileType(), nullptr);

    path.setExtension(u"wav");
    EXPECT_EQ(path.full(), u"C:\\x\\song.wav");
    EXPECT_EQ(path.getExtension(), u"wav");
    path.setExtension(u".aif", true);
    EXPECT_EQ(path.full(), u"C:\\x\\song.aif");

    // The old extension follows a new name unless left out.
    path.setFileName(u"take2", false);
    EXPECT_EQ(path.full(), u"C:\\x\\take2.aif");
    EXPECT_EQ(path.getFileName(true), u"take2.aif");
    EXPECT_EQ(path.getFileName(false), u"take2");

    // A file keeps its name and stays a file in another directory; without the drive flag the
    // current drive stays in front.
    path.setDirectory(u"\\y\\z", false);
    EXPECT_EQ(path.full(), u"C:\\y\\z\\take2.aif");
    EXPECT_EQ(path.kind(), Path::kFile);
    EXPECT_EQ(path.getDirectory(true), u"C:\\y\\z\\");
    EXPECT_EQ(path.getDirectory(false), u"\\y\\z\\");

    // A volume becomes a directory.
    Path volume(u"D:");
    volume.setDirectory(u"\\music", false);
    EXPECT_EQ(volume.full(), u"D:\\music\\");
    EXPECT_EQ(volume.kind(), Path::kDirectory);
}

// A new name or directory joins the path as ntpath.join does: next to a share or device drive it
// comes after a separator instead of merging into the share's name.
TEST_F(PathTest, BuildersJoinLikePythonNtpath) {
    struct Case {
        const char16_t* path;
        bool setName;  // else setDirectory(argument, false)
        const char16_t* argument;
    };
    const Case cases[] = {
        {u"\\\\server\\share", true, u"new.txt"},
        {u"\\\\server\\share\\", true, u"new.txt"},
        {u"\\\\server\\share\\a.txt", true, u"b.txt"},
        {u"\\\\.\\COM1", true, u"new.txt"},
        {u"\\\\?\\UNC\\server\\share", true, u"new.txt"},
        {u"\\\\?\\C:", true, u"new.txt"},
        {u"C:", true, u"new.txt"},
        {u"C:\\x\\a.txt", true, u"b.txt"},
        {u"C:\\x\\", true, u"b"},
        {u"x.txt", true, u"y.txt"},
        {u"C:\\x\\a.txt", true, u"D:b.txt"},
        {u"C:\\x\\a.txt", true, u"\\b.txt"},
        {u"\\\\server\\share\\a.txt", false, u"x/y"},
        {u"\\\\server\\share\\a.txt", false, u"\\x"},
        {u"\\\\server\\share", false, u"x"},
        {u"\\\\.\\COM1", false, u"x"},
        {u"\\\\?\\UNC\\server\\share\\a.txt", false, u"x\\y\\"},
        {u"C:\\x\\a.txt", false, u"y"},
        {u"C:\\x\\a.txt", false, u"\\y"},
        {u"C:\\x\\a.txt", false, u"c:\\y"},
        {u"C:\\x\\a.txt", false, u"D:\\y"},
        {u"C:\\x\\a.txt", false, u"\\\\other\\share\\y"},
        {u"D:", false, u"music"},
    };
    std::vector<std::string> inputs;
    for (const auto& c : cases) {
        inputs.push_back("[" + jsonString16(c.path) + ", " + (c.setName ? "true" : "false") + ", " +
                         jsonString16(c.argument) + "]");
    }
    // A name joins the directory part; a directory (made to end in a separator) joins the drive
    // and is followed by the old file name.
    const auto expected = pythonMap(
        "(lambda p, name, a: (ntpath.join(ntpath.split(p)[0], a) if name else "
        "ntpath.join(ntpath.splitdrive(p)[0], a, '') + ntpath.basename(p)).replace('/', '\\\\'))(*x)",
        inputs);
    ASSERT_EQ(expected.size(), std::size(cases)) << "python3 with ntpath is needed";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(inputs[i]);
        Path path(c.path);
        if (c.setName)
            path.setFileName(c.argument, true);
        else
            path.setDirectory(c.argument, false);
        const auto want = jsonStrings(expected[i]);
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(path.full(), want[0]);
        // The parts still agree with the text: the share keeps its name.
        EXPECT_EQ(Path(path.full()).drive(), path.drive());
    }
    Path share(u"\\\\server\\share\\a.txt");
    share.setDirectory(u"x/y", false);
    EXPECT_EQ(share.drive(), u"\\\\server\\share");
    EXPECT_EQ(share.directory(), u"\\x\\y\\");
}

TEST_F(PathTest, UpdateFileTypeTakesOnlyAnUnambiguousRegisteredType) {
    Path png(u"C:/Data/x.PNG");
    EXPECT_TRUE(png.updateFileType());
    EXPECT_EQ(png.fileType(), FileTypes::builtIn(FileTypes::kPng));
    EXPECT_EQ(png.fileType()->singularName(), u"PNG File");
    EXPECT_FALSE(png.updateFileType());  // unchanged

    // An unknown extension leaves the type as it was.
    png.setExtension(u"pdf");
    EXPECT_FALSE(png.updateFileType());
    EXPECT_EQ(png.fileType(), FileTypes::builtIn(FileTypes::kPng));

    Path directory(u"C:\\Data\\");
    EXPECT_FALSE(directory.updateFileType());
    EXPECT_EQ(directory.fileType(), FileTypes::builtIn(FileTypes::kDirectory));

    Path jpeg(u"C:\\a.JfIf");
    jpeg.updateFileType();
    EXPECT_EQ(jpeg.fileType(), FileTypes::builtIn(FileTypes::kJpeg));
}

TEST_F(PathTest, CopiesOwnTheirLinkPath) {
    Path link(u"C:\\links\\song.lnk");
    Path target(u"C:\\music\\song.wav");
    target.setLinkPath(link);

    Path copy(target);
    ASSERT_NE(copy.linkPath(), nullptr);
    EXPECT_NE(copy.linkPath(), target.linkPath());
    EXPECT_EQ(copy.linkPath()->full(), u"C:\\links\\song.lnk");

    Path assigned(u"C:\\other");
    assigned.setLinkPath(Path(u"C:\\old.lnk"));
    assigned = target;
    EXPECT_EQ(assigned.linkPath()->full(), u"C:\\links\\song.lnk");
    assigned = assigned;  // self-assignment keeps everything
    EXPECT_EQ(assigned.linkPath()->full(), u"C:\\links\\song.lnk");

    // Any new parse forgets the link.
    copy.setExtension(u"aif");
    EXPECT_EQ(copy.linkPath(), nullptr);
    assigned.clear();
    EXPECT_EQ(assigned.linkPath(), nullptr);
    EXPECT_EQ(assigned.kind(), Path::kNone);
}

TEST(PathParent, ParentDirectoryText) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"", u""},   {u"C:\\a\\b\\", u"C:\\a\\"}, {u"C:\\a\\b", u"C:\\a\\"}, {u"C:\\", u"C:"},
        {u"\\", u""}, {u"name", u"name"},          {u"name\\", u"name"},
    };
    for (const auto& [text, parent] : cases)
        EXPECT_EQ(getParentDirectory(text), parent) << jsonString16(text);
}
