// A minimal file-backed store for the framework's machine keys: one file per key under
// $HV_ROOT/registry/kernel, each value a line "name<TAB>type<TAB>hex data", written whole to a
// temporary file and renamed, under a lock file shared by every process.
#include <wdf/internal/registry_backend.h>
#include <wdf/ntstatus.h>

#include <win32/internal/hv_root.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::wdf::registry {
namespace {

std::mutex storeLock;

char16_t foldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

std::string utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Names are kept as escaped bytes so tabs and line ends never break a line.
std::string escape(std::string_view bytes, bool forFileName) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' ||
                     (!forFileName && ((c >= 'A' && c <= 'Z') || c == ' ' || c == '{' || c == '}'));
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string storeDir() { return hv::win32::hvSubdir("registry/kernel"); }

std::string fileOf(std::u16string_view path) {
    std::u16string folded;
    for (char16_t c : path) folded += c == u'/' ? u'\\' : foldCase(c);
    while (!folded.empty() && folded.back() == u'\\') folded.pop_back();
    return storeDir() + "/" + escape(utf8(folded), true);
}

// Serialises writers of every process.
class StoreFileLock {
public:
    StoreFileLock() : guard_(storeLock) {
        fd_ = ::open((storeDir() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~StoreFileLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    std::lock_guard<std::mutex> guard_;
    int fd_;
};

struct Entry {
    std::string name;  // as UTF-8
    ULONG type;
    std::vector<std::uint8_t> data;
};

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

std::vector<Entry> readEntries(const std::string& file) {
    std::vector<Entry> entries;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab1 = line.find('\t');
        std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;  // a damaged line is skipped, not fatal
        Entry entry;
        entry.name = unescape(std::string_view(line).substr(0, tab1));
        entry.type = static_cast<ULONG>(std::strtoul(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str(), nullptr, 10));
        std::string hex = line.substr(tab2 + 1);
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            entry.data.push_back(static_cast<std::uint8_t>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
        entries.push_back(std::move(entry));
    }
    return entries;
}

NTSTATUS writeEntries(const std::string& file, const std::vector<Entry>& entries) {
    std::ostringstream text;
    static const char* hex = "0123456789abcdef";
    for (const Entry& entry : entries) {
        text << escape(entry.name, false) << '\t' << entry.type << '\t';
        for (std::uint8_t byte : entry.data) text << hex[byte >> 4] << hex[byte & 15];
        text << '\n';
    }
    std::string temporary = file + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text.str();
        if (!out.flush()) return STATUS_UNSUCCESSFUL;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}

class FileKey final : public Key {
public:
    explicit FileKey(std::string file) : file_(std::move(file)) {}

    NTSTATUS query(std::u16string_view name, Value* value) override {
        StoreFileLock lock;
        std::string wanted = utf8(name);
        for (Entry& entry : readEntries(file_))
            if (sameName(entry.name, wanted)) {
                value->type = entry.type;
                value->data = std::move(entry.data);
                return STATUS_SUCCESS;
            }
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }

    NTSTATUS set(std::u16string_view name, ULONG type, const void* data, std::size_t size) override {
        StoreFileLock lock;
        std::vector<Entry> entries = readEntries(file_);
        std::string wanted = utf8(name);
        auto* bytes = static_cast<const std::uint8_t*>(data);
        for (Entry& entry : entries)
            if (sameName(entry.name, wanted)) {
                entry.type = type;
                entry.data.assign(bytes, bytes + size);
                return writeEntries(file_, entries);
            }
        entries.push_back({wanted, type, std::vector<std::uint8_t>(bytes, bytes + size)});
        return writeEntries(file_, entries);
    }

    NTSTATUS remove(std::u16string_view name) override {
        StoreFileLock lock;
        std::vector<Entry> entries = readEntries(file_);
        std::string wanted = utf8(name);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (sameName(it->name, wanted)) {
                entries.erase(it);
                return writeEntries(file_, entries);
            }
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }

private:
    std::string file_;
};

}  // namespace

std::unique_ptr<Key> openMachineKey(std::u16string_view path, bool create, NTSTATUS* status) {
    std::string file = fileOf(path);
    StoreFileLock lock;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (!create) {
            if (status) *status = STATUS_OBJECT_NAME_NOT_FOUND;
            return nullptr;
        }
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (status) *status = STATUS_ACCESS_DENIED;
            return nullptr;
        }
        ::close(fd);
    }
    if (status) *status = STATUS_SUCCESS;
    return std::make_unique<FileKey>(file);
}

bool machineKeyExists(std::u16string_view path) {
    struct stat info {};
    return ::stat(fileOf(path).c_str(), &info) == 0;
}

}  // namespace hv::wdf::registry
