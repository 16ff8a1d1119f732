#include "peer_process.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hv::wdfhost {

namespace {
// Process ids stay below 2^22 (the kernel's largest pid_max); the start time goes above them.
constexpr int kPidBits = 22;
// /proc/PID/stat: the start time is the 22nd field, the 20th after the command's closing bracket.
constexpr int kStartTimeAfterCommand = 20;
}  // namespace

PeerProcess peerProcessKey(pid_t process) {
    if (process <= 0) return 0;
    std::uint64_t started = 0;
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        // The command may hold spaces and brackets: the fields go on after its last bracket.
        const auto close = line.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(line.substr(close + 1));
            std::string field;
            for (int i = 0; i < kStartTimeAfterCommand && fields >> field; ++i) {
            }
            if (fields && !field.empty()) started = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    return (started << kPidBits) | static_cast<std::uint64_t>(process);
}

}  // namespace hv::wdfhost
