#include "peer_process.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hv::wdfhost {

namespace {
// Process ids stay below 2^22 (the kernel's largest pid_max); the start time goes above them.
constexpr int kPidBits = 22;
constexpr std::uint64_t kPidMask = (std::uint64_t(1) << kPidBits) - 1;
// Keys of processes this host cannot name by an id carry this bit; start times in clock ticks
// never reach it.
constexpr std::uint64_t kUnnamed = std::uint64_t(1) << 63;
// /proc/PID/stat: the state is the 1st field after the command's closing bracket, the start time
// the 20th.
constexpr int kStartTimeAfterCommand = 20;
// The socket option that gives a descriptor of the peer process itself, and the file system such
// descriptors live on, where each process has an inode number of its own for the system's life.
constexpr int kPeerProcessDescriptor = 77;  // SO_PEERPIDFD
constexpr long kProcessFileSystem = 0x50494446;

struct Stat {
    char state = 0;
    std::uint64_t started = 0;
};

bool readStat(pid_t process, const char* proc, Stat* stat) {
    std::ifstream file(std::string(proc) + "/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return false;
    // The command may hold spaces and brackets: the fields go on after its last bracket.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 1; i <= kStartTimeAfterCommand && fields >> field; ++i)
        if (i == 1) stat->state = field[0];
    if (!fields || field.empty()) return false;
    stat->started = std::strtoull(field.c_str(), nullptr, 10);
    return true;
}

// A process the kernel gives no id for here is keyed by its own inode on the process file system;
// where the kernel cannot say that much, each connection is a process of its own.
PeerProcess unnamedProcessKey(int socket) {
    static std::atomic<std::uint64_t> nextConnection{1};
    int process = -1;
    socklen_t size = sizeof process;
    std::uint64_t key = 0;
    if (::getsockopt(socket, SOL_SOCKET, kPeerProcessDescriptor, &process, &size) == 0 && process >= 0) {
        struct statfs system {};
        struct stat file {};
        if (::fstatfs(process, &system) == 0 && system.f_type == kProcessFileSystem &&
            ::fstat(process, &file) == 0)
            key = static_cast<std::uint64_t>(file.st_ino) << 1;
        ::close(process);
    }
    if (key == 0) key = nextConnection.fetch_add(1) << 1 | 1;
    return kUnnamed | (key & ~kUnnamed);
}
}  // namespace

PeerProcess peerProcessKey(int socket, pid_t process, const char* proc) {
    if (process <= 0) return unnamedProcessKey(socket);
    Stat stat;
    if (!readStat(process, proc, &stat)) stat.started = 0;
    return (stat.started << kPidBits) | static_cast<std::uint64_t>(process);
}

bool isVisibleProcess(PeerProcess key) {
    return !(key & kUnnamed);
}

bool peerProcessAlive(PeerProcess key, const char* proc) {
    if (!isVisibleProcess(key)) return false;
    Stat stat;
    return readStat(static_cast<pid_t>(key & kPidMask), proc, &stat) && stat.started == key >> kPidBits &&
           stat.state != 'Z' && stat.state != 'X' && stat.state != 'x';
}

}  // namespace hv::wdfhost
