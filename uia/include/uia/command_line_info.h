// The command-line parser base class: each argument after the program name reaches parseParam in
// order; the base knows the switches "register"/"regserver", "unregister"/"unregserver", "p" and
// "pt" and otherwise takes a file name. A program overrides parseParam for switches of its own.
#pragma once

#include <string>

namespace HV::UIA {

class Application;

class CommandLineInfo {
public:
    // Bits of `action`.
    enum Action : int {
        kNothing = 0,
        kRegister = 1,
        kUnregister = 2,
        kStart = 4,  // set at first and kept beside the switch bits
        kOpenFile = 8,
        kPrint = 16,
        kPrintTo = 32,
    };

    CommandLineInfo() = default;
    virtual ~CommandLineInfo() = default;

    // `text` is the argument without its leading '-' or '/' when isSwitch.
    virtual void parseParam(const char16_t* text, bool isSwitch, bool isLast);

    int action = kStart;
    int lastSwitch = 0;
    std::u16string fileName;
    std::u16string printerName;
    std::u16string driverName;
    std::u16string portName;
};

// Splits GetCommandLineW() and hands every argument after the program name to parseParam; an
// argument starting with '-' or '/' is a switch. Nothing happens when the split fails.
void parseCommandLine(Application* application, CommandLineInfo& info);

}  // namespace HV::UIA
