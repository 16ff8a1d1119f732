// Arithmetic that says when its result does not fit, for sizes and positions read from untrusted
// data. The one place in the library that uses the compiler's overflow built-ins.
#pragma once

namespace HV::GP::DETAIL {

// *result = a + b; true when the sum does not fit in *result (which then holds it wrapped).
template <class A, class B, class R>
bool addOverflows(A a, B b, R* result) {
    return __builtin_add_overflow(a, b, result);
}

// *result = a - b; true when the difference does not fit.
template <class A, class B, class R>
bool subtractOverflows(A a, B b, R* result) {
    return __builtin_sub_overflow(a, b, result);
}

// *result = a * b; true when the product does not fit.
template <class A, class B, class R>
bool multiplyOverflows(A a, B b, R* result) {
    return __builtin_mul_overflow(a, b, result);
}

}  // namespace HV::GP::DETAIL
