#include <gwd/panel_style.h>

namespace HV::GWD {

// The panel drawer's properties come with the style-sheet engine's lookup; until then a record
// has nothing to read.
void PanelStyle::refresh(const Widget&) {}

}  // namespace HV::GWD
