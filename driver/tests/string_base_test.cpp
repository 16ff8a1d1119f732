// The driver's pool strings: copies, joins, their counted form, and running out of pool.
#include "string_base.h"
#include "debug_print.h"
#include "driver_pool.h"

#include <wdf/kernel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using String = StringBase<unsigned short>;

// Returns the text as a u16string and also checks that the unit just past length() is a
// terminating zero. A string with no buffer yields an empty result.
std::u16string textOf(const String& s) {
    if (!s.text()) return {};
    EXPECT_EQ(s.text()[s.length()], 0) << "terminated";
    return std::u16string(reinterpret_cast<const char16_t*>(s.text()), s.length());
}

// Reinterprets a u16 literal as the unsigned short units StringBase takes. Both types are 16 bits
// wide.
const unsigned short* units(const char16_t* text) {
    return reinterpret_cast<const unsigned short*>(text);
}

// SetUp records the live block count under kDriverPoolTag and routes debug prints into messages_.
// TearDown undoes the sink, the debug level and any allocation failure, then requires the count to
// be back at that baseline. Every string a test makes must therefore be destroyed by the time
// TearDown runs.
class PoolStrings : public testing::Test {
protected:
    void SetUp() override {
        baseline_ = hv::wdf::poolUsage(kDriverPoolTag).liveBlocks;
        hv::wdf::setDebugPrintSink(
            [](const char* line, void* context) {
                static_cast<PoolStrings*>(context)->messages_.push_back(line);
            },
            this);
    }
    void TearDown() override {
        hv::wdf::setDebugPrintSink(nullptr, nullptr);
        g_hvDebugLevel = 0;
        hv::wdf::failPoolAllocations(kDriverPoolTag, 0);
        EXPECT_EQ(hv::wdf::poolUsage(kDriverPoolTag).liveBlocks, baseline_)
            << "every string returned its memory";
    }
    std::size_t baseline_ = 0;
    std::vector<std::string> messages_;
};

TEST_F(PoolStrings, CloneAppendAndConcat) {
    String serial;
    EXPECT_TRUE(serial.empty());
    // Only the first 6 of the 9 source units are copied, so the result is "SN0001".
    serial.clone(units(u"SN0001xyz"), 6);
    EXPECT_EQ(textOf(serial), u"SN0001");
    serial.append(units(u"-A"), 2);
    EXPECT_EQ(textOf(serial), u"SN0001-A");

    // A string may take its own text.
    serial.clone(serial.text() + 2, 4);
    // Taking units 2 to 5 of "SN0001-A" gives "0001" even though the source is the string's own
    // buffer.
    EXPECT_EQ(textOf(serial), u"0001");

    String prefix;
    prefix.clone(units(u"USB\\"), 4);
    // concat builds a new string and leaves both operands unchanged.
    String joined = prefix.concat(serial);
    EXPECT_EQ(textOf(joined), u"USB\\0001");
    EXPECT_EQ(textOf(prefix), u"USB\\");
    EXPECT_EQ(textOf(serial), u"0001");

    String nothing;
    // Joining onto an empty string yields a copy of the other operand.
    EXPECT_EQ(textOf(nothing.concat(prefix)), u"USB\\");
}

TEST_F(PoolStrings, CountedFormForFrameworkCalls) {
    String name;
    UNICODE_STRING empty = name.unicodeString();
    EXPECT_EQ(empty.Length, 0);
    EXPECT_EQ(empty.Buffer, nullptr);
    name.clone(units(u"Velmo"), 5);
    UNICODE_STRING counted = name.unicodeString();
    // Length counts bytes: 5 units × 2 = 10. MaximumLength adds 2 for the terminator.
    EXPECT_EQ(counted.Length, 10);
    EXPECT_EQ(counted.MaximumLength, 12);
    // The counted form points at the string's own storage.
    EXPECT_EQ(static_cast<const void*>(counted.Buffer), static_cast<const void*>(name.text()));
}

TEST_F(PoolStrings, OutOfPoolLeavesTheStringEmptyAndSaysSo) {
    // Level 1 makes the out-of-memory reports reach the sink.
    g_hvDebugLevel = 1;
    String text;
    text.clone(units(u"abc"), 3);
    hv::wdf::failPoolAllocations(kDriverPoolTag, 1);
    text.append(units(u"defg"), 4);
    // A failed append empties the string; it does not keep "abc".
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.text(), nullptr);
    text.clone(units(u"abc"), 3);
    hv::wdf::failPoolAllocations(kDriverPoolTag, 1);
    text.clone(units(u"hello"), 5);
    EXPECT_TRUE(text.empty());
    // The figure printed is the unit count including the terminator: 3 + 4 + 1 = 8 for the append
    // and 5 + 1 = 6 for the clone.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(
        messages_[0],
        "StringBase<unsigned short>::append: Out of memory in StringBase::append (0x00000008 bytes)!\n");
    EXPECT_EQ(messages_[1],
              "StringBase<unsigned short>::clone: Out of memory in StringBase::clone (0x00000006 bytes)!\n");

    // A text too long for a counted string is refused the same way rather than cut short.
    std::vector<unsigned short> longText(String::kMaxLength + 1, u'x');
    text.clone(longText.data(), static_cast<ULONG>(longText.size()));
    EXPECT_TRUE(text.empty());
    text.clone(longText.data(), String::kMaxLength);
    EXPECT_EQ(text.length(), String::kMaxLength);
    // (kMaxLength + 1) × 2 = 0xFFFE, the largest even value a 16-bit byte count holds.
    EXPECT_EQ(text.unicodeString().MaximumLength, 0xFFFE);
    text.append(units(u"y"), 1);
    // Appending a single unit past the limit empties the string.
    EXPECT_TRUE(text.empty());
}

}  // namespace
