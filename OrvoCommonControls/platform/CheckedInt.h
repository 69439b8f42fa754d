#pragma once

#include "platform/OrvoExceptions.h"

#include <cmath>
#include <concepts>
#include <limits>
#include <utility>

// Integer arithmetic that raises instead of wrapping around.
namespace Checked {

template <std::integral T> T Add(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

template <std::integral T> T Sub(T a, T b) {
    T result;
    if (__builtin_sub_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

template <std::integral T> T Mul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

// Narrows or widens an integer; a value the target cannot hold is a range error.
template <std::integral To, std::integral From> To Cast(From value) {
    if (!std::in_range<To>(value))
        throw EOutOfRange();
    return static_cast<To>(value);
}

// Truncates a float toward zero into an integer type; NaN and values outside are range errors.
template <std::integral To> To Truncate(double value) {
    const double truncated = std::trunc(value);
    if (!(truncated >= static_cast<double>(std::numeric_limits<To>::min()) &&
          truncated < static_cast<double>(std::numeric_limits<To>::max()) + 1.0))
        throw EOutOfRange();
    return static_cast<To>(truncated);
}

} // namespace Checked
