// _wfopen and its companions. A stream is a stdio cookie stream over a file handle of the stand-in,
// so the C run-time's descriptor, the OS handle (_get_osfhandle) and its locks are one object, and
// fclose closes the handle (which drops its locks) as it does on Windows.
#include "file_object.h"

#include <win32/crt.h>
#include <win32/fileapi.h>
#include <win32/internal/last_error.h>
#include <win32/internal/path_mapping.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <map>
#include <mutex>

namespace hv::win32 {
namespace {

struct StreamCookie {
    HANDLE handle = nullptr;
    std::shared_ptr<FileObject> file;
    FILE* stream = nullptr;
};

struct StreamTable {
    std::mutex lock;
    std::map<int, StreamCookie*> byFd;
};

StreamTable& streams() {
    static auto* table = new StreamTable;
    return *table;
}

ssize_t cookieRead(void* c, char* buffer, size_t size) {
    auto* cookie = static_cast<StreamCookie*>(c);
    ssize_t n;
    while ((n = ::read(cookie->file->fd(), buffer, size)) < 0 && errno == EINTR) {
    }
    return n;
}

ssize_t cookieWrite(void* c, const char* buffer, size_t size) {
    auto* cookie = static_cast<StreamCookie*>(c);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(cookie->file->fd(), buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int cookieSeek(void* c, off64_t* offset, int whence) {
    auto* cookie = static_cast<StreamCookie*>(c);
    off64_t result = ::lseek64(cookie->file->fd(), *offset, whence);
    if (result < 0) return -1;
    *offset = result;
    return 0;
}

int cookieClose(void* c) {
    auto* cookie = static_cast<StreamCookie*>(c);
    {
        auto& table = streams();
        std::lock_guard guard(table.lock);
        table.byFd.erase(cookie->file->fd());
    }
    CloseHandle(cookie->handle);
    delete cookie;
    return 0;
}

struct ModeFlags {
    bool read = false, write = false, append = false, truncate = false, create = false, exclusive = false;
};

bool parseMode(std::u16string_view mode, ModeFlags* flags) {
    if (mode.empty()) return false;
    switch (mode[0]) {
        case u'r':
            flags->read = true;
            break;
        case u'w':
            flags->write = flags->truncate = flags->create = true;
            break;
        case u'a':
            flags->write = flags->append = flags->create = true;
            break;
        default:
            return false;
    }
    for (char16_t c : mode.substr(1)) {
        switch (c) {
            case u'+':
                flags->read = flags->write = true;
                break;
            case u'x':
                flags->exclusive = true;
                break;
            // Binary and text (no translation here), and the Windows hints: commit, no-commit,
            // not inherited, sequential, random, temporary, short-lived.
            case u'b':
            case u't':
            case u'c':
            case u'n':
            case u'N':
            case u'S':
            case u'R':
            case u'T':
            case u'D':
                break;
            default:
                return false;
        }
    }
    return !flags->exclusive || mode[0] == u'w';
}

int errnoFromWin32(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EINVAL;
    }
}

FILE* failWith(int error) {
    errno = error;
    return nullptr;
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode) {
    ModeFlags flags;
    if (!fileName || !mode || !parseMode(mode, &flags)) return failWith(EINVAL);
    DWORD access = (flags.read ? GENERIC_READ : 0) | (flags.write ? GENERIC_WRITE : 0);
    DWORD disposition = flags.exclusive  ? CREATE_NEW
                        : flags.truncate ? CREATE_ALWAYS
                        : flags.create   ? OPEN_ALWAYS
                                         : OPEN_EXISTING;
    HANDLE handle = CreateFileW(fileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failWith(errnoFromWin32(GetLastError()));
    auto file = lookupHandleAs<FileObject>(handle);
    if (!file) {
        CloseHandle(handle);
        return failWith(EINVAL);
    }
    if (flags.append) {
        // Every write goes to the end, wherever the stream was positioned; "a+" reads anywhere.
        ::fcntl(file->fd(), F_SETFL, ::fcntl(file->fd(), F_GETFL) | O_APPEND);
        ::lseek(file->fd(), 0, SEEK_END);
    }
    auto* cookie = new StreamCookie{handle, file, nullptr};
    cookie_io_functions_t functions{};
    functions.read = flags.read ? cookieRead : nullptr;
    functions.write = flags.write ? cookieWrite : nullptr;
    functions.seek = cookieSeek;
    functions.close = cookieClose;
    const char* stdioMode = flags.read && flags.write ? (flags.append ? "a+" : "r+")
                            : flags.write             ? (flags.append ? "a" : "w")
                                                      : "r";
    FILE* stream = ::fopencookie(cookie, stdioMode, functions);
    if (!stream) {
        CloseHandle(handle);
        delete cookie;
        return failWith(ENOMEM);
    }
    cookie->stream = stream;
    auto& table = streams();
    std::lock_guard guard(table.lock);
    table.byFd[file->fd()] = cookie;
    return stream;
}

int _fseeki64(FILE* stream, long long offset, int origin) {
    if (!stream || (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)) {
        errno = EINVAL;
        return -1;
    }
    return ::fseeko(stream, static_cast<off_t>(offset), origin);
}

long long _ftelli64(FILE* stream) {
    if (!stream) {
        errno = EINVAL;
        return -1;
    }
    return ::ftello(stream);
}

int _fileno(FILE* stream) {
    if (!stream) {
        errno = EINVAL;
        return -1;
    }
    int fd = ::fileno(stream);
    if (fd >= 0) return fd;
    // A cookie stream has no descriptor of its own: it is the one of its file handle.
    auto& table = streams();
    std::lock_guard guard(table.lock);
    for (const auto& [descriptor, cookie] : table.byFd) {
        if (cookie->stream == stream) return descriptor;
    }
    errno = EBADF;
    return -1;
}

intptr_t _get_osfhandle(int fd) {
    auto& table = streams();
    std::lock_guard guard(table.lock);
    auto it = table.byFd.find(fd);
    if (it == table.byFd.end()) {
        errno = EBADF;
        return -1;
    }
    return reinterpret_cast<intptr_t>(it->second->handle);
}

int _fcloseall() {
    std::vector<FILE*> open;
    {
        auto& table = streams();
        std::lock_guard guard(table.lock);
        for (const auto& [fd, cookie] : table.byFd) open.push_back(cookie->stream);
    }
    int closed = 0;
    for (FILE* stream : open) {
        if (::fclose(stream) == 0) ++closed;
    }
    return closed;
}
}
