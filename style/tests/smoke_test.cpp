/*
 * Prints the ok flag, errors and styles that parseText gives for a few texts, from a plain block
 * to missing semicolons, a nested block and a define, and asserts nothing.
 */
#include "style_test_support.h"
#include <gtest/gtest.h>
#include <iostream>
namespace HV::GWD::Test {
TEST(Smoke, Prints) {
    for (const char* t : {"A { a: 1 }", "A { a: 1 b: 2; }", "Button:1\n{ a: b; }", "A { B { c: d; } }", "@define $c rgb(1,2,3);\nA.x#y, B::C D { c: $c; w: 12 px; s: center; u: url('a.png'); h: #abc; r: 1.5e3; n: nan(x); z: $q }"}) {
        auto r = parseText(t);
        std::cout << "== " << t << " ok=" << r.ok << "\n";
        for (auto& e : r.errors) std::cout << "  E " << e << "\n";
        for (auto& s : r.styles) std::cout << "  S " << s << "\n";
    }
}
}
