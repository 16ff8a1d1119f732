// The base of every widget that shows one text (labels, buttons, switchers): holds the text and
// can size the widget to it.
#pragma once

#include <gwd/manager_container.h>
#include <gwd/text_wrapping.h>
#include <gwd/widget_template.h>

#include <uia/events.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace HV::GWD {

// The text's size with the font: widest line and line count, lines split at newlines.
struct TextExtent {
    std::int32_t widestLine = 0;
    std::int32_t lineCount = 1;
};
TextExtent measureText(const std::u16string& text, const UIA::Font* font);

// A key-down event (first press or repeat) of the key, whatever modifiers are held.
inline bool isKeyDown(std::uint32_t code, const UIA::KeyEventData& data, int key) {
    return code == UIA::Event::kKeyDown && (data.key & UIA::Key::kMask) == key;
}

template <class T>
class TextPanel : public WidgetTemplate<T> {
public:
    void applyStyle() override {
        Widget::applyStyle();
        fitToText();
    }

    // Repaints only when the text changed; fits the size either way.
    void setText(const std::u16string& newText) {
        if (newText != text) {
            text = newText;
            this->requestUpdate(0);
        }
        fitToText();
    }

    void fitToText() {
        if (!autoFit || !this->pane()) return;
        const UIA::Font* font = textFont();
        const TextExtent extent = measureText(text, font);
        const std::int32_t lineHeight = font ? font->getHeight() : 10;
        const Margins& m = this->margin();
        const bool horizontal = textRotation == 0;
        std::int32_t width =
            m.left + m.right + (horizontal ? extent.widestLine : extent.lineCount * lineHeight);
        std::int32_t height =
            m.top + m.bottom + (horizontal ? extent.lineCount * lineHeight : extent.widestLine);
        if (this->maxSize().width > 0) width = std::min(width, this->maxSize().width);
        this->setSize(WidgetSize{width, this->size().height});
        if (this->maxSize().height > 0) height = std::min(height, this->maxSize().height);
        this->setSize(WidgetSize{this->size().width, height});
    }

    // The text as it is drawn: with `wordWrap`, horizontal text is broken into whole-word lines
    // that fit inside the margins (wrapTextInBox).
    std::u16string drawnText() const {
        const UIA::Font* font = wordWrap && textRotation == 0 ? textFont() : nullptr;
        if (!font) return text;
        const Margins& m = this->margin();
        return wrapTextInBox(text, *font, this->size().width - m.left - m.right,
                             this->size().height - m.top - m.bottom);
    }

    // The style's font, else the library's default font; null without either.
    const UIA::Font* textFont() const {
        ManagerContainer* resources = ManagerContainer::instance();
        const UIA::Font* fallback =
            resources ? resources->getFont(ManagerContainer::getDefaultFont()) : nullptr;
        return this->getStyleFont("font", fallback);
    }

    std::u16string text;
    bool autoFit = false;
    bool wordWrap = false;
    std::int32_t textRotation = 0;

protected:
    // The painter becomes the styled panel followed by the text, with a drawer of its own.
    void bindTextPainter(FrameIndexHook frameIndexHook = {}) {
        this->painter = [drawer = BoundPanelDrawer(std::move(frameIndexHook))](
                            const T& widget, PaintContext& context) mutable {
            drawer.drawWithText(widget, widget.drawnText(), context, widget.textRotation);
        };
    }
};

class Label : public TextPanel<Label> {
public:
    ~Label() override;
    const char16_t* getClass() const override { return u"Label"; }
    Label& init(const std::u16string& text, const char* styleClass);
};

}  // namespace HV::GWD
