// The product's fixed line under the about picture; the about panel's "AboutCopyright" label
// shows it in the skin's semibold face.
#pragma once

namespace ControlPanelTexts {

inline constexpr char16_t kAboutCopyright[] = u"Copyright \u00A9 2026 Halverd. All rights reserved.";

}  // namespace ControlPanelTexts
