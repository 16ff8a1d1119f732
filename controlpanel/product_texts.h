// The names the control panel shows and stores under: product title, product name, registry
// prefix and the two web pages of the Help menu.
#pragma once

namespace ControlPanelTexts {

// Application and window title, caption of the library's message boxes.
inline constexpr const char16_t* kProductTitle = u"Halverd Korvane Velmo Control Panel";
inline constexpr const char* kProductTitleA = "Halverd Korvane Velmo Control Panel";
inline constexpr const char16_t* kProductName = u"Korvane Velmo";
inline constexpr const char* kProgramName = "hvvelmocpl";
// The maker's registry folder below the root; company keys are named below it.
inline constexpr const char16_t* kCompanyKeyPrefix = u"Software\\Halverd\\";
inline constexpr const char* kSettingsKeyName = "Korvane Velmo Control Panel";

inline constexpr const char* kProductInfoUrl = "https://korvane.example/korvaneinfo";
inline constexpr const char* kKnowledgeBaseUrl = "https://korvane.example/knowledge/";

}  // namespace ControlPanelTexts
