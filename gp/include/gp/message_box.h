// The applications' message box, titled with the library caption unless a caption is given.
#pragma once

namespace HV::GP {

// Button sets.
constexpr int kButtonsOk = 0;
constexpr int kButtonsOkCancel = 1;
constexpr int kButtonsYesNo = 2;
constexpr int kButtonsYesNoCancel = 3;
constexpr int kButtonsAbortRetryIgnore = 4;
constexpr int kButtonsRetryCancel = 5;
// Default buttons: none chosen, or the first to third.
constexpr int kDefaultButtonNone = 0;
// Icons.
constexpr int kIconNone = 0;
constexpr int kIconInformation = 1;
constexpr int kIconWarning = 2;
constexpr int kIconError = 3;
constexpr int kIconQuestion = 4;

// Results: the button pressed.
constexpr int kResultOk = 0;
constexpr int kResultCancel = 1;
constexpr int kResultYes = 2;
constexpr int kResultNo = 3;
constexpr int kResultAbort = 4;
constexpr int kResultRetry = 5;
constexpr int kResultIgnore = 6;

// Shows a task-modal box in the foreground; any outcome other than a button gives kResultOk.
int showMessageBox(const char16_t* text, int buttons, int defaultButton, int icon, const char16_t* caption);

}  // namespace HV::GP
