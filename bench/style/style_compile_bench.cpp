// Compiling a sheet of the default sheet's size and shape and applying it to every widget of a
// control-panel-like tree once (panel style and base properties), beside parsing the same text.
#include <style/compiled_style_sheet.h>
#include <style/style_parser2.h>

#include <gwd/error_handlers.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>
#include <gwd/pane.h>
#include <gwd/widget_template.h>

#include <boost/make_shared.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace HV::GWD;

// Each row adds four widgets to the tree (an unnamed row bar, a label, a menu and a button), so
// the tree holds 1 root + 3 tabs + 40 × 4 = 164 widgets, the figure the styling benchmarks report
// as "widgets".
constexpr int kRows = 40;  // rows of label, dropdown and button over three tabs

// Fonts and pictures are not decoded here: the engine's own work is measured.
class NoResources : public StyleResources {
public:
    // Builds a fixed description (resource 1, 12 px) without touching any file; the three lookups
    // below answer null for every request, so fonts and images the sheet names are never loaded.
    HV::UIA::FontDescription defaultFontDescription() override {
        HV::UIA::FontDescription description;
        description.resourceId = 1;
        description.pixelSize = 12;
        return description;
    }
    const HV::UIA::Font* getFont(const HV::UIA::FontDescription&) override { return nullptr; }
    const HV::UIA::Picture* getPicture(const std::string&, const HV::UIA::PictureProperties&) override {
        return nullptr;
    }
    std::shared_ptr<HV::GP::Stream> getResourceStream(const std::string&, int) override { return nullptr; }
};

// Common rules, then four blocks per row, the way a skin styles each control: about 24 KB.
std::string representativeSheet() {
    std::string text =
        "@define $ink rgb(16, 35, 49);\n@define $hover rgb(70, 100, 122);\n"
        "* { foreground-color: $ink; background-color: no; horizontal-alignment: center; vertical-alignment: "
        "top; }\n"
        "Bar.ControlPanel { background-color: rgb(242, 242, 242); margin-left: 4; margin-right: 4; spacing: "
        "2; }\n"
        "Bar.ControlPanel Label { font-family: raldo; font-style: bold; font-size: 11; }\n"
        "Button:over { foreground-color: $hover; }\nButton:!enabled { foreground-color: rgba(10, 20, 26, "
        "76); }\n"
        "Vector<Button>::Button[isSeparator=true] { height: 3; image: url('separator.png'); fixed: 1; }\n";
    for (int row = 0; row < kRows; ++row) {
        const std::string n = std::to_string(row);
        // The tab is chosen as row % 3, the same way Tree spreads rows over its tabs, so each rule
        // matches exactly one label: row 4 gives "Bar#tab1 Label#label4".
        text +=
            "Bar#tab" + std::to_string(row % 3) + " Label#label" + n +
            " {\n  horizontal-alignment: left;\n  margin-left: 6px;\n  width: 120px;\n  font-size: 10;\n}\n";
        text += "ButtonMenu#menu" + n +
                " {\n  image: url('dropdown.png');\n  animations: 3;\n  fixed-left: 4;\n  fixed-right: 18;\n"
                "  foreground-relative-left: 2;\n  width: 140px;\n}\n";
        // The :over and :down states pick frames 1 and 2 of the three animations the block above
        // gives the menu.
        text += "ButtonMenu#menu" + n + ":over { animation-index: 1; }\nButtonMenu#menu" + n +
                ":down { animation-index: 2; relative-top: 1; }\n";
        text += "Button.ControlPanelButton#button" + n +
                " {\n  image: url('button.png');\n  dye-mask: url('button_mask.png');\n  dye-color: rgb(99, "
                "132, 153);\n"
                "  animations: 4;\n  fixed: 5;\n  min-width: 80;\n  height: 24px;\n}\n";
    }
    return text;
}

// The class name is stored as a bare pointer, so it must outlive the node; the string literals
// passed in here do.
class Node : public WidgetTemplate<Node> {
public:
    explicit Node(const char16_t* className) : className_(className) {}
    const char16_t* getClass() const override { return className_; }

private:
    const char16_t* className_;
};

// Reports no window, so the pane works without any real window behind it.
class BenchPane : public Pane {
public:
    HV::UIA::WindowBase* window() const override { return nullptr; }
};

struct Tree {
    Tree() {
        root = boost::make_shared<Node>(u"Bar");
        root->setStyleClass("ControlPanel");
        pane.setRootWidget(root, u"RootPanel");
        widgets.push_back(root.get());
        std::vector<Node*> tabs;
        for (int tab = 0; tab < 3; ++tab) {
            Node* bar =
                root->addChild(boost::make_shared<Node>(u"Bar"), u"tab" + std::u16string(1, u'0' + tab));
            bar->setStyleClass("ControlPanel");
            tabs.push_back(bar);
            widgets.push_back(bar);
        }
        for (int row = 0; row < kRows; ++row) {
            Node* rowBar = tabs[row % 3]->addChild(boost::make_shared<Node>(u"Bar"), u"");
            const std::string n = std::to_string(row);
            // Widens the decimal digits one by one, "12" becoming u"12"; this works because digits
            // are ASCII.
            const std::u16string wide(n.begin(), n.end());
            widgets.push_back(rowBar);
            widgets.push_back(rowBar->addChild(boost::make_shared<Node>(u"Label"), u"label" + wide));
            widgets.push_back(rowBar->addChild(boost::make_shared<Node>(u"ButtonMenu"), u"menu" + wide));
            Node* button = rowBar->addChild(boost::make_shared<Node>(u"Button"), u"button" + wide);
            button->setStyleClass("ControlPanelButton");
            widgets.push_back(button);
        }
        pane.fullUpdate();
    }
    // Detaches the root from the pane while both members are still alive; the members are then
    // destroyed in reverse order, root before pane.
    ~Tree() { pane.setRootWidget(nullptr, u""); }

    BenchPane pane;
    boost::shared_ptr<Node> root;
    std::vector<Widget*> widgets;
};

// One instance for the whole program, shared by the installed engine and every CompiledStyleSheet,
// so the pointer handed to installStyleEngine stays valid until exit.
NoResources& resources() {
    static NoResources instance;
    return instance;
}

// The isInitialized guard lets both styling benchmarks, and repeated runs of them, call this,
// while the library starts only once; the engine is installed before initialize is called.
void startLibrary() {
    if (isInitialized()) return;
    installStyleEngine(&resources());
    initialize(kLibraryVersion, kBuildWord);
}

void parseRepresentativeSheet(benchmark::State& state) {
    const std::string text = representativeSheet();
    for (auto _ : state) {
        // A new parser on each iteration, so every timed pass includes the parser's set-up as well
        // as the parse.
        StyleParser2 parser(nullptr);
        benchmark::DoNotOptimize(parser.processString(text));
    }
    // A fixed size of the sheet, not scaled by the number of iterations.
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(parseRepresentativeSheet)->Unit(benchmark::kMicrosecond);

void compileRepresentativeSheet(benchmark::State& state) {
    const std::string text = representativeSheet();
    CompiledStyleSheet sheet(&resources());
    int reports = 0;
    // A counting handler is active only for this one untimed load and is removed before the timed
    // loop, so a faulty sheet skips the benchmark while the timed loads report nothing.
    errorHandlers.push_back([&reports](std::u16string) { ++reports; });
    sheet.loadFromString(text);
    errorHandlers.pop_back();
    if (reports != 0) state.SkipWithError("the sheet has errors");
    for (auto _ : state) benchmark::DoNotOptimize(sheet.loadFromString(text));
}
BENCHMARK(compileRepresentativeSheet)->Unit(benchmark::kMicrosecond);

// A new sheet: every widget's first style application fills the per-widget cache.
void compileAndStyleEveryWidgetOnce(benchmark::State& state) {
    startLibrary();
    const std::string text = representativeSheet();
    StyleSheet& active = ManagerContainer::getStyleSheetManager()->activeSheet();
    Tree tree;
    for (auto _ : state) {
        active.loadText(text);
        for (Widget* widget : tree.widgets) widget->applyStyle();
    }
    // 164 for 40 rows, so the time per pass divided by this gives the cost per widget.
    state.counters["widgets"] = static_cast<double>(tree.widgets.size());
}
BENCHMARK(compileAndStyleEveryWidgetOnce)->Unit(benchmark::kMicrosecond);

// A later style pass over the same tree: the structural matches come from the cache.
void styleEveryWidgetWarm(benchmark::State& state) {
    startLibrary();
    StyleSheet& active = ManagerContainer::getStyleSheetManager()->activeSheet();
    active.loadText(representativeSheet());
    Tree tree;
    // This untimed pass fills the per-widget cache, leaving only warm applications inside the
    // timed loop.
    for (Widget* widget : tree.widgets) widget->applyStyle();
    for (auto _ : state)
        for (Widget* widget : tree.widgets) widget->applyStyle();
    state.counters["widgets"] = static_cast<double>(tree.widgets.size());
}
BENCHMARK(styleEveryWidgetWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

// Only the two styling benchmarks call startLibrary, so parsing and compiling run on a library
// that is not yet initialized, unless a styling benchmark has already run.
BENCHMARK_MAIN();
