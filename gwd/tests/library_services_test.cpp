/*
 * Checks the library's name interning and its error-handler list. internName and internWideName
 * hand back one stored string per distinct text, so equal texts, whether given as a literal or a
 * std::string, come back as the same pointer, and texts differing only in case do not. The tests
 * check that these pointers stay put while thousands more names are added and that threads
 * interning the same texts get the same pointers. reportError passes one message to each function
 * in the global errorHandlers list.
 */
#include <gwd/error_handlers.h>
#include <gwd/name_registry.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace HV::GWD {
namespace {

TEST(NameRegistry, EqualTextsShareOnePointerAndCaseCounts) {
    const std::string* bar = internName("Bar");
    EXPECT_EQ(bar, internName(std::string("Bar")));
    EXPECT_NE(bar, internName("bar"));
    EXPECT_EQ(*bar, "Bar");
    EXPECT_EQ(internWideName(u"Bar"), internWideName(std::u16string(u"Bar")));
    EXPECT_EQ(emptyWideName(), internWideName(u""));
    EXPECT_EQ(emptyName(), internName(""));
}

// 5000 inserts are enough to make the registry grow many times; the first pointer and every later
// one must still be the ones first returned.
TEST(NameRegistry, PointersSurviveRehashing) {
    const std::string* first = internName("first-of-many");
    std::vector<const std::string*> names;
    for (int i = 0; i < 5000; ++i) names.push_back(internName("name" + std::to_string(i)));
    EXPECT_EQ(first, internName("first-of-many"));
    for (int i = 0; i < 5000; ++i) EXPECT_EQ(names[i], internName("name" + std::to_string(i)));
}

// Each of the four threads interns the same 2000 texts in the same order, so equal vectors mean
// every thread got the same pointer for each text.
TEST(NameRegistry, ThreadsInterningTheSameNamesAgree) {
    std::vector<std::vector<const std::u16string*>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < 2000; ++i)
                seen[t].push_back(internWideName(u"w" + std::u16string(1, char16_t(i))));
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 1; t < 4; ++t) EXPECT_EQ(seen[0], seen[t]);
}

// Clearing the global list before the second report means "unheard" reaches no handler, and it
// leaves the list empty for the tests that run after this one.
TEST(ErrorHandlers, EveryHandlerGetsTheMessageInListOrder) {
    std::vector<std::u16string> got;
    errorHandlers.push_back([&got](std::u16string text) { got.push_back(u"1:" + text); });
    errorHandlers.push_back([&got](std::u16string text) { got.push_back(u"2:" + text); });
    reportError(u"oops");
    errorHandlers.clear();
    reportError(u"unheard");
    EXPECT_EQ(got, (std::vector<std::u16string>{u"1:oops", u"2:oops"}));
}

}  // namespace
}  // namespace HV::GWD
