#include <gp/message_box.h>

#include <gp/init.h>

#include <win32/windows.h>

namespace HV::GP {

namespace {

UINT buttonStyle(int buttons) {
    switch (buttons) {
        case kButtonsOkCancel:
            return MB_OKCANCEL;
        case kButtonsYesNo:
            return MB_YESNO;
        case kButtonsYesNoCancel:
            return MB_YESNOCANCEL;
        case kButtonsAbortRetryIgnore:
            return MB_ABORTRETRYIGNORE;
        case kButtonsRetryCancel:
            return MB_RETRYCANCEL;
        default:
            return MB_OK;
    }
}

UINT defaultButtonStyle(int defaultButton) {
    switch (defaultButton) {
        case 2:
            return MB_DEFBUTTON2;
        case 3:
            return MB_DEFBUTTON3;
        default:
            return MB_DEFBUTTON1;
    }
}

UINT iconStyle(int icon) {
    switch (icon) {
        case kIconInformation:
            return MB_ICONINFORMATION;
        case kIconWarning:
            return MB_ICONWARNING;
        case kIconError:
            return MB_ICONERROR;
        case kIconQuestion:
            return MB_ICONQUESTION;
        default:
            return 0;
    }
}

int resultOf(int pressed) {
    switch (pressed) {
        case IDCANCEL:
            return kResultCancel;
        case IDYES:
            return kResultYes;
        case IDNO:
            return kResultNo;
        case IDABORT:
            return kResultAbort;
        case IDRETRY:
            return kResultRetry;
        case IDIGNORE:
            return kResultIgnore;
        default:
            return kResultOk;
    }
}

}  // namespace

int showMessageBox(const char16_t* text, int buttons, int defaultButton, int icon, const char16_t* caption) {
    const UINT style = buttonStyle(buttons) | defaultButtonStyle(defaultButton) | iconStyle(icon) |
                       MB_TASKMODAL | MB_SETFOREGROUND;
    return resultOf(MessageBoxW(nullptr, text, caption != nullptr ? caption : libraryCaption(), style));
}

}  // namespace HV::GP
