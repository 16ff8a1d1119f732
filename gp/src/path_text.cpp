#include "path_text.h"

namespace HV::GP::DETAIL {

namespace {

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Drive names differ in ASCII case at most (letters, server and share names as typed).
bool sameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

std::size_t nextSeparator(std::u16string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (isPathSeparator(text[i])) return i;
    return std::u16string_view::npos;
}

// "\\?\UNC\": the server and share follow this prefix, not the two leading separators.
bool hasLongUncPrefix(std::u16string_view text) {
    return text.size() >= 8 && text[2] == u'?' && isPathSeparator(text[3]) &&
           sameIgnoringCase(text.substr(4, 3), u"unc") && isPathSeparator(text[7]);
}

}  // namespace

bool isPathSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

std::size_t driveLength(std::u16string_view text) {
    if (text.size() >= 2 && isPathSeparator(text[0]) && isPathSeparator(text[1])) {
        const std::size_t afterServer = nextSeparator(text, hasLongUncPrefix(text) ? 8 : 2);
        if (afterServer == std::u16string_view::npos) return text.size();
        const std::size_t afterShare = nextSeparator(text, afterServer + 1);
        return afterShare == std::u16string_view::npos ? text.size() : afterShare;
    }
    return text.size() >= 2 && text[1] == u':' ? 2 : 0;
}

std::u16string joinPath(std::u16string_view first, std::u16string_view second) {
    std::u16string drive(first.substr(0, driveLength(first)));
    std::u16string rest(first.substr(drive.size()));
    const std::u16string_view secondDrive = second.substr(0, driveLength(second));
    const std::u16string_view secondRest = second.substr(secondDrive.size());
    if (!secondRest.empty() && isPathSeparator(secondRest.front())) {
        if (!secondDrive.empty() || drive.empty()) drive = secondDrive;
        rest = secondRest;
    } else if (!secondDrive.empty() && secondDrive != drive && !sameIgnoringCase(secondDrive, drive)) {
        drive = secondDrive;
        rest = secondRest;
    } else {
        if (!secondDrive.empty()) drive = secondDrive;
        if (!rest.empty() && !isPathSeparator(rest.back())) rest.push_back(u'\\');
        rest += secondRest;
    }
    if (!rest.empty() && !isPathSeparator(rest.front()) && !drive.empty() && drive.back() != u':')
        return drive + u'\\' + rest;
    return drive + rest;
}

}  // namespace HV::GP::DETAIL
