// The library-wide list of error handlers. The style-sheet parser, the layout and the skin
// resources report their problems as wide texts through reportError; with no handler installed a
// report has no effect.
#pragma once

#include <functional>
#include <list>
#include <string>

namespace HV::GWD {

using ErrorHandler = std::function<void(std::u16string)>;

extern std::list<ErrorHandler> errorHandlers;

// Hands each handler, in list order, its own copy of the message.
void reportError(const std::u16string& message);

}  // namespace HV::GWD
