#include "registry_hive.h"

#include <win32/internal/text.h>

#include <win32/internal/name_case.h>

#include <win32/winreg.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace hv::win32 {

// ---- The tree ------------------------------------------------------------------------------------

const RegistryKeyNode* RegistryKeyNode::findSubkey(std::u16string_view name) const {
    auto it = std::lower_bound(
        subkeys_.begin(), subkeys_.end(), name,
        [](const auto& key, std::u16string_view n) { return compareNamesNoCase(key->name_, n) < 0; });
    if (it != subkeys_.end() && compareNamesNoCase((*it)->name_, name) == 0) return it->get();
    return nullptr;
}

RegistryKeyNode* RegistryKeyNode::findSubkey(std::u16string_view name) {
    return const_cast<RegistryKeyNode*>(static_cast<const RegistryKeyNode*>(this)->findSubkey(name));
}

RegistryKeyNode& RegistryKeyNode::addSubkey(std::u16string name) {
    auto it = std::lower_bound(
        subkeys_.begin(), subkeys_.end(), name,
        [](const auto& key, std::u16string_view n) { return compareNamesNoCase(key->name_, n) < 0; });
    if (it != subkeys_.end() && compareNamesNoCase((*it)->name_, name) == 0) return **it;
    return **subkeys_.insert(it, std::make_unique<RegistryKeyNode>(std::move(name)));
}

bool RegistryKeyNode::removeSubkey(std::u16string_view name) {
    for (auto it = subkeys_.begin(); it != subkeys_.end(); ++it) {
        if (compareNamesNoCase((*it)->name_, name) == 0) {
            subkeys_.erase(it);
            return true;
        }
    }
    return false;
}

const RegistryValue* RegistryKeyNode::findValue(std::u16string_view name) const {
    for (const auto& value : values_) {
        if (namesEqualNoCase(value.name, name)) return &value;
    }
    return nullptr;
}

void RegistryKeyNode::setValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    for (auto& value : values_) {
        if (namesEqualNoCase(value.name, name)) {
            // The first spelling stays, as it does on Windows.
            value.type = type;
            value.data = std::move(data);
            return;
        }
    }
    values_.push_back(RegistryValue{std::u16string(name), type, std::move(data)});
}

bool RegistryKeyNode::removeValue(std::u16string_view name) {
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (namesEqualNoCase(it->name, name)) {
            values_.erase(it);
            return true;
        }
    }
    return false;
}

std::unique_ptr<RegistryKeyNode> RegistryKeyNode::clone() const {
    auto copy = std::make_unique<RegistryKeyNode>(name_);
    copy->values_ = values_;
    copy->subkeys_.reserve(subkeys_.size());
    for (const auto& key : subkeys_) copy->subkeys_.push_back(key->clone());
    return copy;
}

const RegistryKeyNode* findKeyPath(const RegistryKeyNode& root, const std::vector<std::u16string>& path) {
    const RegistryKeyNode* key = &root;
    for (const auto& name : path) {
        key = key->findSubkey(name);
        if (!key) return nullptr;
    }
    return key;
}

RegistryKeyNode* findKeyPath(RegistryKeyNode& root, const std::vector<std::u16string>& path) {
    return const_cast<RegistryKeyNode*>(findKeyPath(static_cast<const RegistryKeyNode&>(root), path));
}

// ---- The file format -----------------------------------------------------------------------------

namespace {

constexpr std::string_view kHeader = "hvregistry 1";
constexpr size_t kMaxDepth = 512;

uint32_t crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

struct TypeName {
    DWORD type;
    std::string_view name;
};
constexpr TypeName kTypeNames[] = {
    {REG_NONE, "none"},     {REG_SZ, "sz"},       {REG_EXPAND_SZ, "expand_sz"},
    {REG_BINARY, "binary"}, {REG_DWORD, "dword"}, {REG_MULTI_SZ, "multi_sz"},
    {REG_QWORD, "qword"},
};

bool isStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

void appendHex(std::string* out, uint64_t value, int digits) {
    static const char* hex = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) out->push_back(hex[(value >> (4 * i)) & 0xF]);
}

// The short escapes of quoted text, for writing and reading alike.
struct Escape {
    char16_t unit;
    char letter;
};
constexpr Escape kEscapes[] = {{u'\\', '\\'}, {u'"', '"'},  {0, '0'},
                               {u'\n', 'n'},  {u'\r', 'r'}, {u'\t', 't'}};

const Escape* escapeForUnit(char16_t unit) {
    for (const Escape& e : kEscapes)
        if (e.unit == unit) return &e;
    return nullptr;
}

const Escape* escapeForLetter(char letter) {
    for (const Escape& e : kEscapes)
        if (e.letter == letter) return &e;
    return nullptr;
}

// A quoted text: UTF-8 where it can be, escapes for quotes, backslashes, control characters and
// unpaired surrogates, so every sequence of UTF-16 units survives the round trip.
void appendQuoted(std::string* out, std::u16string_view text) {
    out->push_back('"');
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
        if (pair) {
            std::string utf8;
            utf16ToUtf8(text.substr(i, 2), &utf8, true);
            *out += utf8;
            ++i;
        } else if (const Escape* escape = escapeForUnit(unit)) {
            out->push_back('\\');
            out->push_back(escape->letter);
        } else if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF)) {
            *out += "\\u";
            appendHex(out, unit, 4);
        } else {
            std::string utf8;
            utf16ToUtf8(text.substr(i, 1), &utf8, true);
            *out += utf8;
        }
    }
    out->push_back('"');
}

void appendValue(std::string* out, const RegistryValue& value) {
    *out += "value ";
    appendQuoted(out, value.name);
    out->push_back(' ');
    std::string_view typeName;
    for (const auto& t : kTypeNames) {
        if (t.type == value.type) typeName = t.name;
    }
    if (typeName.empty()) {
        *out += std::to_string(value.type);
    } else {
        *out += typeName;
    }
    out->push_back(' ');
    const auto& data = value.data;
    if (isStringType(value.type) && data.size() % 2 == 0) {
        std::u16string text(data.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        appendQuoted(out, text);
    } else if ((value.type == REG_DWORD && data.size() == 4) ||
               (value.type == REG_QWORD && data.size() == 8)) {
        uint64_t number = 0;
        for (size_t i = 0; i < data.size(); ++i) number |= static_cast<uint64_t>(data[i]) << (8 * i);
        *out += "0x";
        appendHex(out, number, static_cast<int>(data.size() * 2));
    } else {
        *out += "hex:";
        for (BYTE b : data) appendHex(out, b, 2);
    }
    out->push_back('\n');
}

void appendKey(std::string* out, const RegistryKeyNode& key, std::vector<const std::u16string*>* path) {
    *out += "key";
    for (const auto* name : *path) {
        out->push_back(' ');
        appendQuoted(out, *name);
    }
    out->push_back('\n');
    for (const auto& value : key.values()) appendValue(out, value);
    for (const auto& sub : key.subkeys()) {
        path->push_back(&sub->name());
        appendKey(out, *sub, path);
        path->pop_back();
    }
}

// Splits one line into bare words and quoted texts.
struct Token {
    bool quoted = false;
    std::string word;     // bare word
    std::u16string text;  // quoted text
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool tokenize(std::string_view line, std::vector<Token>* tokens) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        Token token;
        if (line[i] != '"') {
            size_t end = line.find(' ', i);
            if (end == std::string_view::npos) end = line.size();
            token.word = std::string(line.substr(i, end - i));
            i = end;
            tokens->push_back(std::move(token));
            continue;
        }
        token.quoted = true;
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i];
            if (c == '"') {
                ++i;
                closed = true;
                break;
            }
            if (c == '\\') {
                if (i + 1 >= line.size()) return false;
                char e = line[i + 1];
                i += 2;
                if (const Escape* escape = escapeForLetter(e)) {
                    token.text.push_back(escape->unit);
                } else if (e == 'u') {
                    if (i + 4 > line.size()) return false;
                    unsigned unit = 0;
                    for (int k = 0; k < 4; ++k) {
                        int d = hexDigit(line[i + k]);
                        if (d < 0) return false;
                        unit = unit * 16 + d;
                    }
                    token.text.push_back(static_cast<char16_t>(unit));
                    i += 4;
                } else {
                    return false;
                }
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            // A run of plain characters up to the next quote or escape.
            size_t end = i;
            while (end < line.size() && line[end] != '"' && line[end] != '\\' &&
                   static_cast<unsigned char>(line[end]) >= 0x20)
                ++end;
            std::u16string part;
            if (!utf8ToUtf16(line.substr(i, end - i), &part, true)) return false;
            token.text += part;
            i = end;
        }
        if (!closed) return false;
        if (i < line.size() && line[i] != ' ') return false;
        tokens->push_back(std::move(token));
    }
    return true;
}

bool parseType(const Token& token, DWORD* type) {
    if (token.quoted || token.word.empty()) return false;
    for (const auto& t : kTypeNames) {
        if (t.name == token.word) {
            *type = t.type;
            return true;
        }
    }
    uint64_t number = 0;
    for (char c : token.word) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > 0xFFFFFFFFu) return false;
    }
    *type = static_cast<DWORD>(number);
    return true;
}

bool parseData(const Token& token, DWORD type, std::vector<BYTE>* data) {
    if (token.quoted) {
        for (char16_t unit : token.text) {
            data->push_back(static_cast<BYTE>(unit & 0xFF));
            data->push_back(static_cast<BYTE>(unit >> 8));
        }
        return true;
    }
    std::string_view word = token.word;
    if (word.substr(0, 2) == "0x") {
        std::string_view digits = word.substr(2);
        size_t bytes = type == REG_DWORD ? 4 : type == REG_QWORD ? 8 : 0;
        if (bytes == 0 || digits.size() != bytes * 2) return false;
        uint64_t number = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return false;
            number = number * 16 + static_cast<uint64_t>(d);
        }
        for (size_t i = 0; i < bytes; ++i) data->push_back(static_cast<BYTE>(number >> (8 * i)));
        return true;
    }
    if (word.substr(0, 4) == "hex:") {
        std::string_view digits = word.substr(4);
        if (digits.size() % 2 != 0) return false;
        data->reserve(digits.size() / 2);
        for (size_t i = 0; i < digits.size(); i += 2) {
            int hi = hexDigit(digits[i]);
            int lo = hexDigit(digits[i + 1]);
            if (hi < 0 || lo < 0) return false;
            data->push_back(static_cast<BYTE>(hi * 16 + lo));
        }
        return true;
    }
    return false;
}

}  // namespace

std::string serializeHive(const RegistryKeyNode& root) {
    std::string out(kHeader);
    out.push_back('\n');
    std::vector<const std::u16string*> path;
    appendKey(&out, root, &path);
    uint32_t crc = crc32(out);
    out += "end ";
    appendHex(&out, crc, 8);
    out.push_back('\n');
    return out;
}

std::unique_ptr<RegistryKeyNode> parseHive(std::string_view text, std::string* reason) {
    auto fail = [&](std::string why) {
        *reason = std::move(why);
        return nullptr;
    };
    if (text.empty()) return fail("the file is empty");
    if (text.back() != '\n' || text.size() < 13) return fail("the file is truncated");
    size_t lastStart = text.rfind('\n', text.size() - 2);
    lastStart = lastStart == std::string_view::npos ? 0 : lastStart + 1;
    std::string_view last = text.substr(lastStart, text.size() - 1 - lastStart);
    if (last.size() != 12 || last.substr(0, 4) != "end ") return fail("the file is truncated");
    uint32_t stored = 0;
    for (char c : last.substr(4)) {
        int d = hexDigit(c);
        if (d < 0) return fail("the end line is malformed");
        stored = stored * 16 + static_cast<uint32_t>(d);
    }
    std::string_view body = text.substr(0, lastStart);
    if (crc32(body) != stored) return fail("the checksum does not match");

    auto root = std::make_unique<RegistryKeyNode>();
    RegistryKeyNode* current = nullptr;
    size_t lineNumber = 0;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        std::string_view line = body.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        auto bad = [&](const char* what) {
            return fail(std::string(what) + " on line " + std::to_string(lineNumber));
        };
        if (lineNumber == 1) {
            if (line != kHeader) return fail("the header is not a registry hive's");
            continue;
        }
        std::vector<Token> tokens;
        if (!tokenize(line, &tokens) || tokens.empty() || tokens[0].quoted) return bad("malformed text");
        if (tokens[0].word == "key") {
            if (tokens.size() - 1 > kMaxDepth) return bad("a key nested too deep");
            current = root.get();
            for (size_t i = 1; i < tokens.size(); ++i) {
                const auto& name = tokens[i].text;
                if (!tokens[i].quoted || name.empty() || name.find(u'\\') != std::u16string::npos)
                    return bad("a bad key name");
                current = &current->addSubkey(name);
            }
        } else if (tokens[0].word == "value") {
            DWORD type = 0;
            std::vector<BYTE> data;
            if (!current || tokens.size() != 4 || !tokens[1].quoted) return bad("a malformed value");
            if (!parseType(tokens[2], &type) || !parseData(tokens[3], type, &data))
                return bad("malformed value data");
            if (current->findValue(tokens[1].text)) return bad("a value given twice");
            current->setValue(tokens[1].text, type, std::move(data));
        } else {
            return bad("an unknown record");
        }
    }
    if (lineNumber == 0) return fail("the header is missing");
    return root;
}

}  // namespace hv::win32
