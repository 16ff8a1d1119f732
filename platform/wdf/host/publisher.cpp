// Publication of device interfaces under $HV_ROOT/run: for each interface an owner-only Unix
// socket "if-N.sock" and an entry file "if-N.iface" holding the interface path and its class. The
// entry appears (by rename) only once the socket listens, and goes first on removal: a process
// watching the folder sees arrivals and removals in that order.
#include "host_internal.h"

#include <win32/internal/hv_root.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>

namespace hv::wdfhost {

// Looks up the run folder and sets it to owner-only on every call, so a folder that already
// existed with wider access is narrowed before anything is placed in it; the chmod result is not
// checked.
std::string runDirectory() {
    std::string run = win32::hvSubdir("run");
    ::chmod(run.c_str(), 0700);
    return run;
}

std::u16string interfacePath(const std::u16string& instanceId, const GUID& classGuid,
                             const std::u16string& reference) {
    // "\\?\" + the instance id with '#' for '\', lower case, then the class: the form Windows gives.
    std::u16string path = u"\\\\?\\";
    for (char16_t c : instanceId) {
        if (c == u'\\') c = u'#';
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        path += c;
    }
    path += u'#';
    path += wdf::guidText(classGuid);
    if (!reference.empty()) path += u'\\' + reference;
    return path;
}

// Returns a listening, non-blocking, close-on-exec stream socket at `path`, or -1. A failed
// socket() returns -1 without setting `error`. An existing socket at `path` is replaced by the
// rename.
int listenOnPath(const std::string& path, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string temporary = path + ".new";
    // The limit counts the terminating NUL copied below, so a name exactly as long as sun_path is
    // refused.
    if (temporary.size() >= sizeof address.sun_path) {
        if (error) *error = "the socket path is too long: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    ::unlink(temporary.c_str());
    // Bound under a temporary name, made owner-only, then renamed into place: the socket is never
    // reachable with wider access.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(temporary.c_str(), 0600) != 0 || ::listen(fd, 128) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return -1;
    }
    return fd;
}

namespace {

// Writes the interface path and class GUID text as two UTF-8 lines. It writes under a ".new" name
// and renames it into place, so a reader of the folder never sees a half-written entry. A failed
// flush returns false before any rename.
bool writeEntry(const std::string& path, const Published& published) {
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << toUtf8(published.path) << '\n' << toUtf8(wdf::guidText(published.classGuid)) << '\n';
        if (!out.flush()) return false;
    }
    ::chmod(temporary.c_str(), 0600);
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Interfaces are matched to earlier publications by class GUID and reference string, so a disabled
// or already-published interface is skipped. For each new one, the socket listens and is handed to
// the server before the entry file exists. Only entries that reach the end of the loop go into
// record.published.
void Host::Impl::publishLocked(DeviceRecord& record) {
    std::string run = runDirectory();
    for (const wdf::FxDevice::Interface& i : record.device->interfaces()) {
        if (!i.enabled) continue;
        bool already = false;
        for (const Published& p : record.published)
            already |= p.classGuid == i.classGuid && p.referenceString == i.referenceString;
        if (already) continue;
        Published published;
        // The counter advances even when publishing then fails, so an if-N name is never handed
        // out twice.
        published.name = "if-" + std::to_string(nextInterface++);
        published.classGuid = i.classGuid;
        published.referenceString = i.referenceString;
        published.path = interfacePath(record.device->instanceId(), i.classGuid, i.referenceString);
        std::string error;
        std::string base = run + "/" + published.name;
        published.listenFd = listenOnPath(base + win32::wire::kSocketSuffix, &error);
        if (published.listenFd < 0) {
            log("device %d: interface not published: %s", record.number, error.c_str());
            continue;
        }
        server->addListener(published.listenFd, record.number, record.device);
        if (!writeEntry(base + win32::wire::kEntrySuffix, published)) {
            log("device %d: interface entry not written", record.number);
            // removeListener only marks the listener closing; the server's reap closes the
            // descriptor later, so it is not closed here.
            server->removeListener(published.listenFd);
            ::unlink((base + win32::wire::kSocketSuffix).c_str());
            continue;
        }
        log("device %d: published %s", record.number, toUtf8(published.path).c_str());
        record.published.push_back(std::move(published));
    }
}

// Each entry file goes before its socket, so watchers see the removal first. Listener descriptors
// are closed later by the server threads, not here.
void Host::Impl::unpublishLocked(DeviceRecord& record) {
    std::string run = runDirectory();
    for (const Published& published : record.published) {
        std::string base = run + "/" + published.name;
        ::unlink((base + win32::wire::kEntrySuffix).c_str());
        ::unlink((base + win32::wire::kSocketSuffix).c_str());
        server->removeListener(published.listenFd);
        log("device %d: withdrew %s", record.number, toUtf8(published.path).c_str());
    }
    record.published.clear();
}

// Example: published A and B, with A still enabled, B now disabled and C newly enabled. B's files
// and listener are withdrawn, A is kept, and publishLocked then publishes C under a fresh if-N
// name.
void Host::Impl::syncPublicationLocked(DeviceRecord& record) {
    // Interfaces turned off since they were published are withdrawn; new ones published.
    std::vector<wdf::FxDevice::Interface> now = record.device->interfaces();
    std::string run = runDirectory();
    for (auto it = record.published.begin(); it != record.published.end();) {
        bool enabled = false;
        for (const auto& i : now)
            enabled |= i.enabled && i.classGuid == it->classGuid && i.referenceString == it->referenceString;
        if (enabled) {
            ++it;
            continue;
        }
        std::string base = run + "/" + it->name;
        ::unlink((base + win32::wire::kEntrySuffix).c_str());
        ::unlink((base + win32::wire::kSocketSuffix).c_str());
        server->removeListener(it->listenFd);
        it = record.published.erase(it);
    }
    publishLocked(record);
}

}  // namespace hv::wdfhost
