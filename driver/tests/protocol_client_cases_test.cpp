// Protocol cases of the streaming-client codes that read the same from a 64-bit and a 32-bit
// process: lengths neither record has, and the codes a handle without a client may send.
#include "support/protocol_suite.h"

namespace drvtest {
namespace {

const ProtocolCase kClientCases[] = {
    {.name = "RegisterWithoutInput",
     .code = IOCTL_HVAUDIO_REGISTER_CLIENT,
     .status = status::kInvalidParameter},
    {.name = "RegisterTwelveBytes",
     .code = IOCTL_HVAUDIO_REGISTER_CLIENT,
     .input = zeros(12),
     .status = status::kInvalidParameter},
    {.name = "RegisterTwentyFourBytes",
     .code = IOCTL_HVAUDIO_REGISTER_CLIENT,
     .input = zeros(24),
     .status = status::kInvalidParameter},
    {.name = "UnregisterWithoutClient", .code = IOCTL_HVAUDIO_UNREGISTER_CLIENT},
    {.name = "UnregisterWithBuffers",
     .code = IOCTL_HVAUDIO_UNREGISTER_CLIENT,
     .input = zeros(16),
     .outputLength = 16},
    {.name = "UnregisterTwice",
     .code = IOCTL_HVAUDIO_UNREGISTER_CLIENT,
     .first = {IOCTL_HVAUDIO_UNREGISTER_CLIENT}},
    {.name = "MapWithoutInput", .code = IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, .status = status::kInvalidParameter},
    {.name = "MapTenBytes",
     .code = IOCTL_HVAUDIO_MAP_CLIENT_BUFFER,
     .input = zeros(10),
     .status = status::kInvalidParameter},
    {.name = "MapSixteenBytes",
     .code = IOCTL_HVAUDIO_MAP_CLIENT_BUFFER,
     .input = zeros(16),
     .status = status::kInvalidParameter},
    {.name = "UnmapWithoutClient", .code = IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER},
    {.name = "UnmapWithBuffers",
     .code = IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER,
     .input = zeros(12),
     .outputLength = 8},
    {.name = "NotificationWithoutClient",
     .code = IOCTL_HVAUDIO_GET_NOTIFICATION,
     .outputLength = 4,
     .reply = 4,
     .replyStart = zeros(4)},
    {.name = "NotificationLargeOutput",
     .code = IOCTL_HVAUDIO_GET_NOTIFICATION,
     .input = zeros(4),
     .outputLength = 64,
     .reply = 4,
     .replyStart = zeros(4)},
    {.name = "NotificationShort",
     .code = IOCTL_HVAUDIO_GET_NOTIFICATION,
     .outputLength = 3,
     .status = status::kBufferTooSmall},
    {.name = "NotificationWithoutOutput",
     .code = IOCTL_HVAUDIO_GET_NOTIFICATION,
     .status = status::kBufferTooSmall},
};
INSTANTIATE_PROTOCOL_CASES(Clients, Setup::Velmo, kClientCases);

}  // namespace
}  // namespace drvtest
