// One widget-window tick of a panel-sized tree: an idle tick, a tick after one widget asked for a
// repaint, and a tick after a widget moved; beside them the hit test of a pointer move.
#include <gwd/init.h>
#include "headless_pane.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <vector>

namespace {

using namespace HV::GWD;

class Plain : public Widget {
public:
    const char16_t* getClass() const override { return u"Plain"; }
};

using Host = hvbench::HeadlessPane;

// 10 rows of 20 cells, 640 x 400: the size of the control panel's window.
struct Tree {
    Tree() {
        host.core.resized(640, 400);
        root = boost::make_shared<Plain>();
        for (int row = 0; row < 10; ++row) {
            auto line = boost::make_shared<Plain>();
            line->setFloating(true);
            line->setPosition({0, row * 40});
            line->setSize({640, 40});
            root->addChild(line, u"row");
            for (int column = 0; column < 20; ++column) {
                auto cell = boost::make_shared<Plain>();
                cell->setFloating(true);
                cell->setPosition({column * 32, 4});
                cell->setSize({30, 32});
                line->addChild(cell, u"cell");
                cells.push_back(cell.get());
            }
        }
        host.setRootWidget(root, u"root");
        host.core.tick();
        host.core.tick();
    }
    ~Tree() { host.setRootWidget(nullptr, u""); }
    Host host;
    Widget::Ptr root;
    std::vector<Widget*> cells;
};

void BM_IdleTick(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) tree.host.core.tick();
}
BENCHMARK(BM_IdleTick);

void BM_TickAfterOneRepaint(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) {
        tree.cells[57]->requestUpdate(0);
        tree.host.core.tick();
    }
}
BENCHMARK(BM_TickAfterOneRepaint);

void BM_TickAfterAMove(benchmark::State& state) {
    Tree tree;
    int x = 0;
    for (auto _ : state) {
        tree.cells[57]->setPosition({(x++ % 2) * 3, 4});
        tree.host.core.tick();
    }
}
BENCHMARK(BM_TickAfterAMove);

void BM_PointerMoveHitTest(benchmark::State& state) {
    Tree tree;
    HV::UIA::MouseEventData move;
    int i = 0;
    for (auto _ : state) {
        move.x = (i * 37) % 640;
        move.y = (i * 13) % 400;
        ++i;
        tree.host.dispatchEvent(HV::UIA::Event::kMouseMove, &move);
    }
}
BENCHMARK(BM_PointerMoveHitTest);

}  // namespace

int main(int argc, char** argv) {
    initialize(kLibraryVersion, kBuildWord);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    terminate();
    return 0;
}
