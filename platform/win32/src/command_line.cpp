// GetCommandLineW and CommandLineToArgvW.
#include <win32/internal/command_line.h>
#include <win32/internal/last_error.h>
#include <win32/internal/path_mapping.h>
#include <win32/internal/text.h>
#include <win32/libloaderapi.h>
#include <win32/processenv.h>
#include <win32/shellapi.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <vector>

namespace hv::win32 {
namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

struct CommandLines {
    std::mutex lock;
    // Every command line handed out stays, so no pointer returned earlier dangles.
    std::list<std::u16string> wide;
    std::list<std::string> narrow;
};

CommandLines& commandLines() {
    static auto* lines = new CommandLines;
    return *lines;
}

// A program started by path shows as that path in Windows form; one found on PATH by its name.
std::u16string programArgument(const std::string& argument) {
    std::u16string text;
    if (argument.find('/') == std::string::npos) {
        text = toUtf16(argument);
    } else if (argument[0] == '/') {
        text = windowsPathFromLinux(argument);
    } else {
        std::error_code error;
        text = windowsPathFromLinux(
            (std::filesystem::current_path(error) / argument).lexically_normal().string());
    }
    // The program name takes no escapes: quotes around it are all it gets.
    bool quote = text.empty() || text.find_first_of(u" \t") != std::u16string::npos;
    return quote ? u"\"" + text + u"\"" : text;
}

std::u16string commandLineOfThisProcess() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (arguments.empty()) return u"";
    std::u16string line = programArgument(arguments[0]);
    for (size_t i = 1; i < arguments.size(); ++i)
        line += u" " + quoteCommandLineArgument(toUtf16(arguments[i]));
    return line;
}

// The arguments after the program name.
void splitArguments(std::u16string_view s, size_t i, std::vector<std::u16string>* out) {
    while (true) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i >= s.size()) return;
        std::u16string argument;
        int quotes = 0;  // 0 outside quotes, 1 inside
        while (i < s.size() && !(quotes == 0 && isBlank(s[i]))) {
            if (s[i] == u'\\') {
                size_t count = 0;
                while (i < s.size() && s[i] == u'\\') ++count, ++i;
                if (i < s.size() && s[i] == u'"') {
                    argument.append(count / 2, u'\\');
                    if (count % 2) {
                        argument.push_back(u'"');
                        ++i;
                    }
                } else {
                    argument.append(count, u'\\');
                }
                continue;
            }
            if (s[i] == u'"') {
                // A run of quotes: each opens or closes, and every third in a row is a literal quote.
                while (i < s.size() && s[i] == u'"') {
                    if (++quotes == 3) {
                        argument.push_back(u'"');
                        quotes = 0;
                    }
                    ++i;
                }
                if (quotes == 2) quotes = 0;
                continue;
            }
            argument.push_back(s[i++]);
        }
        out->push_back(std::move(argument));
    }
}

std::vector<std::u16string> splitCommandLine(std::u16string_view s) {
    std::vector<std::u16string> arguments;
    size_t i = 0;
    std::u16string program;
    if (!s.empty() && s[0] == u'"') {
        for (i = 1; i < s.size() && s[i] != u'"'; ++i) program.push_back(s[i]);
        if (i < s.size()) ++i;
    } else {
        for (; i < s.size() && !isBlank(s[i]); ++i) program.push_back(s[i]);
    }
    arguments.push_back(std::move(program));
    splitArguments(s, i, &arguments);
    return arguments;
}

}  // namespace

std::u16string quoteCommandLineArgument(std::u16string_view argument) {
    bool quote = argument.empty() || argument.find_first_of(u" \t") != std::u16string_view::npos;
    std::u16string out;
    if (quote) out.push_back(u'"');
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(quote ? backslashes * 2 : backslashes, u'\\');
    if (quote) out.push_back(u'"');
    return out;
}

void setCommandLine(std::u16string commandLine) {
    auto& lines = commandLines();
    std::lock_guard guard(lines.lock);
    lines.narrow.push_back(toUtf8(commandLine));
    lines.wide.push_back(std::move(commandLine));
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

LPWSTR GetCommandLineW() {
    auto& lines = commandLines();
    std::lock_guard guard(lines.lock);
    if (lines.wide.empty()) {
        lines.wide.push_back(commandLineOfThisProcess());
        lines.narrow.push_back(toUtf8(lines.wide.back()));
    }
    return lines.wide.back().data();
}

LPSTR GetCommandLineA() {
    GetCommandLineW();
    auto& lines = commandLines();
    std::lock_guard guard(lines.lock);
    return lines.narrow.back().data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount) {
    if (!commandLine || !argumentCount) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    if (*commandLine == 0) {
        // An empty command line stands for the program alone.
        WCHAR path[4096];
        DWORD length = GetModuleFileNameW(nullptr, path, 4096);
        arguments.emplace_back(path, length < 4096 ? length : 0);
    } else {
        arguments = splitCommandLine(commandLine);
    }
    // One block: the pointer array (with a null after the last), then the texts.
    size_t pointers = (arguments.size() + 1) * sizeof(LPWSTR);
    size_t bytes = pointers;
    for (const auto& argument : arguments) bytes += (argument.size() + 1) * sizeof(WCHAR);
    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block) {
        setLastErrorInternal(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** table = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + pointers);
    for (size_t k = 0; k < arguments.size(); ++k) {
        table[k] = text;
        std::memcpy(text, arguments[k].c_str(), (arguments[k].size() + 1) * sizeof(WCHAR));
        text += arguments[k].size() + 1;
    }
    table[arguments.size()] = nullptr;
    *argumentCount = static_cast<int>(arguments.size());
    return table;
}
}
