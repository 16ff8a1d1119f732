/*
 * Exercises the process-wide FileTypes registry: the built-in types and groups and lookup by
 * extension. Registration scopes add types and are rolled back newest first, and only once closed.
 * Init and shutdown work and can be repeated, and lookups stay correct while another thread
 * registers. Types are found by case-insensitive extension. A registration scope must be begun,
 * filled and ended before it can be rolled back, and only the most recent open or closed scope may
 * be rolled back.
 */
#include <gp/file_types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace HV::GP;

namespace {

// Each test starts and stops the registry itself, so no state carries over.
class FileTypesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FileTypes::init()); }
    void TearDown() override { FileTypes::shutdown(); }
};

// Shortcut for the extension list of a built-in type by index.
std::vector<std::u16string> extensionsOf(int index) {
    return FileTypes::builtIn(index)->extensions();
}

}  // namespace

TEST_F(FileTypesTest, BuiltInTypesAndGroups) {
    // Sixteen built-in types, each with a group of its own, plus four built-in groups make twenty
    // groups.
    EXPECT_EQ(FileTypes::typeCount(), 16u);
    // Each type comes with its own group, then the four built-in groups.
    EXPECT_EQ(FileTypes::groupCount(), 20u);

    EXPECT_EQ(FileTypes::builtIn(FileTypes::kUnknown)->singularName(), u"Unknown");
    EXPECT_EQ(FileTypes::builtIn(FileTypes::kUnknown)->pluralName(), u"All Files");
    EXPECT_EQ(FileTypes::builtIn(FileTypes::kDynamicLinkLibrary)->pluralName(), u"Dynamic Link Libraries");
    EXPECT_EQ(FileTypes::builtIn(FileTypes::kXml)->singularName(), u"XML File");
    // The volume type's only extension is the wildcard, which is why a lookup of the wildcard
    // below gives null.
    EXPECT_EQ(extensionsOf(FileTypes::kVolume), std::vector<std::u16string>{u"*"});
    EXPECT_EQ(extensionsOf(FileTypes::kAiff), (std::vector<std::u16string>{u"aif", u"aiff"}));
    EXPECT_EQ(extensionsOf(FileTypes::kExecutable), (std::vector<std::u16string>{u"exe", u"com"}));
    EXPECT_EQ(extensionsOf(FileTypes::kJpeg),
              (std::vector<std::u16string>{u"jpeg", u"jpg", u"jpe", u"jfif", u"jif"}));

    FileType* png = FileTypes::builtIn(FileTypes::kPng);
    ASSERT_NE(png->ownGroup(), nullptr);
    EXPECT_EQ(png->ownGroup()->members(), std::vector<FileType*>{png});
    // The all-files group is the own group of the unknown type.
    EXPECT_EQ(FileTypes::allFilesGroup(), FileTypes::builtIn(FileTypes::kUnknown)->ownGroup());

    FileTypeGroup* audio = FileTypes::builtInGroup(FileTypes::kAudioFiles);
    EXPECT_EQ(audio->pluralName(), u"Audio Files");
    EXPECT_EQ(audio->members(), (std::vector<FileType*>{FileTypes::builtIn(FileTypes::kWav),
                                                        FileTypes::builtIn(FileTypes::kAiff)}));
    // A built-in group may have no members.
    EXPECT_TRUE(FileTypes::builtInGroup(FileTypes::kSampleFiles)->members().empty());
    EXPECT_EQ(FileTypes::builtInGroup(FileTypes::kMidiSequences)->members(),
              std::vector<FileType*>{FileTypes::builtIn(FileTypes::kMidi)});

    // A second init (the UI layer's start) changes nothing.
    EXPECT_TRUE(FileTypes::init());
    EXPECT_EQ(FileTypes::typeCount(), 16u);
}

TEST_F(FileTypesTest, FindByExtension) {
    struct Case {
        const char16_t* extension;
        int expected;  // built-in index, or -1 for null
    };
    // A lookup matches whole extensions without regard to case. No match, including an empty one,
    // gives the unknown type, while an extension shared by several types gives null.
    const Case cases[] = {
        {u"JPG", FileTypes::kJpeg},
        {u"jpe", FileTypes::kJpeg},
        {u"Aiff", FileTypes::kAiff},
        {u"com", FileTypes::kExecutable},
        {u"pdf", FileTypes::kUnknown},
        {u"", FileTypes::kUnknown},
        {u"pn", FileTypes::kUnknown},
        {u"pngx", FileTypes::kUnknown},
        {u"*", -1},  // the three pseudo-types share it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension, c.extension + std::char_traits<char16_t>::length(c.extension)));
        // A negative expected index stands for null.
        EXPECT_EQ(FileTypes::findByExtension(c.extension),
                  c.expected < 0 ? nullptr : FileTypes::builtIn(c.expected));
    }
}

TEST_F(FileTypesTest, ScopesRegisterAndRollBack) {
    // Registration outside a scope is refused with null.
    EXPECT_EQ(FileTypes::registerType(u"PDF Document", u"PDF Documents", u"pdf"), nullptr);  // no scope
    EXPECT_EQ(FileTypes::registerGroup(u"G", u"Gs"), nullptr);

    // A new scope records the type and group counts it starts from, here the built-in 16 and 20,
    // which a rollback returns to.
    RegistrationScope scope = FileTypes::beginRegistration();
    ASSERT_GE(scope.id, 0);
    EXPECT_EQ(scope.typeMark, 16);
    EXPECT_EQ(scope.groupMark, 20);
    EXPECT_EQ(FileTypes::beginRegistration(), RegistrationScope{});  // one scope at a time

    FileType* pdf = FileTypes::registerType(u"PDF Document", u"PDF Documents", u"pdf");
    ASSERT_NE(pdf, nullptr);
    // Ending the scope keeps its types findable but closes it to further registration.
    FileTypes::endRegistration(scope);
    EXPECT_EQ(FileTypes::findByExtension(u"PDF"), pdf);
    EXPECT_EQ(FileTypes::registerType(u"Late", u"Lates", u"late"), nullptr);  // scope closed

    // Rolling back removes the scope's type, so "pdf" falls back to the unknown type and the
    // counts return to the marks.
    FileTypes::rollback(scope);
    EXPECT_EQ(FileTypes::findByExtension(u"pdf"), FileTypes::builtIn(FileTypes::kUnknown));
    EXPECT_EQ(FileTypes::typeCount(), 16u);
    EXPECT_EQ(FileTypes::groupCount(), 20u);
    FileTypes::rollback(scope);  // a second rollback does nothing
    EXPECT_EQ(FileTypes::typeCount(), 16u);
}

// A scope may be rolled back only after it is ended, and only when no newer scope still stands.
TEST_F(FileTypesTest, RollbackOnlyNewestFirstAndOnlyWhenClosed) {
    RegistrationScope older = FileTypes::beginRegistration();
    FileType* second = FileTypes::registerType(u"Other PNG", u"Other PNGs", u"png");
    // A rollback while the scope is open does nothing.
    FileTypes::rollback(older);
    // The open scope kept its type: 16 built-ins plus one.
    EXPECT_EQ(FileTypes::typeCount(), 17u);
    FileTypes::endRegistration(older);

    // Two types with one extension: the lookup is ambiguous.
    EXPECT_EQ(FileTypes::findByExtension(u"png"), nullptr);
    EXPECT_EQ(FileTypes::findByExtension(u"gif"), FileTypes::builtIn(FileTypes::kGif));

    // The older scope is ended, so a new scope can begin.
    RegistrationScope newer = FileTypes::beginRegistration();
    FileType* mod = FileTypes::registerType(u"Module", u"Modules", u"mod");
    // Added to a group of the older scope: the newer rollback must not leave it dangling there.
    second->ownGroup()->addMember(mod);
    FileTypes::endRegistration(newer);

    // The newer scope is still there, so rolling back the older one is refused and both types
    // stay.
    FileTypes::rollback(older);  // out of order: nothing
    EXPECT_EQ(FileTypes::typeCount(), 18u);

    // The newer rollback also takes its type out of the older group it was added to.
    FileTypes::rollback(newer);
    EXPECT_EQ(FileTypes::typeCount(), 17u);
    // Only the older scope's own type is left in its group.
    EXPECT_EQ(second->ownGroup()->members(), std::vector<FileType*>{second});
    FileTypes::rollback(older);
    EXPECT_EQ(FileTypes::typeCount(), 16u);
    EXPECT_EQ(FileTypes::findByExtension(u"png"), FileTypes::builtIn(FileTypes::kPng));
}

// Runs without the fixture to see the registry before any init.
TEST(FileTypesLifecycle, NothingBeforeInitAndEverythingAfterARestart) {
    // Before init every query gives null and no scope can begin; a shutdown then is harmless.
    EXPECT_EQ(FileTypes::builtIn(FileTypes::kPng), nullptr);
    EXPECT_EQ(FileTypes::findByExtension(u"png"), nullptr);
    EXPECT_EQ(FileTypes::beginRegistration(), RegistrationScope{});
    EXPECT_EQ(FileTypes::registerType(u"A", u"As", u"a"), nullptr);
    FileTypes::shutdown();
    EXPECT_FALSE(FileTypes::isInitialized());

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(FileTypes::init());
        EXPECT_EQ(FileTypes::typeCount(), 16u);
        EXPECT_EQ(FileTypes::findByExtension(u"wav"), FileTypes::builtIn(FileTypes::kWav));
        // A scope never rolled back is freed by shutdown all the same, and a scope left open
        // does not outlive it.
        RegistrationScope scope = FileTypes::beginRegistration();
        // Scope ids start again at 1 after each init.
        EXPECT_EQ(scope.id, 1);
        FileTypes::registerType(u"Left", u"Lefts", u"left");
        // Shutdown frees the open scope and its type together with everything else.
        FileTypes::shutdown();
        EXPECT_FALSE(FileTypes::isInitialized());
        EXPECT_EQ(FileTypes::typeCount(), 0u);
        EXPECT_EQ(FileTypes::builtIn(FileTypes::kWav), nullptr);
    }
}

// One thread keeps looking up "wav" while this one registers and rolls back a type 200 times; any
// wrong answer is counted.
TEST_F(FileTypesTest, LookupsWhileAnotherThreadRegisters) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop.load())
            if (FileTypes::findByExtension(u"wav") != FileTypes::builtIn(FileTypes::kWav)) ++wrong;
    });
    for (int i = 0; i < 200; ++i) {
        RegistrationScope scope = FileTypes::beginRegistration();
        FileType* type = FileTypes::registerType(u"T", u"Ts", u"tmp");
        type->addExtension(u"tmp2");
        FileTypes::endRegistration(scope);
        FileTypes::rollback(scope);
    }
    stop = true;
    reader.join();
    // No lookup went wrong, and every rollback brought the count back to the built-ins.
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(FileTypes::typeCount(), 16u);
}
