#include <uia/command_line_info.h>

#include <win32/shellapi.h>
#include <win32/windows.h>

#include <string_view>

namespace HV::UIA {
namespace {

constexpr DWORD kLongPathUnits = 260;

// Case-sensitive; a text with a unit outside 1..127 matches no switch.
bool isSwitch(const char16_t* text, std::string_view name) {
    std::size_t i = 0;
    for (; text[i] != 0; ++i) {
        if (text[i] > 127 || i >= name.size() || text[i] != static_cast<char16_t>(name[i])) return false;
    }
    return i == name.size();
}

// The long form of a path; the text as given when there is none (a file that does not exist, a
// long form that does not fit).
std::u16string longForm(const char16_t* text) {
    WCHAR buffer[kLongPathUnits];
    const DWORD length = GetLongPathNameW(text, buffer, kLongPathUnits);
    if (length == 0 || length >= kLongPathUnits) return text;
    return std::u16string(buffer, length);
}

}  // namespace

void CommandLineInfo::parseParam(const char16_t* text, bool isSwitchArgument, bool isLast) {
    if (isSwitchArgument) {
        lastSwitch = 0;
        if (isSwitch(text, "register") || isSwitch(text, "regserver")) {
            lastSwitch = kRegister;
        } else if (isSwitch(text, "unregister") || isSwitch(text, "unregserver")) {
            lastSwitch = kUnregister;
        } else if (isSwitch(text, "p")) {
            lastSwitch = kPrint;
        } else if (isSwitch(text, "pt")) {
            lastSwitch = kPrintTo;
        }
        action |= lastSwitch;
    } else {
        switch (lastSwitch) {
            case 0:
            case kStart:
            case kOpenFile:
            case kPrint:
                fileName = longForm(text);
                break;
            case kPrintTo:
                if (printerName.empty()) {
                    printerName = longForm(text);
                } else if (driverName.empty()) {
                    driverName = longForm(text);
                } else if (portName.empty()) {
                    portName = longForm(text);
                }
                break;
            default:
                break;
        }
    }
    if (isLast && action == kStart) action = fileName.empty() ? kNothing : kOpenFile;
}

void parseCommandLine(Application*, CommandLineInfo& info) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return;
    for (int i = 1; i < count; ++i) {
        const char16_t* argument = arguments[i];
        const bool isSwitchArgument = argument[0] == u'-' || argument[0] == u'/';
        info.parseParam(isSwitchArgument ? argument + 1 : argument, isSwitchArgument, i == count - 1);
    }
    LocalFree(arguments);
}

}  // namespace HV::UIA
