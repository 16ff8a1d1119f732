/*
 * Keeps a global list of error callbacks; reportError calls each in list order.
 */
#include <gwd/error_handlers.h>

namespace HV::GWD {

std::list<ErrorHandler> errorHandlers;

void reportError(const std::u16string& message) {
    for (const ErrorHandler& handler : errorHandlers) handler(message);
}

}  // namespace HV::GWD
