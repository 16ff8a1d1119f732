#include "registry_store.h"

#include <win32/internal/hv_root.h>
#include <win32/winerror.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace hv::win32 {
namespace {

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileStamp of(const struct stat& st) {
        return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct CachedHive {
    bool present = false;  // false: no file yet, the tree is the fresh skeleton
    FileStamp stamp;
    std::shared_ptr<const RegistryKeyNode> tree;
};

// Keys every Windows machine has.
std::shared_ptr<const RegistryKeyNode> freshHive(RegistryHive hive) {
    auto root = std::make_shared<RegistryKeyNode>();
    auto addPath = [&](std::initializer_list<const char16_t*> names) {
        RegistryKeyNode* key = root.get();
        for (const char16_t* name : names) key = &key->addSubkey(name);
    };
    if (hive == RegistryHive::LocalMachine) {
        addPath({u"SOFTWARE", u"Classes", u"CLSID"});
        addPath({u"SOFTWARE", u"Microsoft", u"Windows", u"CurrentVersion"});
        addPath({u"SYSTEM", u"CurrentControlSet", u"Control"});
    } else {
        addPath({u"Software", u"Classes"});
        addPath({u"Software", u"Microsoft", u"Windows", u"CurrentVersion", u"Run"});
    }
    return root;
}

const char* hiveFileName(RegistryHive hive) {
    return hive == RegistryHive::LocalMachine ? "HKLM" : "HKCU";
}

class Store {
public:
    LONG snapshot(RegistryHive hive, std::shared_ptr<const RegistryKeyNode>* out) {
        std::lock_guard guard(lock_);
        Paths paths = pathsOf(hive);
        CachedHive& entry = cache_[paths.hive];
        LONG rc = load(hive, paths, entry, -1);
        if (rc == ERROR_SUCCESS) *out = entry.tree;
        return rc;
    }

    LONG modify(RegistryHive hive, const std::function<LONG(RegistryKeyNode&)>& change) {
        std::lock_guard guard(lock_);
        Paths paths = pathsOf(hive);
        int lockFd = lockHive(paths);
        if (lockFd < 0) return ERROR_CANTWRITE;
        CachedHive& entry = cache_[paths.hive];
        LONG rc = load(hive, paths, entry, lockFd);
        if (rc == ERROR_SUCCESS) {
            std::shared_ptr<RegistryKeyNode> tree = entry.tree->clone();
            rc = change(*tree);
            if (rc == kRegistryUnchanged) {
                rc = ERROR_SUCCESS;
            } else if (rc == ERROR_SUCCESS) {
                rc = writeHive(paths, serializeHive(*tree));
                struct stat st;
                if (rc == ERROR_SUCCESS && ::stat(paths.hive.c_str(), &st) == 0) {
                    entry.present = true;
                    entry.stamp = FileStamp::of(st);
                    entry.tree = std::move(tree);
                }
            }
        }
        ::close(lockFd);
        return rc;
    }

private:
    struct Paths {
        std::string dir;
        std::string hive;
        std::string lock;
    };

    Paths pathsOf(RegistryHive hive) {
        const std::string& root = hvRoot();
        if (root != dirRoot_) {
            dir_ = hvSubdir("registry");
            dirRoot_ = root;
        }
        std::string base = dir_ + "/" + hiveFileName(hive);
        return Paths{dir_, base + ".hive", base + ".lock"};
    }

    static int lockHive(const Paths& paths) {
        int fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
            if (errno != EINTR) {
                ::close(fd);
                return -1;
            }
        }
        return fd;
    }

    // Brings entry up to date with the file. lockFd is the caller's hive lock, or -1.
    LONG load(RegistryHive hive, const Paths& paths, CachedHive& entry, int lockFd) {
        int fd = ::open(paths.hive.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) return ERROR_CANTREAD;
            if (entry.present || !entry.tree) entry = CachedHive{false, {}, freshHive(hive)};
            return ERROR_SUCCESS;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return ERROR_CANTREAD;
        }
        FileStamp stamp = FileStamp::of(st);
        if (entry.present && entry.tree && entry.stamp == stamp) {
            ::close(fd);
            return ERROR_SUCCESS;
        }
        std::string text;
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        text.resize(done);
        std::string reason;
        auto tree = parseHive(text, &reason);
        if (!tree) {
            setAside(paths, stamp, reason, lockFd);
            return ERROR_REGISTRY_CORRUPT;
        }
        entry = CachedHive{true, stamp, std::shared_ptr<const RegistryKeyNode>(std::move(tree))};
        return ERROR_SUCCESS;
    }

    // Moves a damaged hive out of the way, unless another process already replaced it.
    void setAside(const Paths& paths, const FileStamp& damaged, const std::string& reason, int lockFd) {
        int ownLock = lockFd < 0 ? lockHive(paths) : -1;
        struct stat st;
        if (::stat(paths.hive.c_str(), &st) == 0 && FileStamp::of(st) == damaged) {
            char when[32];
            time_t now = ::time(nullptr);
            struct tm local;
            ::localtime_r(&now, &local);
            ::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
            std::string aside = paths.hive + ".damaged-" + when + "-" + std::to_string(::getpid());
            if (::rename(paths.hive.c_str(), aside.c_str()) == 0) {
                std::fprintf(stderr,
                             "hvwin32: registry hive %s is damaged (%s); kept as %s, starting a new one\n",
                             paths.hive.c_str(), reason.c_str(), aside.c_str());
            } else {
                std::fprintf(stderr,
                             "hvwin32: registry hive %s is damaged (%s) and could not be moved aside\n",
                             paths.hive.c_str(), reason.c_str());
            }
        }
        if (ownLock >= 0) ::close(ownLock);
    }

    static LONG writeHive(const Paths& paths, const std::string& text) {
        static std::atomic<unsigned> counter{0};
        std::string temp =
            paths.hive + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return ERROR_CANTWRITE;
        size_t done = 0;
        int error = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<size_t>(n);
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error == 0 && ::rename(temp.c_str(), paths.hive.c_str()) != 0) error = errno;
        if (error != 0) {
            ::unlink(temp.c_str());
            return error == ENOSPC || error == EDQUOT ? ERROR_DISK_FULL : ERROR_CANTWRITE;
        }
        // The rename itself must survive a crash too.
        int dirFd = ::open(paths.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        return ERROR_SUCCESS;
    }

    std::mutex lock_;
    std::map<std::string, CachedHive> cache_;
    std::string dirRoot_;
    std::string dir_;
};

Store& store() {
    static Store* s = new Store;  // Never destroyed: keys may be used from static destructors.
    return *s;
}

}  // namespace

LONG registrySnapshot(RegistryHive hive, std::shared_ptr<const RegistryKeyNode>* out) {
    return store().snapshot(hive, out);
}

LONG registryModify(RegistryHive hive, const std::function<LONG(RegistryKeyNode&)>& change) {
    return store().modify(hive, change);
}

}  // namespace hv::win32
