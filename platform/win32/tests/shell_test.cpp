// The shell: special folders, opening documents (recorded, not opened), and shell links written
// by a fixture, checked with lnkinfo (liblnk-utils), then resolved through IShellLinkW.
#include "temp_root.h"

#include <win32/internal/drives.h>
#include <win32/internal/text.h>
#include <win32/shellapi.h>
#include <win32/shlobj.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using hv::win32::testing::TempRoot;
namespace fs = std::filesystem;

fs::path driveC() {
    hv::win32::DriveInfo drive;
    hv::win32::findDrive(u'C', &drive);
    return drive.root;
}

TEST(Shell, SpecialFoldersLiveOnDriveC) {
    TempRoot root;
    std::u16string user = hv::win32::userName();
    struct Case {
        int folder;
        std::u16string path;
    } const cases[] = {
        {CSIDL_PERSONAL, u"C:\\Users\\" + user + u"\\Documents"},
        {CSIDL_PROFILE, u"C:\\Users\\" + user},
        {CSIDL_MYMUSIC, u"C:\\Users\\" + user + u"\\Music"},
        {CSIDL_MYPICTURES, u"C:\\Users\\" + user + u"\\Pictures"},
        {CSIDL_APPDATA, u"C:\\Users\\" + user + u"\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, u"C:\\Users\\" + user + u"\\AppData\\Local"},
        {CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
        {CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
        {CSIDL_PROGRAM_FILES_COMMON, u"C:\\Program Files\\Common Files"},
        {CSIDL_COMMON_DOCUMENTS, u"C:\\Users\\Public\\Documents"},
    };
    WCHAR path[MAX_PATH];
    for (const auto& c : cases) {
        ASSERT_EQ(SHGetFolderPathW(nullptr, c.folder, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << c.folder;
        EXPECT_EQ(std::u16string(path), c.path);
        EXPECT_EQ(GetFileAttributesW(path), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))
            << "made on first use";
    }
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0010 /* desktop */, nullptr, 0, path), E_INVALIDARG);

    fs::remove_all(driveC() / "Users" / hv::win32::toUtf8(user) / "Music");
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC, nullptr, 0, path), E_FAIL);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Shell, ShellExecuteOpensDocumentsAndUrlsOrRecordsThem) {
    TempRoot root;
    fs::path c = driveC();
    fs::create_directories(c / "Driver" / "Documentation" / "Troubleshooting");
    std::ofstream(c / "Driver" / "Documentation" / "Troubleshooting" / "Guide.pdf") << "%PDF";
    std::string log = root.path() + "/shell.log";
    ::setenv("HV_SHELL_EXECUTE_LOG", log.c_str(), 1);

    auto code = [](HINSTANCE h) { return static_cast<int>(reinterpret_cast<INT_PTR>(h)); };
    EXPECT_GT(code(ShellExecuteW(nullptr, u"open", u"c:\\driver\\documentation\\troubleshooting\\guide.pdf",
                                 nullptr, nullptr, SW_SHOWNORMAL)),
              32);
    EXPECT_GT(
        code(ShellExecuteA(nullptr, "open", "https://example.com/a b?x=1", nullptr, nullptr, SW_SHOWNORMAL)),
        32);
    EXPECT_GT(code(ShellExecuteW(nullptr, nullptr, u"Guide.pdf", u"/page 2",
                                 u"C:\\Driver\\Documentation\\Troubleshooting", SW_SHOW)),
              32);
    EXPECT_EQ(
        code(ShellExecuteW(nullptr, u"open", u"C:\\Driver\\missing.pdf", nullptr, nullptr, SW_SHOWNORMAL)),
        SE_ERR_FNF);
    EXPECT_EQ(code(ShellExecuteW(nullptr, u"open", u"C:\\Nowhere\\x.pdf", nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_PNF);
    EXPECT_EQ(code(ShellExecuteW(nullptr, u"print", u"C:\\Driver", nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_NOASSOC);
    ::unsetenv("HV_SHELL_EXECUTE_LOG");

    std::string guide = (c / "Driver" / "Documentation" / "Troubleshooting" / "Guide.pdf").string();
    EXPECT_EQ(readLines(log), (std::vector<std::string>{
                                  "open\t" + guide + "\t\t1",
                                  "open\thttps://example.com/a b?x=1\t\t1",
                                  "open\t" + guide + "\t/page 2\t5",
                              }));
}

// ---- Shell links -----------------------------------------------------------------------------------

struct LinkFields {
    std::u16string target, description, relativePath, workingDirectory, arguments;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
};

void put16(std::vector<BYTE>& out, uint16_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
void put32(std::vector<BYTE>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void putWide(std::vector<BYTE>& out, std::u16string_view text) {
    for (char16_t c : text) put16(out, c);
}

// A shell link as Windows writes one for a local file: the header, the link information (volume,
// local path in both encodings), and the strings in UTF-16.
std::vector<BYTE> makeShellLink(const LinkFields& f) {
    std::vector<BYTE> out;
    constexpr DWORD flags = 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80;  // link info, four strings, Unicode
    put32(out, 0x4C);
    const BYTE clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    out.insert(out.end(), clsid, clsid + 16);
    put32(out, flags);
    put32(out, f.attributes);
    for (int i = 0; i < 6; ++i) put32(out, 0);  // three FILETIMEs
    put32(out, 4);                              // file size
    put32(out, 0);                              // icon index
    put32(out, SW_SHOWNORMAL);
    put16(out, 0);  // hot key
    put16(out, 0);
    put32(out, 0);
    put32(out, 0);

    std::vector<BYTE> volume;
    put32(volume, 0x11);
    put32(volume, DRIVE_FIXED);
    put32(volume, 0x1234ABCD);
    put32(volume, 0x10);
    volume.push_back(0);
    std::string narrowTarget = hv::win32::toUtf8(f.target);
    const uint32_t headerSize = 0x24;
    uint32_t volumeAt = headerSize, baseAt = volumeAt + static_cast<uint32_t>(volume.size());
    uint32_t suffixAt = baseAt + static_cast<uint32_t>(narrowTarget.size()) + 1, wideBaseAt = suffixAt + 1;
    uint32_t wideSuffixAt = wideBaseAt + static_cast<uint32_t>(f.target.size() + 1) * 2;
    uint32_t size = wideSuffixAt + 2;
    put32(out, size);
    put32(out, headerSize);
    put32(out, 1);  // volume id and local base path
    put32(out, volumeAt);
    put32(out, baseAt);
    put32(out, 0);
    put32(out, suffixAt);
    put32(out, wideBaseAt);
    put32(out, wideSuffixAt);
    out.insert(out.end(), volume.begin(), volume.end());
    out.insert(out.end(), narrowTarget.begin(), narrowTarget.end());
    out.push_back(0);
    out.push_back(0);
    putWide(out, f.target);
    put16(out, 0);
    put16(out, 0);
    for (const auto* text : {&f.description, &f.relativePath, &f.workingDirectory, &f.arguments}) {
        put16(out, static_cast<uint16_t>(text->size()));
        putWide(out, *text);
    }
    put32(out, 0);  // no extra data
    return out;
}

void writeBytes(const fs::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// lnkinfo's "name : value" lines.
std::map<std::string, std::string> lnkinfo(const fs::path& link) {
    std::map<std::string, std::string> fields;
    std::string command = "lnkinfo '" + link.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return fields;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t start = line.find_first_not_of('\t');
        size_t end = line.find_last_not_of(" \t", colon - 1);
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        fields[line.substr(start, end + 1 - start)] = value;
    }
    ::pclose(pipe);
    return fields;
}

struct LinkApi {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    LinkApi() {
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)),
                  S_OK);
        if (link) {
            EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
        }
    }
    ~LinkApi() {
        if (file) file->Release();
        if (link) link->Release();
    }
};

class ShellLinks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }
    TempRoot root_;
};

TEST_F(ShellLinks, AFixtureLinkChecksWithLnkinfoAndResolves) {
    fs::path c = driveC();
    fs::create_directories(c / "Docs" / "Manuals");
    std::ofstream(c / "Docs" / "Manuals" / "Manual \xc3\xa9.pdf") << "%PDF";
    LinkFields fields{u"C:\\Docs\\Manuals\\Manual \u00e9.pdf", u"The manual",
                      u".\\Manuals\\Manual \u00e9.pdf", u"C:\\Docs", u"/page=2"};
    writeBytes(c / "Docs" / "Manual.lnk", makeShellLink(fields));

    auto info = lnkinfo(c / "Docs" / "Manual.lnk");
    ASSERT_FALSE(info.empty()) << "lnkinfo (liblnk-utils) is needed: ./velmo setup installs it";
    EXPECT_EQ(info["Local path"], "C:\\Docs\\Manuals\\Manual \xc3\xa9.pdf");
    EXPECT_EQ(info["Description"], "The manual");
    EXPECT_EQ(info["Relative path"], ".\\Manuals\\Manual \xc3\xa9.pdf");
    EXPECT_EQ(info["Working directory"], "C:\\Docs");
    EXPECT_EQ(info["Command line arguments"], "/page=2");
    EXPECT_EQ(info["Drive type"], "Fixed (3)");

    LinkApi api;
    ASSERT_TRUE(api.file);
    ASSERT_EQ(api.file->Load(u"c:\\docs\\MANUAL.LNK", STGM_READ), S_OK);
    ASSERT_EQ(api.link->Resolve(nullptr, SLR_NO_UI), S_OK);
    WCHAR path[MAX_PATH];
    WIN32_FIND_DATAW data;
    ASSERT_EQ(api.link->GetPath(path, MAX_PATH, &data, 0), S_OK);
    EXPECT_EQ(std::u16string(path), fields.target);
    EXPECT_EQ(std::u16string(data.cFileName), u"Manual \u00e9.pdf");
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(data.nFileSizeLow, 4u);
    WCHAR text[64];
    ASSERT_EQ(api.link->GetDescription(text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"The manual");
    ASSERT_EQ(api.link->GetArguments(text, 4), S_OK);
    EXPECT_EQ(std::u16string(text), u"/pa") << "cut to the buffer";
    int show = 0;
    EXPECT_EQ(api.link->GetShowCmd(&show), S_OK);
    EXPECT_EQ(show, SW_SHOWNORMAL);
    EXPECT_EQ(api.link->SetPath(u"C:\\x"), E_NOTIMPL);
    CLSID id;
    EXPECT_EQ(api.file->GetClassID(&id), S_OK);
    EXPECT_TRUE(IsEqualCLSID(id, CLSID_ShellLink));
}

TEST_F(ShellLinks, ResolvingFindsMovedTargetsByTheRelativePathAndFailsForLostOnes) {
    fs::path c = driveC();
    fs::create_directories(c / "Moved" / "Manuals");
    std::ofstream(c / "Moved" / "Manuals" / "Guide.pdf") << "%PDF";
    writeBytes(c / "Moved" / "Guide.lnk",
               makeShellLink({u"C:\\Old\\Manuals\\Guide.pdf", u"", u".\\Manuals\\Guide.pdf", u"", u""}));
    writeBytes(c / "Lost.lnk", makeShellLink({u"C:\\Gone\\Guide.pdf", u"", u".\\Gone.pdf", u"", u""}));
    fs::create_directories(c / "Folder");
    writeBytes(c / "Folder.lnk",
               makeShellLink({u"C:\\Folder", u"", u"", u"", u"", FILE_ATTRIBUTE_DIRECTORY}));

    LinkApi moved;
    ASSERT_EQ(moved.file->Load(u"C:\\Moved\\Guide.lnk", STGM_READ), S_OK);
    ASSERT_EQ(moved.link->Resolve(nullptr, SLR_NO_UI), S_OK);
    WCHAR path[MAX_PATH];
    ASSERT_EQ(moved.link->GetPath(path, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\Moved\\Manuals\\Guide.pdf");

    LinkApi lost;
    ASSERT_EQ(lost.file->Load(u"C:\\Lost.lnk", STGM_READ), S_OK);
    EXPECT_TRUE(FAILED(lost.link->Resolve(nullptr, SLR_NO_UI)));

    LinkApi folder;
    ASSERT_EQ(folder.file->Load(u"C:\\Folder.lnk", STGM_READ), S_OK);
    ASSERT_EQ(folder.link->Resolve(nullptr, SLR_NO_UI), S_OK);
    WIN32_FIND_DATAW data;
    ASSERT_EQ(folder.link->GetPath(path, MAX_PATH, &data, 0), S_OK);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(ShellLinks, DamagedOrForeignFilesDoNotLoad) {
    fs::path c = driveC();
    auto good = makeShellLink({u"C:\\Docs\\a.pdf", u"desc", u".\\a.pdf", u"C:\\Docs", u"-x"});
    // Every truncation of a good link, and a few corruptions, fail cleanly (or, where what is left
    // is still a whole link, load).
    for (size_t length = 0; length < good.size(); ++length) {
        writeBytes(c / "cut.lnk", std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(length)));
        LinkApi api;
        HRESULT hr = api.file->Load(u"C:\\cut.lnk", STGM_READ);
        if (length < good.size() - 4) {
            EXPECT_TRUE(FAILED(hr)) << length;
        }
    }
    auto corrupt = good;
    corrupt[0x4C] = 0xFF;  // the link information claims more than the file holds
    corrupt[0x4D] = 0xFF;
    writeBytes(c / "big.lnk", corrupt);
    corrupt = good;
    corrupt[0x4C + 28] = 0xF0;  // the local path's offset points outside the link information
    writeBytes(c / "offset.lnk", corrupt);
    std::ofstream(c / "text.lnk") << "not a link at all";
    for (const char16_t* name : {u"C:\\big.lnk", u"C:\\offset.lnk", u"C:\\text.lnk"}) {
        LinkApi api;
        EXPECT_EQ(api.file->Load(name, STGM_READ), E_FAIL);
    }
    LinkApi missing;
    EXPECT_EQ(missing.file->Load(u"C:\\none.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing.link->Resolve(nullptr, SLR_NO_UI), E_UNEXPECTED) << "nothing loaded";
}

}  // namespace
