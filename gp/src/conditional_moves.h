// Branch-free choices for the region's large-union walk. Its comparisons are close to coin flips
// on large inputs, and GCC turns plain conditionals back into branches there, so x86-64 gets
// conditional moves written out; every other processor, and the tests that check the two agree,
// use the plain versions in `portable`.
#pragma once

#include <cstdint>

namespace HV::GP::DETAIL {

namespace portable {

// r and x0 take A's pointer and x when ax < bx, else B's.
template <typename P>
inline void selectLess(std::int32_t ax, std::int32_t bx, P a, P b, P& r, std::int32_t& x0) {
    r = ax < bx ? a : b;
    x0 = ax < bx ? ax : bx;
}

// The side that was chosen (A when ax < bx) moves on to next and nextX.
template <typename P>
inline void advanceLess(std::int32_t& ax, std::int32_t& bx, P& a, P& b, P next, std::int32_t nextX) {
    if (ax < bx) {
        a = next;
        ax = nextX;
    } else {
        b = next;
        bx = nextX;
    }
}

// When x0 > end, w becomes after; answers whether it did.
template <typename P>
inline bool replaceIfGreater(std::int32_t x0, std::int32_t end, P& w, P after) {
    const bool greater = x0 > end;
    if (greater) w = after;
    return greater;
}

}  // namespace portable

#if defined(__x86_64__)

template <typename P>
[[gnu::always_inline]] inline void selectLess(std::int32_t ax, std::int32_t bx, P a, P b, P& r,
                                              std::int32_t& x0) {
    asm("mov %[b], %[r]\n\t"
        "mov %[bx], %[x0]\n\t"
        "cmp %[bx], %[ax]\n\t"
        "cmovl %[a], %[r]\n\t"
        "cmovl %[ax], %[x0]"
        : [r] "=&r"(r), [x0] "=&r"(x0)
        : [a] "r"(a), [b] "r"(b), [ax] "r"(ax), [bx] "r"(bx)
        : "cc");
}

template <typename P>
[[gnu::always_inline]] inline void advanceLess(std::int32_t& ax, std::int32_t& bx, P& a, P& b, P next,
                                               std::int32_t nextX) {
    asm("cmp %[bx], %[ax]\n\t"
        "cmovl %[next], %[a]\n\t"
        "cmovge %[next], %[b]\n\t"
        "cmovl %[nextX], %[ax]\n\t"
        "cmovge %[nextX], %[bx]"
        : [a] "+r"(a), [b] "+r"(b), [ax] "+r"(ax), [bx] "+r"(bx)
        : [next] "r"(next), [nextX] "r"(nextX)
        : "cc");
}

template <typename P>
[[gnu::always_inline]] inline bool replaceIfGreater(std::int32_t x0, std::int32_t end, P& w, P after) {
    bool greater;
    asm("cmp %[end], %[x0]\n\t"
        "cmovg %[after], %[w]"
        : "=@ccg"(greater), [w] "+r"(w)
        : [x0] "r"(x0), [end] "r"(end), [after] "r"(after));
    return greater;
}

#else

using portable::advanceLess;
using portable::replaceIfGreater;
using portable::selectLess;

#endif

}  // namespace HV::GP::DETAIL
