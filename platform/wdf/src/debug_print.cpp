// DbgPrint and DbgPrintEx: the kernel's printf with its wide-text conversions and level filter.
#include <wdf/internal/kernel_context.h>
#include <wdf/kernel.h>

#include <win32/internal/text.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace hv::wdf {
namespace {

// Read once, when the library's statics are built, from HV_DBGPRINT_MASK. strtoul with base 0
// accepts decimal, 0x-prefixed hex or 0-prefixed octal. When the variable is unset the mask is 0,
// so only error-level messages pass until setDebugPrintFilter stores another mask.
std::atomic<ULONG> filterMask{[] {
    const char* mask = std::getenv("HV_DBGPRINT_MASK");
    return mask ? static_cast<ULONG>(std::strtoul(mask, nullptr, 0)) : ULONG(0);
}()};

// The callback and its context are read and written only under lock. emit keeps the lock while the
// callback runs, so setDebugPrintSink waits until a message being delivered has returned, and two
// messages never interleave.
struct Sink {
    std::mutex lock;
    DebugPrintSink callback = nullptr;
    void* context = nullptr;
};

Sink& sink() {
    // The sink is allocated once and never deleted, so a DbgPrint made while other statics are
    // destroyed at exit still finds a live mutex.
    static Sink* s = new Sink;
    return *s;
}

void appendUtf8(std::string& out, const char16_t* text, std::size_t units) {
    out += win32::toUtf8(std::u16string_view(text, units));
}

// Counts code units up to the terminating zero; the pointer must not be null.
std::size_t wideLength(const char16_t* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Formats like the kernel's printf: the C conversions plus %ws/%S (wide text), %wZ (a counted wide
// string), %Z (a counted narrow string) and the I64/I32/I size prefixes.
std::string format(const char* fmt, va_list arguments) {
    std::string out;
    va_list args;
    // Works on a copy, so each va_arg below advances only this copy and the caller's list is left
    // as it was.
    va_copy(args, arguments);
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // start keeps the position of the '%', so an unknown conversion can be copied out exactly
        // as written.
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // spec rebuilds a C format of flags, width and precision, to which the size modifier and
        // the conversion are added later.
        std::string spec = "%";
        while (*p && std::strchr("-+ #0", *p)) spec += *p++;
        // A '*' width is taken from the arguments and written into spec as digits, so snprintf
        // needs only the value itself. For example, "%*d" with 5 and 42 becomes "%5d" and prints "
        // 42".
        if (*p == '*') {
            spec += std::to_string(va_arg(args, int));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') spec += *p++;
        }
        if (*p == '.') {
            spec += *p++;
            if (*p == '*') {
                spec += std::to_string(va_arg(args, int));
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') spec += *p++;
            }
        }
        enum { kInt, kLong, kLongLong, kSize, kWide } size = kInt;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            size = kLongLong;
            p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            p += 3;
        } else if (p[0] == 'I') {
            size = kSize;
            ++p;
        } else if (p[0] == 'l' && p[1] == 'l') {
            size = kLongLong;
            p += 2;
        } else if (p[0] == 'l') {
            size = kLong;
            ++p;
        } else if (p[0] == 'z') {
            size = kSize;
            ++p;
        } else if (p[0] == 'h' && p[1] == 'h') {
            p += 2;
        } else if (p[0] == 'h') {
            ++p;
        } else if (p[0] == 'w') {
            size = kWide;
            ++p;
        }
        // A '%' at the very end of the format yields '\0', which goes to default and is copied as
        // written.
        char conversion = *p ? *p++ : '\0';
        // Numbers and pointers are formatted into this 512-byte buffer; snprintf truncates any
        // longer result.
        char piece[512];
        switch (conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'c':
                // %wc: the wide character arrives promoted to int and is converted to UTF-8 as a
                // single code unit.
                if (conversion == 'c' && size == kWide) {
                    char16_t c = static_cast<char16_t>(va_arg(args, int));
                    appendUtf8(out, &c, 1);
                    continue;
                }
                if (size == kLongLong) {
                    spec += "ll";
                    spec += conversion;
                    std::snprintf(piece, sizeof piece, spec.c_str(), va_arg(args, long long));
                } else if (size == kLong || size == kSize) {
                    // %Iu and %zu become %zu, and %lu stays %lu; both forms read the argument as a
                    // long.
                    spec += size == kSize ? "z" : "l";
                    spec += conversion;
                    std::snprintf(piece, sizeof piece, spec.c_str(), va_arg(args, long));
                } else {
                    spec += conversion;
                    std::snprintf(piece, sizeof piece, spec.c_str(), va_arg(args, int));
                }
                out += piece;
                break;
            case 'p':
                // %p ignores flags, width and precision and always prints with a plain "%p".
                std::snprintf(piece, sizeof piece, "%p", va_arg(args, void*));
                out += piece;
                break;
            case 'e':
            case 'f':
            case 'g':
                spec += conversion;
                std::snprintf(piece, sizeof piece, spec.c_str(), va_arg(args, double));
                out += piece;
                break;
            case 's':
            case 'S': {
                // %S is wide text even without the w prefix, the same as %ws; a null pointer
                // prints "(null)".
                if (size == kWide || conversion == 'S') {
                    auto* text = va_arg(args, const char16_t*);
                    if (text)
                        appendUtf8(out, text, wideLength(text));
                    else
                        out += "(null)";
                } else {
                    auto* text = va_arg(args, const char*);
                    std::string value = text ? text : "(null)";
                    // A bare %s is appended directly, with no limit on length. With flags, a width
                    // or a precision, the length is measured first and then formatted into a
                    // string of exactly that size. For example, "%-5s" with "ab" gives "ab   ".
                    if (spec == "%") {
                        out += value;
                    } else {
                        spec += 's';
                        int needed = std::snprintf(nullptr, 0, spec.c_str(), value.c_str());
                        std::string formatted(needed > 0 ? needed : 0, '\0');
                        // The size passed is one more than the length, to leave room for the
                        // terminator that snprintf writes.
                        std::snprintf(formatted.data(), formatted.size() + 1, spec.c_str(), value.c_str());
                        out += formatted;
                    }
                }
                break;
            }
            case 'Z': {
                if (size == kWide) {
                    auto* text = va_arg(args, const UNICODE_STRING*);
                    if (text && text->Buffer)
                        appendUtf8(out, text->Buffer, text->Length / 2);
                    else
                        out += "(null)";
                } else {
                    // The same layout as the kernel's counted narrow string: a byte length, a
                    // capacity, then the buffer.
                    struct AnsiString {
                        USHORT Length;
                        USHORT MaximumLength;
                        char* Buffer;
                    };
                    auto* text = va_arg(args, const AnsiString*);
                    if (text && text->Buffer)
                        out.append(text->Buffer, text->Length);
                    else
                        out += "(null)";
                }
                break;
            }
            default:
                // Copies the text from the '%' through the conversion character unchanged, and
                // takes no argument for it.
                out.append(start, p);  // unknown: printed as written
                break;
        }
    }
    va_end(args);
    return out;
}

// Levels 0 to 31 name a bit of the mask, and the error level always passes. For example, with
// DPFLTR_INFO_LEVEL being 3, a mask of 0x8 lets DbgPrint through.
bool levelPasses(ULONG level) {
    ULONG mask = filterMask.load(std::memory_order_relaxed);
    // A level above 31 is itself a set of bits, tested against the mask after the DPFLTR_MASK bit
    // is removed.
    if (level > 31) return (level & mask & ~DPFLTR_MASK) != 0;
    return level == DPFLTR_ERROR_LEVEL || (mask & (1u << level)) != 0;
}

// An installed sink takes the text. Otherwise the text goes to the file named by HV_DEBUG_LOG,
// which is opened for appending on every message. It goes to stderr instead when that variable is
// unset or empty, or when the open fails.
void emit(const std::string& text) {
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    if (s.callback) {
        s.callback(text.c_str(), s.context);
        return;
    }
    const char* path = std::getenv("HV_DEBUG_LOG");
    int fd = 2;
    if (path && *path) fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) fd = 2;
    (void)!::write(fd, text.data(), text.size());
    if (fd != 2) ::close(fd);
}

}  // namespace

void setDebugPrintFilter(ULONG levelMask) {
    filterMask.store(levelMask, std::memory_order_relaxed);
}

void setDebugPrintSink(DebugPrintSink callback, void* context) {
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    s.callback = callback;
    s.context = context;
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

// The component id is ignored. A null format or a filtered level returns success without
// formatting anything, so suppressed messages cost no formatting.
ULONG vDbgPrintEx(ULONG, ULONG level, PCSTR fmt, va_list arguments) {
    if (!fmt || !levelPasses(level)) return STATUS_SUCCESS;
    emit(format(fmt, arguments));
    return STATUS_SUCCESS;
}

ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR fmt, ...) {
    va_list arguments;
    va_start(arguments, fmt);
    ULONG result = vDbgPrintEx(componentId, level, fmt, arguments);
    va_end(arguments);
    return result;
}

ULONG DbgPrint(PCSTR fmt, ...) {
    va_list arguments;
    va_start(arguments, fmt);
    // DbgPrint is the default component's information level: shown only when the filter asks.
    ULONG result = vDbgPrintEx(0, DPFLTR_INFO_LEVEL, fmt, arguments);
    va_end(arguments);
    return result;
}

// No debugger is attached, so a breakpoint stops the kernel with a bug check.
void DbgBreakPoint() {
    bugCheck("KMODE_EXCEPTION_NOT_HANDLED: DbgBreakPoint without a kernel debugger");
}

// Length is in bytes and is capped at 0xFFFC, so that Length plus the 2-byte terminator still fits
// in a USHORT. For example, u"abc" gives Length 6 and MaximumLength 8. A null source gives zero
// for both lengths and a null Buffer.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    std::size_t length = source ? wideLength(source) * 2 : 0;
    if (length > 0xFFFC) length = 0xFFFC;
    destination->Length = static_cast<USHORT>(length);
    destination->MaximumLength = static_cast<USHORT>(source ? length + 2 : 0);
    destination->Buffer = const_cast<PWCH>(source);
}

// Returns the count of leading bytes that are equal, which is length when the two blocks are
// identical.
SIZE_T RtlCompareMemory(const void* source1, const void* source2, SIZE_T length) {
    auto* a = static_cast<const unsigned char*>(source1);
    auto* b = static_cast<const unsigned char*>(source2);
    SIZE_T i = 0;
    while (i < length && a[i] == b[i]) ++i;
    return i;
}

// The status travels inside a C++ exception to whatever handler catches StructuredException.
void ExRaiseStatus(NTSTATUS status) {
    throw StructuredException(status);
}

}  // extern "C"
