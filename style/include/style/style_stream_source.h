// Where the parser opens the sheets that a sheet imports by a relative name: the skin resources,
// through the style sheet being loaded.
#pragma once

#include <gp/stream.h>

#include <memory>
#include <string>

namespace HV::GWD {

class StyleStreamSource {
public:
    virtual ~StyleStreamSource() = default;
    // A stream positioned at the start of the named sheet, or null when there is none.
    virtual std::shared_ptr<GP::Stream> openStream(const std::string& name) = 0;
};

}  // namespace HV::GWD
