// A message box: the box goes to stderr as text; the answer comes from the environment when
// HV_MSGBOX_ANSWER is set (so programs and tests that ask something run unattended), else from
// the display when it can ask the user, else it is the default button.
#include "window_state.h"

#include <win32/internal/text.h>
#include <win32/winuser.h>

#include <unistd.h>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Button {
    int id;
    const char* name;
};

constexpr Button kButtonNames[] = {
    {IDOK, "OK"},
    {IDCANCEL, "CANCEL"},
    {IDABORT, "ABORT"},
    {IDRETRY, "RETRY"},
    {IDIGNORE, "IGNORE"},
    {IDYES, "YES"},
    {IDNO, "NO"},
    {IDCLOSE, "CLOSE"},
    {IDHELP, "HELP"},
    {IDTRYAGAIN, "TRYAGAIN"},
    {IDCONTINUE, "CONTINUE"},
};

std::vector<int> buttonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default:
            return {IDOK};
    }
}

const char* nameOf(int id) {
    for (const auto& b : kButtonNames)
        if (b.id == id) return b.name;
    return "?";
}

// "6", "IDYES", "yes" and "Yes" all answer IDYES; 0 for anything else.
int parseAnswer(std::string text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    if (*end == '\0') return number >= IDOK && number <= IDCONTINUE ? static_cast<int>(number) : 0;
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text.rfind("ID", 0) == 0) text.erase(0, 2);
    for (const auto& b : kButtonNames)
        if (text == b.name) return b.id;
    return 0;
}

// The box is modal to its owner's top-level window: that window takes no input while it is open.
int askOnDisplay(HWND owner, const std::string& text, const std::string& caption,
                 const std::vector<int>& buttons, int defaultButton) {
    HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    const bool disable = top && IsWindowEnabled(top);
    if (disable) EnableWindow(top, FALSE);
    const int asked = hv::win32::user::showMessageBoxOnDisplay(
        hv::win32::toUtf16(text), hv::win32::toUtf16(caption), owner, buttons, defaultButton);
    if (disable) EnableWindow(top, TRUE);
    return asked;
}

int showBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    std::vector<int> buttons = buttonsOf(type);
    size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    int answer = defaultIndex < buttons.size() ? buttons[defaultIndex] : buttons.front();
    int parsed = 0;
    if (const char* env = std::getenv("HV_MSGBOX_ANSWER")) parsed = parseAnswer(env);
    if (parsed) {
        answer = parsed;
    } else if (int asked = askOnDisplay(owner, text, caption, buttons, answer)) {
        answer = asked;
    }

    std::string out = "[MessageBox] " + caption + "\n";
    std::string body = text;
    for (size_t pos = 0; (pos = body.find('\n', pos)) != std::string::npos; pos += 3)
        body.replace(pos, 1, "\n  ");
    out += "  " + body + "\n  [";
    for (size_t i = 0; i < buttons.size(); ++i) out += std::string(i ? " " : "") + nameOf(buttons[i]);
    out += "] -> " + std::string(nameOf(answer)) + "\n";
    (void)!::write(STDERR_FILENO, out.data(), out.size());
    return answer;
}

}  // namespace

extern "C" {

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return showBox(owner, text ? hv::win32::toUtf8(text) : "", caption ? hv::win32::toUtf8(caption) : "Error",
                   type);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return showBox(owner, text ? text : "", caption ? caption : "Error", type);
}

}  // extern "C"
