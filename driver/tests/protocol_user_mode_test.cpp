// The protocol and the interface GUID as the user-mode programs compile them (Win32 base types).
#include <win32/wintypes.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

static_assert(sizeof(GUID_DEVINTERFACE_HVAUDIO) == 16);
static_assert(IOCTL_HVAUDIO_GET_LATENCY_INFO == 0x80872408);
// Handles in the 64-bit request are as wide as the caller's HANDLE.
static_assert(sizeof(RegisterClientRequest::notificationEvent) == sizeof(HANDLE));

namespace {

TEST(ProtocolUserMode, InterfaceGuidAndItsTextAreOneValue) {
    const GUID& g = GUID_DEVINTERFACE_HVAUDIO;
    char text[64];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    const std::u16string wide(velmo::kInterfaceGuidText);
    EXPECT_EQ(std::string(wide.begin(), wide.end()), text);
    EXPECT_EQ(std::string(text), "{C23C341B-5C43-43F5-A843-10694C397564}");
}

}  // namespace
