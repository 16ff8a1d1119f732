// Shared pieces of the widget-library tests: a recording style sheet in place of the engine's, a
// test widget that logs what reaches it, a headless pane host whose ticks the test steps, a
// recording canvas, and pixman's region32 as the reference for dirty regions.
#pragma once

#include <gwd/canvas.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>
#include <gwd/pane.h>
#include <gwd/style_sheet_manager.h>
#include <gwd/widget_template.h>
#include <gwd/widget_window_core.h>

#include <gp/region.h>
#include <uia/app_module.h>

#include <gtest/gtest.h>
#include <pixman.h>
#include <boost/make_shared.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "region_checks.h"

namespace HV::GWD::test {

// A style sheet that answers from a table set by the test and records what it is told. Property
// names come interned, as the real sheets key their rules and caches by the pointers: any other
// pointer is a test failure.
class FakeStyleSheet : public StyleSheet {
public:
    // Every fake registers itself in made() on construction and removes itself on destruction, so
    // the list holds exactly the live fakes.
    FakeStyleSheet() { made().push_back(this); }
    ~FakeStyleSheet() override { std::erase(made(), this); }

    bool load(const std::string& name) override {
        loads.push_back(name);
        return true;
    }
    bool loadText(std::string_view text) override {
        texts.emplace_back(text);
        return true;
    }
    // The widget's own table is searched first, then the shared values. The returned pointer
    // refers into the map and stays valid only until that map is changed.
    const tPropertyValue* findRule(const Widget& widget, const std::string* property) override {
        expectInterned(property);
        auto forWidget = perWidget.find(&widget);
        if (forWidget != perWidget.end()) {
            auto value = forWidget->second.find(*property);
            if (value != forWidget->second.end()) return &value->second;
        }
        auto value = values.find(*property);
        return value == values.end() ? nullptr : &value->second;
    }
    // Adds no rules; it only checks that the property name is interned.
    void collectMatchingRules(const Widget&, const std::string* property,
                              std::vector<const StyleRule*>&) override {
        expectInterned(property);
    }
    void dropWidget(const Widget* widget) override { dropped.push_back(widget); }

    // A function-local static, so the list exists as soon as the first fake is made.
    static std::vector<FakeStyleSheet*>& made() {
        static std::vector<FakeStyleSheet*> sheets;
        return sheets;
    }
    static std::unique_ptr<StyleSheet> make() { return std::make_unique<FakeStyleSheet>(); }
    // The manager's active sheet, a fake while the test environment runs.
    static FakeStyleSheet& active() {
        // The cast holds only while the manager's factory makes fakes, as LibraryEnvironment
        // arranges.
        return static_cast<FakeStyleSheet&>(ManagerContainer::getStyleSheetManager()->activeSheet());
    }

    // Shared values apply to every widget. perWidget, keyed by widget address, overrides them per
    // property.
    std::map<std::string, tPropertyValue> values;
    std::map<const Widget*, std::map<std::string, tPropertyValue>> perWidget;
    std::vector<std::string> loads;
    std::vector<std::string> texts;
    std::vector<const Widget*> dropped;

private:
    // The check passes only when the caller's pointer is the one internName returns for the same
    // text.
    static void expectInterned(const std::string* property) {
        EXPECT_EQ(property, internName(*property))
            << "the style property \"" << *property << "\" is asked for by a name that is not interned";
    }
};

// Wraps a value with its unit tag for use in the fake sheet's tables.
inline StyleSheet::tPropertyValue pixels(float value) {
    return {value, Property::kPixels};
}
inline StyleSheet::tPropertyValue boolean(bool value) {
    return {value, Property::kBool};
}
inline StyleSheet::tPropertyValue word(const char* text) {
    return {std::string(text), Property::kString};
}

// The library runs for the whole test program with the fake sheets.
class LibraryEnvironment : public ::testing::Environment {
public:
    // The factory is installed before initialize, so any sheet the library makes from then on is a
    // fake.
    void SetUp() override {
        StyleSheetManager::setSheetFactory(&FakeStyleSheet::make);
        initialize(kLibraryVersion, kBuildWord);
    }
    void TearDown() override { terminate(); }
};

// Every event that reached a widget, as text lines in one log shared by a test's widgets.
using EventLog = std::vector<std::string>;

// Records each mouse code, wheel notch, key and timer tick it receives. With a log, it also
// appends lines prefixed by its name.
class TestWidget : public WidgetTemplate<TestWidget> {
public:
    explicit TestWidget(std::string name = "w", EventLog* log = nullptr) : name(std::move(name)), log(log) {}
    const char16_t* getClass() const override { return u"TestWidget"; }

    // Records the event before calling the hook, so a hook sees its own event already in the
    // lists.
    void onMouse(std::uint32_t code, const UIA::MouseEventData& data) override {
        mouse.push_back(code);
        lastMouse = data;
        if (log) log->push_back(name + ":" + std::to_string(code));
        if (onMouseHook) onMouseHook(code);
    }
    // Records the notches and then falls back on the usual handling.
    void onWheel(const WheelData& data, int unit) override {
        wheelNotches.push_back(data.notches);
        WidgetTemplate::onWheel(data, unit);
    }
    // Reports the key as handled only when handlesKeys is set, which is false by default.
    bool onKey(std::uint32_t code, const UIA::KeyEventData& data) override {
        keys.push_back(code);
        lastKey = data;
        return handlesKeys;
    }
    UIA::KeyEventData lastKey;
    void onTimer() override {
        ++timerFired;
        if (onTimerHook) onTimerHook();
    }
    // With relayoutForever, each layout invalidates again and so asks for another. Children are
    // arranged only when an orientation is set.
    void layoutChildren() override {
        ++layouts;
        if (relayoutForever) invalidate();
        if (arrangeOrientation) arrangeChildren(arrangeOrientation, arrangeSpacing);
    }
    void onAttach(bool attached) override {
        if (log) log->push_back(name + (attached ? ":attach" : ":detach"));
    }
    // Logs the paint phase before the usual painting.
    void paint(PaintContext& context) override {
        if (log) log->push_back(name + ":paint" + std::to_string(context.phase));
        WidgetTemplate::paint(context);
    }
    // Exposes the protected flag setter to the tests.
    void setFlagsForTest(std::uint32_t mask, bool on) { setFlag(mask, on); }

    std::string name;
    EventLog* log;
    std::vector<std::uint32_t> mouse;
    UIA::MouseEventData lastMouse{};
    std::vector<int> wheelNotches;
    std::vector<std::uint32_t> keys;
    bool handlesKeys = false;
    int timerFired = 0;
    int layouts = 0;
    bool relayoutForever = false;
    int arrangeOrientation = 0;
    int arrangeSpacing = 0;
    std::function<void(std::uint32_t)> onMouseHook;
    std::function<void()> onTimerHook;
};

inline boost::shared_ptr<TestWidget> makeWidget(const std::string& name = "w", EventLog* log = nullptr) {
    return boost::make_shared<TestWidget>(name, log);
}

// The program's module, through which the UI layer's font library reads the linked fonts.
class ProgramModule : public UIA::AppModule {
public:
    // Returns false and does nothing on shutdown.
    bool createApplication() override { return false; }
    void shutdown(bool) override {}
};

// A pane hosted by no window: the test steps its ticks and sees what would be invalidated.
class HeadlessHost : public Pane, public WindowSurface {
public:
    // The host passes itself to the core as both the pane and the surface. Both bases are built
    // before the core member.
    HeadlessHost() : core(*this, *this) {}
    UIA::WindowBase* window() const override { return nullptr; }

    // Counts the calls and unions each region into invalidated, which keeps growing until a test
    // resets it.
    void invalidateArea(const GP::Region& region) override {
        ++invalidations;
        invalidated.combine(invalidated, region);
    }
    bool surfaceVisible() const override { return visible; }
    bool surfaceLayered() const override { return layered; }
    // Always reports an opaque surface; visibility and layering come from the fields.
    bool surfaceTransparent() const override { return false; }
    void presentPicture(const UIA::Picture&) override { ++presented; }

    // Creating the pane is just resizing the core to the given size.
    void create(int width, int height) { core.resized(width, height); }
    void tick() { core.tick(); }

    WidgetWindowCore core;
    int invalidations = 0;
    GP::Region invalidated;
    bool visible = true;
    bool layered = false;
    int presented = 0;
};

// One widget of type T, 40 x 20 and floating at (10, 10), in a 100 x 100 headless pane, with the
// mouse and key events a test sends it through the pane.
template <class T>
class WidgetInPane : public ::testing::Test {
protected:
    // The widget is configured before it is added to the root, and the root is attached last.
    void SetUp() override {
        host.create(100, 100);
        widget->setFloating(true);
        widget->setPosition({10, 10});
        widget->setSize({40, 20});
        root->addChild(widget, u"widget");
        host.setRootWidget(root, u"root");
    }
    void TearDown() override { host.setRootWidget(nullptr, u""); }

    // Sends the event through the pane at pane coordinates, so hit testing decides which widget
    // gets it.
    void mouse(std::uint32_t code, int x, int y, int button = 0, int action = 0, int modifiers = 0) {
        UIA::MouseEventData data;
        data.x = x;
        data.y = y;
        data.button = button;
        data.action = action;
        data.modifiers = modifiers;
        host.dispatchEvent(code, &data);
    }
    // Button 1 left, 2 right, 4 middle; action 1 press, 2 release, 3 double click.
    void button(int x, int y, int which, int action, int modifiers = 0) {
        mouse(UIA::Event::kMouseButton, x, y, which, action, modifiers);
    }
    // Returns the dispatch result, true when something in the tree consumed the key.
    bool keyDown(int keyWord, bool firstPress = true) {
        UIA::KeyEventData data;
        data.key = keyWord;
        data.firstPress = firstPress;
        return host.dispatchEvent(UIA::Event::kKeyDown, &data);
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) host.tick();
    }

    HeadlessHost host;
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<T> widget = boost::make_shared<T>();
};

// One line per drawing call, with the origin it was made under.
class RecordingCanvas : public Canvas {
public:
    // Clip calls are recorded without the origin, while drawing calls go through record with it.
    // Origin changes are only tracked, never logged.
    void resetClip() override { calls.push_back("resetClip"); }
    void setClipRect(const GP::Rect&) override { calls.push_back("setClipRect"); }
    void resetOrigin() override { origin = {}; }
    void setOrigin(const GP::Point& point) override { origin = point; }
    GP::Point getOrigin() const override { return origin; }
    void resize(const CanvasSize&) override {}
    void blit(UIA::DeviceContext&, bool) override { calls.push_back("blit"); }
    void setPixel(const GP::Point&, std::uint32_t) override { record("setPixel"); }
    // Reads always give 0 and no pixel storage exists, so only the call list can be checked.
    std::uint32_t getPixel(const GP::Point&) const override { return 0; }
    void drawLine(const GP::Point&, const GP::Point&, std::uint32_t) override { record("drawLine"); }
    void drawVerticalLine(const GP::Point&, int, std::uint32_t) override { record("drawVerticalLine"); }
    void drawHorizontalLine(const GP::Point&, int, std::uint32_t) override { record("drawHorizontalLine"); }
    void drawLineAntialiased(float, float, float, float, std::uint32_t) override {
        record("drawLineAntialiased");
    }
    void drawRect(const GP::Rect&, std::uint32_t) override { record("drawRect"); }
    void fillRect(const GP::Rect&, std::uint32_t colour) override {
        record("fillRect " + std::to_string(colour));
    }
    void drawPicture(const GP::Point&, const UIA::Picture&, unsigned, const GP::Rect*) override {
        record("drawPicture");
    }
    void drawPictureScaled(const GP::Rect&, const UIA::Picture&, unsigned, const GP::Rect*) override {
        record("drawPictureScaled");
    }
    void drawDyedPicture(const GP::Rect&, std::uint32_t, const UIA::Picture&, unsigned,
                         const GP::Rect*) override {
        record("drawDyedPicture");
    }
    void drawText(const char16_t*, const GP::Rect&, const UIA::Font&, std::uint32_t, int, bool) override {
        record("drawText");
    }
    std::uint32_t* getPixels() override { return nullptr; }
    UIA::Picture* getPicture() override { return nullptr; }
    const UIA::Picture* getPicture() const override { return nullptr; }

    void record(const std::string& what) {
        calls.push_back(what + " @" + std::to_string(origin.x) + "," + std::to_string(origin.y));
    }

    GP::Point origin{};
    std::vector<std::string> calls;
};

// pixman's region of a set of rectangles.
class PixmanRegion {
public:
    // Owns one pixman region. Copying is deleted because both copies would finish the same region.
    PixmanRegion() { pixman_region32_init(&region_); }
    ~PixmanRegion() { pixman_region32_fini(&region_); }
    PixmanRegion(const PixmanRegion&) = delete;
    PixmanRegion& operator=(const PixmanRegion&) = delete;

    // Empty rectangles are skipped before their width and height are cast to unsigned.
    PixmanRegion& add(const GP::Rect& rect) {
        if (!rect.isEmpty())
            pixman_region32_union_rect(&region_, &region_, rect.x0, rect.y0, unsigned(rect.x1 - rect.x0),
                                       unsigned(rect.y1 - rect.y0));
        return *this;
    }
    PixmanRegion& add(const GP::Region& region) {
        for (const GP::Rect& rect : GP::test::rectsOf(region)) add(rect);
        return *this;
    }
    // Intersects with a temporary box that is released straight after.
    PixmanRegion& clipTo(const GP::Rect& rect) {
        pixman_region32_t box;
        pixman_region32_init_rect(&box, rect.x0, rect.y0, unsigned(rect.x1 - rect.x0),
                                  unsigned(rect.y1 - rect.y0));
        pixman_region32_intersect(&region_, &region_, &box);
        pixman_region32_fini(&box);
        return *this;
    }
    const pixman_region32_t& get() const { return region_; }

private:
    pixman_region32_t region_;
};

// The same pixels in both, whatever the banding.
inline ::testing::AssertionResult samePixels(const GP::Region& ours, const PixmanRegion& expected) {
    // Converts our region to pixman's form and lets pixman compare. The const_casts are needed
    // only because pixman_region32_equal takes non-const pointers.
    PixmanRegion converted;
    converted.add(ours);
    if (pixman_region32_equal(const_cast<pixman_region32_t*>(&converted.get()),
                              const_cast<pixman_region32_t*>(&expected.get())))
        return ::testing::AssertionSuccess();
    // Lists rectangles as half-open "[x0,y0-x1,y1)" for the failure message.
    auto describe = [](const std::vector<GP::Rect>& rects) {
        std::string text;
        for (const GP::Rect& r : rects)
            text += "[" + std::to_string(r.x0) + "," + std::to_string(r.y0) + "-" + std::to_string(r.x1) +
                    "," + std::to_string(r.y1) + ") ";
        return text;
    };
    return ::testing::AssertionFailure() << "ours: " << describe(GP::test::rectsOf(ours))
                                         << " expected: " << describe(GP::test::rectsOf(expected.get()));
}

}  // namespace HV::GWD::test
