#include <uia/window_descriptor.h>

#include <algorithm>

namespace HV::UIA {

void WindowDescriptor::setTitle(const char16_t* text) {
    if (!text) text = u"";
    std::size_t length = 0;
    while (text[length]) ++length;
    if (title.size() < length + 1) title = GP::Buffer<char16_t>(length + 1);
    std::copy(text, text + length + 1, title.begin());
    flags |= kTitleGiven;
}

}  // namespace HV::UIA
