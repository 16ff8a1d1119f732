// Shared pieces of the style-sheet tests: a parse that records what the error handlers heard, a
// fake skin that serves imported sheets by name, and a short text form of parsed values.
#pragma once

#include <style/style_parser2.h>

#include <gp/memory_storage.h>
#include <gp/text_conversion.h>
#include <gwd/error_handlers.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace HV::GWD::test {

// Collects every error report while it lives.
class ErrorLog {
public:
    ErrorLog() {
        errorHandlers.push_back([this](std::u16string text) { messages.push_back(GP::wideToUtf8(text)); });
        handler_ = std::prev(errorHandlers.end());
    }
    ~ErrorLog() { errorHandlers.erase(handler_); }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    std::vector<std::string> messages;

private:
    std::list<ErrorHandler>::iterator handler_;
};

// A stream over bytes it owns.
class OwnedMemoryStream : public GP::Stream {
public:
    explicit OwnedMemoryStream(std::string bytes)
        : bytes_(std::move(bytes)), storage_(bytes_.data(), bytes_.size()) {
        setStorage(&storage_);
    }

private:
    std::string bytes_;
    GP::MemoryStorage storage_;
};

// The skin resources as a map from name to text; records every name asked for.
class FakeSkin : public StyleStreamSource {
public:
    std::shared_ptr<GP::Stream> openStream(const std::string& name) override {
        opened.push_back(name);
        const auto found = sheets.find(name);
        if (found == sheets.end()) return nullptr;
        return std::make_shared<OwnedMemoryStream>(found->second);
    }

    std::map<std::string, std::string> sheets;
    std::vector<std::string> opened;
};

// "i:12px", "f:1.5", "c:#ff102030", "b:true", "s:center", "u:about.png" and so on: member and
// value, then the unit when it is not the member's own kind.
inline std::string describe(const StyleParseRecords::tValue& value, Property::eUnit unit) {
    char buffer[64];
    std::string text;
    switch (value.index()) {
        case 0:
            std::snprintf(buffer, sizeof buffer, "f:%g", double(std::get<float>(value)));
            text = buffer;
            break;
        case 1:
            std::snprintf(buffer, sizeof buffer, "c:%08X", unsigned(std::get<std::uint32_t>(value)));
            text = buffer;
            break;
        case 2:
            text = "i:" + std::to_string(std::get<std::int32_t>(value));
            break;
        case 3:
            text = std::get<bool>(value) ? "b:true" : "b:false";
            break;
        case 4:
            text = (unit == Property::kUrl ? "u:" : "s:") + std::get<std::string>(value);
            break;
        default:
            text = "?";
            break;
    }
    static const char* const kUnits[] = {"", "px", "%", "/bool", "/url", "/string", "/colour"};
    const bool ownKind = (value.index() == 3 && unit == Property::kBool) ||
                         (value.index() == 1 && unit == Property::kColour) ||
                         (value.index() == 4 && (unit == Property::kUrl || unit == Property::kString));
    if (!ownKind && unit != Property::kNone)
        text += unit >= 0 && unit <= 6 ? kUnits[unit] : "/unit" + std::to_string(unit);
    return text;
}

// A block as "line N: sel1, sel2 { name=value; ... }" with selectors as their subject's type.
inline std::string describe(const StyleParseRecords::tStyle& style) {
    std::string text = "line " + std::to_string(style.startLine) + ":";
    for (const auto& selector : style.selectors) {
        std::string part;
        for (auto a = selector.ancestors.rbegin(); a != selector.ancestors.rend(); ++a)
            part += (a->type->empty() ? "*" : GP::wideToUtf8(*a->type)) + (a->immediate ? "::" : " ");
        part += selector.subject.type->empty() ? "*" : GP::wideToUtf8(*selector.subject.type);
        if (!selector.subject.styleClass->empty()) part += "." + *selector.subject.styleClass;
        if (!selector.subject.id->empty()) part += "#" + GP::wideToUtf8(*selector.subject.id);
        text += (text.back() == ':' ? " " : ", ") + part;
    }
    text += " {";
    for (const auto& property : style.properties)
        text += " " + *property.name + "=" + describe(property.value, property.unit) + ";";
    return text + " }";
}

struct ParseResult {
    bool ok = false;
    std::vector<std::string> errors;
    std::vector<std::string> styles;
};

// Parses a text as a top-level sheet and describes what came out.
inline ParseResult parseText(const std::string& text, StyleStreamSource* skin = nullptr) {
    ErrorLog log;
    StyleParser2 parser(skin);
    ParseResult result;
    result.ok = parser.processString(text);
    result.errors = log.messages;
    for (const auto& style : parser.styles()) result.styles.push_back(describe(style));
    return result;
}

}  // namespace HV::GWD::test
