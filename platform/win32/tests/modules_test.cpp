// Modules (the program and shared libraries) and the resources embedded into them.
#include "test_support.h"

#include <hvtest/built_files.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the module's path as GetModuleFileNameW reports it, sized by the returned length rather
// than by a terminator, so a path of 1024 or more characters comes back cut to the buffer; a null
// module stands for the program itself.
std::u16string moduleFileName(HMODULE module) {
    WCHAR buffer[1024];
    DWORD length = GetModuleFileNameW(module, buffer, 1024);
    return std::u16string(buffer, length);
}

std::u16string windowsForm(const std::string& linuxPath) {
    std::u16string out = u"Z:";
    for (char c : linuxPath) out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return out;
}

// An HMODULE is the module's load address, so the handle found from the address of a function in
// this executable must equal GetModuleHandleW(nullptr), and the library holding GetLastError must
// be a different module.
TEST(Module, ProgramAndLibrariesAreTheirLoadAddresses) {
    HMODULE program = GetModuleHandleW(nullptr);
    HMODULE fromAddress = nullptr;
    // The FROM_ADDRESS flag makes this argument an address inside the module, here moduleFileName,
    // which is compiled into the executable; the cast only satisfies the LPCWSTR parameter type.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&moduleFileName), &fromAddress));
    EXPECT_EQ(program, fromAddress);

    char exe[1024] = {};
    // readlink writes no terminator, so the buffer starts zeroed and one byte is held back, which
    // leaves the path NUL-terminated for windowsForm.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(moduleFileName(nullptr), windowsForm(exe)) << "Z: is the Linux root";
    EXPECT_EQ(moduleFileName(program), windowsForm(exe));

    HMODULE win32 = nullptr;
    // GetLastError lives in the win32 library, so the module containing its address is that
    // library.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&GetLastError),
                       &win32);
    ASSERT_NE(win32, nullptr);
    EXPECT_NE(win32, program);
    // The library is found by its file name in any case, with no extension, and with .dll in place
    // of .so.
    for (const char16_t* name : {u"libhvwin32.so", u"LIBHVWIN32.SO", u"libhvwin32", u"libhvwin32.dll"})
        EXPECT_EQ(GetModuleHandleW(name), win32)
            << std::string(name, name + std::char_traits<char16_t>::length(name));
    EXPECT_EQ(GetModuleHandleA("libhvwin32.so"), win32);
    // An unknown name gives null and ERROR_MOD_NOT_FOUND, checked next.
    EXPECT_EQ(GetModuleHandleW(u"no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// With a 6-unit buffer the call copies 5 characters and a terminator, returns the buffer size 6
// rather than the full length, and sets ERROR_INSUFFICIENT_BUFFER.
TEST(Module, FileNameTruncatesLikeWindows) {
    std::u16string full = moduleFileName(nullptr);
    WCHAR small[6];
    // Cleared first so the error checked afterwards can only come from the truncated call.
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), full.substr(0, 5)) << "truncated and terminated";
    char narrow[1024];
    // With room to spare the narrow call returns the length without its terminator, the same count
    // as the wide path here.
    EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, sizeof narrow), full.size());
}

// DllMain sees attach on the first load and detach on the last free, with its own HINSTANCE.
TEST(Module, LoadLibraryCallsDllMainOnFirstLoadAndLastFree) {
    // Collects the debug output the fixture writes from DllMain during this test, so attach and
    // detach can be counted.
    hv::win32::test::DebugLogCapture log;
    HMODULE module = LoadLibraryW(u"hvresfixture.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(log.contents(), "fixture: attach self\n");
    // The file lookup on disk keeps case, so this names no file; the .dll forms that follow reach
    // the already loaded module, whose name matches without case.
    EXPECT_EQ(LoadLibraryW(u"HVRESFIXTURE.so"), nullptr) << "file names on Linux keep their case";
    EXPECT_EQ(LoadLibraryA("hvresfixture"), module);
    EXPECT_EQ(LoadLibraryW(u"HvResFixture.DLL"), module) << "a Windows module name is found without case";
    // Three loads have succeeded so far, so this free leaves two references and the module stays
    // loaded.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(u"HVRESFIXTURE.DLL"), module) << "a loaded module is found without case";

    // fixtureAnswer is a named export of the fixture; the cast fixes its signature as taking
    // nothing and returning int.
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "fixtureAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    auto self = reinterpret_cast<HMODULE (*)()>(GetProcAddress(module, "fixtureSelf"));
    EXPECT_EQ(self(), module);
    EXPECT_EQ(GetProcAddress(module, "GetLastError"), nullptr) << "a dependency's export is not the module's";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // An ordinal passed through MAKEINTRESOURCEA finds nothing either.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);

    // The path is the built .so file in Z: form; 16 is the length of "\hvresfixture.so".
    std::u16string path = moduleFileName(module);
    EXPECT_EQ(path.substr(0, 3), u"Z:\\");
    EXPECT_EQ(path.substr(path.size() - 16), u"\\hvresfixture.so");
    // Loading by that path adds a fourth reference.
    EXPECT_EQ(LoadLibraryW(path.c_str()), module) << "by its Windows path";

    // Four loads less the earlier free leave three references; these two frees leave one, so no
    // detach is logged yet.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(log.contents(), "fixture: attach self\n") << "still loaded once";
    // The last free brings the count to zero, DllMain logs its detach, and freeing the handle
    // again fails.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(log.contents(), "fixture: attach self\nfixture: detach self free\n");
    EXPECT_FALSE(FreeLibrary(module));
}

// The environment variable makes the fixture refuse its attach; LoadLibrary then returns null with
// ERROR_DLL_INIT_FAILED, and the fixture still receives a detach before it is unloaded.
TEST(Module, RefusedAttachFailsTheLoad) {
    hv::win32::test::DebugLogCapture log;
    setenv("HV_FIXTURE_REFUSE_ATTACH", "1", 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"hvresfixture.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // EXPECT does not return on failure, so the variable is always removed here and later loads of
    // the fixture attach normally.
    unsetenv("HV_FIXTURE_REFUSE_ATTACH");
    EXPECT_EQ(log.contents(), "fixture: attach self\nfixture: detach self free\n");
    // A library that does not exist fails with ERROR_MOD_NOT_FOUND instead of the init error.
    EXPECT_EQ(LoadLibraryW(u"no-such-library.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Another thread loads and frees a library over and over: a lookup by name meets it whole (one of
// the bases the loads gave) or not at all, and the program's own handle and name stay right. The
// library is loaded through a link whose path fills whole 8-byte words, so that the loader's copy
// of the name ends on a word of its own, which ThreadSanitizer sees read when the walk resolves it.
TEST(Module, LookupsDuringLoadsOnAnotherThreadSeeWholeLibraries) {
    // Bounds the loader thread's iterations, and with them how long the main thread keeps looking
    // up.
    constexpr int kLoads = 100;
    constexpr std::size_t kWord = 8;
    hv::win32::test::DebugLogCapture log;
    HMODULE program = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&moduleFileName), &program));
    const std::u16string programName = moduleFileName(nullptr);
    hv::test::TempDir dir;
    std::string link = dir.file("hvresfixture.so");
    // Inserts 'x's just before the file name until the whole path length is a multiple of 8: a
    // 45-character path gets (8 - 45 % 8) % 8 = 3, making 48 and a file named
    // "xxxhvresfixture.so"; a length already a multiple of 8 gets (8 - 0) % 8 = 0.
    link.insert(link.size() - std::strlen("hvresfixture.so"), (kWord - link.size() % kWord) % kWord, 'x');
    ASSERT_EQ(symlink(hv::test::builtFile("hvresfixture.so").c_str(), link.c_str()), 0);
    // Widened byte for byte into the UTF-16 name LoadLibraryW takes.
    const std::u16string linkName(link.begin(), link.end());

    // Written only by the loader thread and read only after join, so it needs no lock.
    std::set<HMODULE> loaded;
    // Atomic because the main thread polls it while the loader sets it.
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < kLoads; ++i) {
            HMODULE module = LoadLibraryW(linkName.c_str());
            // A failed load ends the loop early, possibly leaving loaded empty, which the check
            // after join reports.
            if (!module) break;
            loaded.insert(module);
            // Freeing right after each load brings the count back to zero, so every iteration maps
            // and unmaps the library, and its base may differ from one load to the next.
            FreeLibrary(module);
        }
        done = true;
    });
    std::set<HMODULE> seen;
    int programWrong = 0;
    // Keeps looking up by name for as long as the loader runs; every handle found is kept for
    // comparison with the bases the loads returned.
    while (!done) {
        if (HMODULE module = GetModuleHandleW(u"hvresfixture.dll")) seen.insert(module);
        if (GetModuleHandleW(nullptr) != program) ++programWrong;
    }
    loader.join();

    EXPECT_EQ(loaded.empty(), false) << "the library loads through the link";
    // A handle that no load returned would mean a lookup met a library while it was only partly
    // added or removed.
    for (HMODULE module : seen) EXPECT_TRUE(loaded.count(module)) << module << " was never a whole load";
    EXPECT_EQ(programWrong, 0);
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    EXPECT_EQ(moduleFileName(nullptr), programName);
    // Every load was paired with a free, so the name no longer resolves.
    EXPECT_EQ(GetModuleHandleW(u"hvresfixture.dll"), nullptr) << "freed as often as loaded";
}

std::string resourceText(HMODULE module, HRSRC resource) {
    const void* data = LockResource(LoadResource(module, resource));
    return data ? std::string(static_cast<const char*>(data), SizeofResource(module, resource)) : "<none>";
}

// Each test gets the fixture library loaded in SetUp and freed in TearDown; a failed load leaves
// module_ null, which the tests that use it check first.
class Resources : public ::testing::Test {
protected:
    void SetUp() override { module_ = LoadLibraryW(u"hvresfixture.dll"); }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

// String names and types match without case, "#" followed by digits stands for that number, and a
// number can also be given through MAKEINTRESOURCEW; so RT_RCDATA, MAKEINTRESOURCEW(10) and "#10"
// all name the same type, as RT_HTML and "#23" do.
TEST_F(Resources, FoundByNumberOrByNameWithoutCase) {
    ASSERT_NE(module_, nullptr);
    const std::string greeting = "Hello from the fixture.\n", sheet = "window { background: #202020; }";
    struct Case {
        LPCWSTR name;
        LPCWSTR type;
        std::string expected;
    };
    const Case cases[] = {
        {u"Greeting", RT_RCDATA, greeting}, {u"GREETING", MAKEINTRESOURCEW(10), greeting},
        {u"greeting", u"#10", greeting},    {u"mainsheet", u"STYLE", sheet},
        {u"MainSheet", u"style", sheet},    {MAKEINTRESOURCEW(101), RT_HTML, greeting},
        {u"#101", u"#23", greeting},        {MAKEINTRESOURCEW(7), RT_RCDATA, sheet},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resourceText(module_, FindResourceW(module_, c.name, c.type)), c.expected);
    EXPECT_EQ(resourceText(module_, FindResourceA(module_, "GREETING", MAKEINTRESOURCEA(10))), greeting);
    // FindResourceExW takes the type before the name, the reverse of FindResourceW, and also a
    // language; with that language given the sheet is still found.
    EXPECT_EQ(resourceText(module_, FindResourceExW(module_, u"Style", u"MAINSHEET", 0x0407)), sheet);
}

// The error tells which part was missing: a name absent under a type that exists, an unknown type
// (including "Styles", which is not "STYLE"), a module with no resources at all, and the program,
// whose resources lack "Greeting".
TEST_F(Resources, MissingOnesSayWhatIsMissing) {
    ASSERT_NE(module_, nullptr);
    struct Case {
        HMODULE module;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    };
    const Case cases[] = {
        {module_, u"Nothing", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {module_, MAKEINTRESOURCEW(102), RT_HTML, ERROR_RESOURCE_NAME_NOT_FOUND},
        {module_, u"Greeting", RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {module_, u"Greeting", u"Styles", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {GetModuleHandleW(u"libhvwin32.so"), u"Greeting", RT_RCDATA, ERROR_RESOURCE_DATA_NOT_FOUND},
        {nullptr, u"Greeting", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Reset so an error left over from the previous case cannot pass the check.
        SetLastError(0);
        EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The program's resources are looked up through a null module, and the library's lookup does not
// fall back to them.
TEST_F(Resources, EachModuleHasItsOwn) {
    EXPECT_EQ(resourceText(nullptr, FindResourceW(nullptr, u"programonly", RT_RCDATA)),
              "Hello from the fixture.\n");
    EXPECT_EQ(FindResourceW(module_, u"ProgramOnly", RT_RCDATA), nullptr);
}

// A node of a version resource: length, value length, type, key, value, children, each
// starting on a 32-bit boundary.
struct VersionNode {
    // The node's key as UTF-16, without its terminator.
    std::u16string key;
    // 1 means the value is text counted in 16-bit units; otherwise the value length counts bytes.
    WORD type = 0;
    // Raw bytes of the value, its terminator included for text.
    std::vector<unsigned char> value;
    std::vector<VersionNode> children;
};

// Parses the node at offset, bounded by limit, and sets *end to offset plus the node's length;
// returns false when a field would run past limit or past the node's own length. The 6-byte header
// holds length, value length and type, then the key runs to a zero word, the value and each child
// start on a 4-byte boundary, and children fill the rest of the node.
bool parseVersionNode(const unsigned char* base, size_t offset, size_t limit, VersionNode* node,
                      size_t* end) {
    // Reads a 16-bit field little-endian, whatever the host's byte order.
    auto word = [&](size_t at) { return static_cast<WORD>(base[at] | (base[at + 1] << 8)); };
    if (offset + 6 > limit) return false;
    WORD length = word(offset), valueLength = word(offset + 2);
    node->type = word(offset + 4);
    // A length under 6 cannot cover the header, and a zero length would let the parent's child
    // loop make no progress.
    if (length < 6 || offset + length > limit) return false;
    size_t at = offset + 6;
    // Both bytes of each key word must lie inside the node; the scan stops at the zero terminator.
    while (at + 1 < offset + length && word(at) != 0) {
        node->key.push_back(static_cast<char16_t>(word(at)));
        at += 2;
    }
    // Skips the terminator's 2 bytes and rounds up to 4: "VS_VERSION_INFO" at offset 0 ends at 6 +
    // 30 = 36, the terminator takes it to 38, and the value starts at 40.
    at = (at + 2 + 3) & ~size_t(3);
    size_t valueBytes = node->type == 1 ? valueLength * 2u : valueLength;
    if (at + valueBytes > offset + length) return false;
    node->value.assign(base + at, base + at + valueBytes);
    // Children start on the next 4-byte boundary after the value; for the root, 40 + 52 = 92,
    // already aligned.
    at = (at + valueBytes + 3) & ~size_t(3);
    while (at < offset + length) {
        VersionNode child;
        size_t childEnd = 0;
        // Each child is bounded by this node's end, so it cannot claim bytes beyond its parent.
        if (!parseVersionNode(base, at, offset + length, &child, &childEnd)) return false;
        node->children.push_back(std::move(child));
        // A node's length need not include its padding, so the next child starts at the next
        // 4-byte boundary after the previous one's end.
        at = (childEnd + 3) & ~size_t(3);
    }
    *end = offset + length;
    return true;
}

// The first child whose key equals key exactly, case included, or null.
const VersionNode* childOf(const VersionNode& node, std::u16string_view key) {
    for (const auto& child : node.children)
        if (child.key == key) return &child;
    return nullptr;
}

// Drops the final 16-bit unit, the terminator: a 16-byte value gives 16 / 2 - 1 = 7 characters. A
// null node or a value under 2 bytes gives "<missing>"; memcpy avoids reading the byte vector as
// aligned char16_t.
std::u16string textOf(const VersionNode* node) {
    if (!node || node->value.size() < 2) return u"<missing>";
    std::u16string text(node->value.size() / 2 - 1, u'\0');
    std::memcpy(text.data(), node->value.data(), text.size() * 2);
    return text;
}

TEST_F(Resources, VersionResourceHasWindowsLayout) {
    ASSERT_NE(module_, nullptr);
    HRSRC resource = FindResourceW(module_, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(resource, nullptr);
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module_, resource)));
    // The layout's 4-byte boundaries are counted from the resource's start, so the data itself
    // must be 4-aligned.
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(data) % 4, 0u);
    DWORD size = SizeofResource(module_, resource);
    VersionNode root;
    size_t end = 0;
    ASSERT_TRUE(parseVersionNode(data, 0, size, &root, &end));
    // The root node spans the whole resource.
    EXPECT_EQ(end, size);
    EXPECT_EQ(root.key, u"VS_VERSION_INFO");
    // The fixed part is 13 DWORDs, 52 bytes.
    ASSERT_EQ(root.value.size(), 52u);
    DWORD fixed[13];
    // Copied rather than cast, because the vector's bytes carry no DWORD alignment.
    std::memcpy(fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(fixed[0], 0xFEEF04BDu) << "signature";
    EXPECT_EQ(fixed[1], 0x00010000u);
    // Each version DWORD packs two 16-bit parts, high first: 1.2 becomes 0x00010002 and .3.4
    // becomes 0x00030004.
    EXPECT_EQ(fixed[2], 0x00010002u) << "file version 1.2";
    EXPECT_EQ(fixed[3], 0x00030004u) << "file version .3.4";
    EXPECT_EQ(fixed[4], 0x00010002u) << "product version 1.2";
    EXPECT_EQ(fixed[5], 0u);
    EXPECT_EQ(fixed[8], 0x00040004u) << "VOS_NT_WINDOWS32";
    EXPECT_EQ(fixed[9], 2u) << "VFT_DLL";

    // Strings nest two levels: StringFileInfo holds a table keyed by eight hex digits, and the
    // table holds one text node per name.
    const VersionNode* strings = childOf(root, u"StringFileInfo");
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings->type, 1);
    const VersionNode* table = childOf(*strings, u"040904B0");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(textOf(childOf(*table, u"CompanyName")), u"Korvane Audio");
    EXPECT_EQ(textOf(childOf(*table, u"FileDescription")), u"Resource fixture, with a comma");
    EXPECT_EQ(textOf(childOf(*table, u"ProductName")), u"Velmo \u00e9 test");
    EXPECT_EQ(textOf(childOf(*table, u"FileVersion")), u"1.2.3.4");
    EXPECT_EQ(childOf(*table, u"FileType"), nullptr) << "FileType goes into the fixed part only";

    const VersionNode* vars = childOf(root, u"VarFileInfo");
    ASSERT_NE(vars, nullptr);
    const VersionNode* translation = childOf(*vars, u"Translation");
    ASSERT_NE(translation, nullptr);
    EXPECT_EQ(translation->type, 0);
    // Translation is binary: two little-endian WORDs, 0x0409 and 0x04B0, the same two halves that
    // key the string table.
    EXPECT_EQ(translation->value, (std::vector<unsigned char>{0x09, 0x04, 0xB0, 0x04}));
}

}  // namespace
