// Shared pieces of the style-engine tests: a recording fake of the skin resources, widgets whose
// class name and orientation the test chooses, a windowless pane, and the widget library started
// with the engine's sheets for the whole test program.
#pragma once

#include <style/compiled_style_sheet.h>
#include <style/style_resources.h>

#include <gwd/background_drawing_canvas.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>
#include <gwd/pane.h>
#include <gwd/widget_template.h>

#include <uia/font.h>
#include <uia/picture.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "style_test_support.h"

namespace HV::GWD::test {

// Fonts and pictures made on request and kept; every request is recorded.
class RecordingResources : public StyleResources {
public:
    struct PictureRequest {
        std::string name;
        UIA::PictureProperties properties;
    };

    UIA::FontDescription defaultFontDescription() override {
        UIA::FontDescription description;
        description.resourceId = 1;
        description.pixelSize = 12;
        return description;
    }
    const UIA::Font* getFont(const UIA::FontDescription& description) override {
        fontRequests.push_back(description);
        fonts.push_back(std::make_unique<UIA::Font>());
        return fonts.back().get();
    }
    const UIA::Picture* getPicture(const std::string& name,
                                   const UIA::PictureProperties& properties) override {
        pictureRequests.push_back({name, properties});
        const auto art = pictureArt.find(name);
        if (art == pictureArt.end()) return nullptr;
        auto picture = std::make_unique<UIA::Picture>();
        static_cast<UIA::PictureProperties&>(*picture) = properties;
        picture->resize(art->second.width, art->second.height, false);
        // Each frame (stacked) in its own colour: frame n is colour + n.
        const int frames = static_cast<int>(properties.frameCount() ? properties.frameCount() : 1);
        for (int frame = 0; frame < frames; ++frame)
            picture->fillRectOpaque(GP::Rect{0, frame * picture->frameHeight(), picture->width,
                                             (frame + 1) * picture->frameHeight()},
                                    art->second.colour + static_cast<std::uint32_t>(frame));
        pictures.push_back(std::move(picture));
        return pictures.back().get();
    }
    std::shared_ptr<GP::Stream> getResourceStream(const std::string& name, int kind) override {
        streamRequests.push_back(name);
        EXPECT_EQ(kind, kStyleSheetResource);
        const auto found = sheets.find(name);
        if (found == sheets.end()) return nullptr;
        return std::make_shared<OwnedMemoryStream>(found->second);
    }

    struct Art {
        int width;
        int height;
        std::uint32_t colour;
    };
    std::map<std::string, Art> pictureArt;
    std::map<std::string, std::string> sheets;
    std::vector<UIA::FontDescription> fontRequests;
    std::vector<PictureRequest> pictureRequests;
    std::vector<std::string> streamRequests;
    std::vector<std::unique_ptr<UIA::Font>> fonts;
    std::vector<std::unique_ptr<UIA::Picture>> pictures;
};

// The resources behind the manager's sheets and panel styles in every test program.
inline RecordingResources& engineResources() {
    static RecordingResources resources;
    return resources;
}

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        installStyleEngine(&engineResources());
        initialize(kLibraryVersion, kBuildWord);
    }
    void TearDown() override { terminate(); }
};

class Node : public WidgetTemplate<Node> {
public:
    explicit Node(std::u16string className) : className(std::move(className)) {}
    const char16_t* getClass() const override { return className.c_str(); }
    std::optional<bool> isHorizontal() const override { return horizontal; }

    std::u16string className;
    std::optional<bool> horizontal;
};

inline boost::shared_ptr<Node> makeNode(const char16_t* className) {
    return boost::make_shared<Node>(className);
}

// Adds a child of the class and name and returns it.
inline Node* addNode(Widget& parent, const char16_t* className, const char16_t* name = u"") {
    return parent.addChild(makeNode(className), name);
}

// Draws as the pane's canvas does and keeps the rectangles text was drawn into.
class TextRecordingCanvas : public BackgroundDrawingCanvas {
public:
    void drawText(const char16_t* text, const GP::Rect& rect, const UIA::Font& font, std::uint32_t colour,
                  int alignment, bool rotated) override {
        texts.push_back({text, rect, colour, alignment});
        BackgroundDrawingCanvas::drawText(text, rect, font, colour, alignment, rotated);
    }
    struct Text {
        std::u16string text;
        GP::Rect rect;
        std::uint32_t colour;
        int alignment;
    };
    std::vector<Text> texts;
};

class TestPane : public Pane {
public:
    UIA::WindowBase* window() const override { return nullptr; }
};

// Compiles a text into a sheet of its own over the given resources.
inline std::unique_ptr<CompiledStyleSheet> compiledSheet(const std::string& text, StyleResources* resources) {
    auto sheet = std::make_unique<CompiledStyleSheet>(resources);
    EXPECT_TRUE(sheet->loadFromString(text)) << text;
    return sheet;
}

}  // namespace HV::GWD::test
