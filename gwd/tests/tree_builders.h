// Small builders for the widget trees of the tests: a parent's children from a list of names, a
// floating widget's place in one call, and a pane showing a root.
#pragma once

#include "gwd_test_support.h"

#include <array>
#include <cstddef>
#include <string>

namespace HV::GWD::test {

// Takes a widget out of its parent's layout and puts it at `position` with `size`.
inline void floatAt(Widget& widget, const GP::Point& position, const WidgetSize& size) {
    widget.setFloating(true);
    widget.setPosition(position);
    widget.setSize(size);
}

// A child of a test tree: its name, which is its id too, and whether it floats, where and how big.
struct Child {
    Child(const char* name) : name(name) {}  // implicit, so a name alone is a child that flows
    Child(const char* name, const GP::Point& position, const WidgetSize& size)
        : name(name), floating(true), position(position), size(size) {}

    std::string name;
    bool floating = false;
    GP::Point position{};
    WidgetSize size{};
};

// Adds the children described to `parent`, in order, and returns them in the same order.
template <std::size_t N>
std::array<boost::shared_ptr<TestWidget>, N> addChildren(TestWidget& parent, const Child (&children)[N],
                                                         EventLog* log = nullptr) {
    std::array<boost::shared_ptr<TestWidget>, N> made;
    for (std::size_t i = 0; i < N; ++i) {
        const Child& c = children[i];
        made[i] = makeWidget(c.name, log);
        if (c.floating) floatAt(*made[i], c.position, c.size);
        parent.addChild(made[i], std::u16string(c.name.begin(), c.name.end()));
    }
    return made;
}

// Sizes the pane, makes `root` its root widget and runs one tick, which lays the tree out.
inline void showInPane(HeadlessHost& host, const boost::shared_ptr<TestWidget>& root, int width, int height) {
    host.create(width, height);
    host.setRootWidget(root, u"root");
    host.tick();
}

}  // namespace HV::GWD::test
