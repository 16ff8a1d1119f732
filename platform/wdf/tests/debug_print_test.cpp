// DbgPrintEx: the kernel's conversions and its level filter; status names for messages.
#include <wdf/kernel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each line the sink delivers is kept in order.
std::vector<std::string> printed;
void collect(const char* line, void*) {
    printed.emplace_back(line);
}

class DebugPrint : public testing::Test {
protected:
    // SetUp installs the sink. TearDown removes it and resets the filter to 0 so that no test's
    // filter leaks into the next.
    void SetUp() override {
        printed.clear();
        hv::wdf::setDebugPrintSink(collect, nullptr);
    }
    void TearDown() override {
        hv::wdf::setDebugPrintSink(nullptr, nullptr);
        hv::wdf::setDebugPrintFilter(0);
    }
};

TEST_F(DebugPrint, FormatsTheKernelsConversions) {
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, u"Korvane");
    // 12 bytes are 6 UTF-16 units, so %wZ prints "Korvan" and drops the last letter.
    counted.Length = 6 * 2;  // a counted string need not end at its terminator
    // Wide strings from %ws and %S come out as UTF-8: é becomes the two bytes C3 A9.
    DbgPrintEx(79, 0, "%s: %ws %wZ %S|", "Device::init", u"Velmo \u00e9", &counted, u"x");
    DbgPrintEx(79, 0, "status %X (%s) %08x %I64x %I64d %Iu %5d|%-4s|%%|%c", 0xC000000Du, "INVALID_PARAMETER",
               0x1fu, 0x123456789abcULL, -5LL, static_cast<size_t>(7), 42, "ab", 'z');
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "Device::init: Velmo \xc3\xa9 Korvan x|");
    EXPECT_EQ(printed[1], "status C000000D (INVALID_PARAMETER) 0000001f 123456789abc -5 7    42|ab  |%|z");
}

TEST_F(DebugPrint, LevelsPassTheFilter) {
    // With filter 0, error passes while trace and plain DbgPrint's info level are dropped. After
    // the trace bit is set, trace passes. A level carrying DPFLTR_MASK is read as a bit mask. Info
    // is still dropped.
    DbgPrintEx(79, DPFLTR_ERROR_LEVEL, "error\n");
    DbgPrintEx(79, DPFLTR_TRACE_LEVEL, "trace\n");
    DbgPrint("plain\n");  // the default component's information level
    hv::wdf::setDebugPrintFilter(1u << DPFLTR_TRACE_LEVEL);
    DbgPrintEx(79, DPFLTR_TRACE_LEVEL, "trace again\n");
    DbgPrintEx(79, DPFLTR_MASK | (1u << DPFLTR_TRACE_LEVEL), "by mask\n");
    DbgPrintEx(79, DPFLTR_INFO_LEVEL, "info\n");
    EXPECT_EQ(printed, (std::vector<std::string>{"error\n", "trace again\n", "by mask\n"}));
}

TEST(StatusNames, KnownValuesByNameOthersByNumber) {
    EXPECT_STREQ(hv::wdf::ntStatusName(STATUS_INVALID_DEVICE_STATE), "STATUS_INVALID_DEVICE_STATE");
    EXPECT_STREQ(hv::wdf::ntStatusName(STATUS_BUFFER_TOO_SMALL), "STATUS_BUFFER_TOO_SMALL");
    // An unknown status has no name, but its text falls back to the hexadecimal value.
    EXPECT_EQ(hv::wdf::ntStatusName(static_cast<NTSTATUS>(0xC0001234)), nullptr);
    EXPECT_STREQ(hv::wdf::ntStatusText(static_cast<NTSTATUS>(0xC0001234)), "0xC0001234");
    EXPECT_STREQ(hv::wdf::ntStatusText(STATUS_SUCCESS), "STATUS_SUCCESS");
}

}  // namespace
