// OutputDebugString: each line goes out in one write, so lines from several threads or processes
// sharing the log never interleave mid-line.
#include <win32/internal/text.h>
#include <win32/winbase.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

namespace {

void writeLines(std::string_view text) {
    const char* path = std::getenv("HV_DEBUG_LOG");
    int fd = STDERR_FILENO;
    bool own = false;
    if (path && *path) {
        int opened = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (opened >= 0) {
            fd = opened;
            own = true;
        }
    }
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string_view::npos ? text.size() : end;
        line.assign(text.substr(start, stop - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line.push_back('\n');
        (void)!::write(fd, line.data(), line.size());
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (own) ::close(fd);
}

}  // namespace

extern "C" {

void OutputDebugStringW(LPCWSTR text) {
    if (!text) return;
    writeLines(hv::win32::toUtf8(text));
}

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    writeLines(text);
}

}  // extern "C"
