// Names that widgets and style rules compare by pointer (widget ids, style classes, property
// names) are interned once: equal texts give the same pointer, which stays valid until exit.
// Interning locks its registry, so any thread may intern.
#pragma once

#include <string>
#include <string_view>

namespace HV::GWD {

const std::string* internName(std::string_view text);
const std::u16string* internWideName(std::u16string_view text);

// The interned empty names: the initial id and style class of a widget, "any" in a selector.
const std::string* emptyName();
const std::u16string* emptyWideName();

}  // namespace HV::GWD
