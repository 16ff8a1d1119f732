// File paths: the first and last components kept around the marker, widened one component at a
// time while there is room; known folders first shown by their aliases.
#include <uia/text_elider.h>

#include "text_elision.h"

#include <gp/path.h>

namespace HV::UIA {
namespace {

std::map<std::u16string, std::u16string>& aliases() {
    static std::map<std::u16string, std::u16string> map;
    return map;
}

// Enters the special folders once per process, each as "[name]" under its full path.
void enterKnownFolders() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    using Setter = bool (*)(GP::Path&);
    const Setter setters[] = {
        [](GP::Path& p) { return p.setToProgramFiles(false); },
        [](GP::Path& p) { return p.setToCommonProgramFiles(false); },
        [](GP::Path& p) { return p.setToCommonDocuments(false); },
        [](GP::Path& p) { return p.setToProfile(); },
        [](GP::Path& p) { return p.setToDocuments(false); },
        [](GP::Path& p) { return p.setToMusic(); },
        [](GP::Path& p) { return p.setToPictures(); },
    };
    for (Setter set : setters) {
        GP::Path path;
        if (!set(path)) continue;
        std::u16string directory = path.getDirectory(true);
        if (!directory.empty() && directory.back() == u'\\') directory.pop_back();
        const std::size_t last = directory.rfind(u'\\');
        if (last == std::u16string::npos) continue;
        aliases()[directory] = u"[" + directory.substr(last + 1) + u"]";
    }
}

}  // namespace

const std::map<std::u16string, std::u16string>& TextElider::folderAliases() {
    return aliases();
}

namespace DETAIL {

std::u16string Elision::path(const std::u16string& text, bool withAliases, bool dropTrailingSeparator) const {
    std::u16string s;
    if (withAliases) {
        enterKnownFolders();
        // The most specific folder wins (the music folder inside the profile shows as the music
        // folder), and a folder matches whole components only ("C:\Users\bob" is no alias for
        // "C:\Users\bobby").
        std::size_t matched = 0;
        for (const auto& [key, alias] : aliases()) {
            const bool prefix = text.compare(0, key.size(), key) == 0 &&
                                (text.size() == key.size() || text[key.size()] == u'\\');
            if (prefix && key.size() > matched) {
                matched = key.size();
                s = alias + text.substr(key.size());
            }
        }
    }
    if (s.empty()) s = text;
    if (dropTrailingSeparator && !s.empty() && s.back() == u'\\') s.pop_back();
    if (fits(s)) return s;
    if (width(marker()) > maxWidth_) return keepEnd(s);
    std::size_t a = s.find(u'\\');
    std::size_t b = s.rfind(u'\\');
    if (a == std::u16string::npos || a == b) return keepEnd(s);
    if (b == s.size() - 1) {
        b = s.rfind(u'\\', b - 1);
        if (a == b) return keepEnd(s);
    }
    auto build = [&] { return s.substr(0, a + 1) + marker() + s.substr(b); };
    std::u16string candidate = build();
    if (!fits(candidate)) return keepEnd(s);
    if (width(candidate) >= maxWidth_ - 10) return candidate;
    for (bool atEnd = true;; atEnd = !atEnd) {
        const std::u16string previous = candidate;
        if (atEnd) {
            b = s.rfind(u'\\', b - 1);
        } else {
            a = s.find(u'\\', a + 1);
        }
        if (a == b) return previous;
        candidate = build();
        if (!fits(candidate)) return previous;
        if (width(candidate) >= maxWidth_ - 10) return candidate;
    }
}

}  // namespace DETAIL
}  // namespace HV::UIA
