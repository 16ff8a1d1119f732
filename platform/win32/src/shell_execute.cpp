// ShellExecuteW: documents, folders and URLs open with xdg-open (or are only recorded, for tests).
#include <win32/internal/path_mapping.h>
#include <win32/internal/text.h>
#include <win32/shellapi.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

HINSTANCE answer(INT code) {
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code));
}

// "http:", "mailto:" ...: a scheme of two or more characters (one is a drive letter).
bool isUrl(std::u16string_view text) {
    size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = text[i];
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Starts xdg-open detached (its own session, reaped at once), the target as one argument.
bool launch(const std::string& target) {
    std::string opener = findOnPath("xdg-open");
    if (opener.empty()) return false;
    const char* argv[] = {opener.c_str(), target.c_str(), nullptr};
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
            }
            ::execv(opener.c_str(), const_cast<char* const*>(argv));
        }
        ::_exit(0);
    }
    int status;
    ::waitpid(child, &status, 0);
    return true;
}

void record(const char* log, const std::u16string& verb, const std::string& target,
            const std::u16string& parameters, INT show) {
    static std::mutex lock;
    std::string line = hv::win32::toUtf8(verb) + "\t" + target + "\t" + hv::win32::toUtf8(parameters) + "\t" +
                       std::to_string(show) + "\n";
    std::lock_guard guard(lock);
    int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

}  // namespace

extern "C" {

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
    std::u16string action = verb ? verb : u"";
    if (!action.empty() && action != u"open" && action != u"explore") return answer(SE_ERR_NOASSOC);
    if (!file || !*file) return answer(SE_ERR_FNF);
    std::u16string name = file;
    std::string target;
    if (isUrl(name)) {
        target = hv::win32::toUtf8(name);
    } else {
        // A relative name is taken from the given directory.
        bool relative = !(name.size() >= 2 && name[1] == u':') && name[0] != u'\\' && name[0] != u'/';
        if (relative && directory && *directory) name = std::u16string(directory) + u"\\" + name;
        hv::win32::MappedPath mapped;
        DWORD rc = hv::win32::mapWindowsPath(name, hv::win32::MapMode::Existing, &mapped);
        if (rc == ERROR_FILE_NOT_FOUND) return answer(SE_ERR_FNF);
        if (rc != ERROR_SUCCESS) return answer(SE_ERR_PNF);
        target = mapped.linux;
    }
    if (const char* log = std::getenv("HV_SHELL_EXECUTE_LOG"); log && *log) {
        record(log, action.empty() ? u"open" : action, target, parameters ? parameters : u"", show);
        return answer(42);
    }
    return launch(target) ? answer(42) : answer(SE_ERR_NOASSOC);
}

HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT show) {
    auto wide = [](LPCSTR text) { return text ? hv::win32::toUtf16(text) : std::u16string(); };
    std::u16string v = wide(verb), f = wide(file), p = wide(parameters), d = wide(directory);
    return ShellExecuteW(window, verb ? v.c_str() : nullptr, file ? f.c_str() : nullptr,
                         parameters ? p.c_str() : nullptr, directory ? d.c_str() : nullptr, show);
}
}
