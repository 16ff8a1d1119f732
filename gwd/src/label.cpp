#include <gwd/text_panel.h>

namespace HV::GWD {

TextExtent measureText(const std::u16string& text, const UIA::Font* font) {
    TextExtent extent;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\n', start);
        const std::size_t length = (end == std::u16string::npos ? text.size() : end) - start;
        if (font && length > 0)
            extent.widestLine = std::max(extent.widestLine,
                                         font->measureWidth(text.data() + start, static_cast<int>(length)));
        if (end == std::u16string::npos) break;
        ++extent.lineCount;
        start = end + 1;
    }
    return extent;
}

Label::~Label() = default;

// The style class goes last: it resets the size to the class's minimum, and the next style
// application fits the text again.
Label& Label::init(const std::u16string& newText, const char* styleClass) {
    bindTextPainter();
    requestUpdate(0);
    if (newText != text) {
        text = newText;
        requestUpdate(0);
    }
    fitToText();
    setStyleClass(styleClass);
    return *this;
}

}  // namespace HV::GWD
