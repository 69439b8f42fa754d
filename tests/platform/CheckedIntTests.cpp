/*
 * Tests the Checked helpers. Add, Sub and Mul return the exact result when it fits the operand
 * type and raise EIntOverflow when it does not. Cast<T> converts between integer types and raises
 * EOutOfRange when the value lies outside T. Truncate<T> drops the fraction of a double toward
 * zero and raises EOutOfRange for results outside T and for NaN and infinities. Each test puts
 * values exactly at a type limit next to values one step past it.
 */
#include "platform/CheckedInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

template <typename T> using Limits = std::numeric_limits<T>;

TEST(CheckedInt, ArithmeticInRangeGivesTheResult) {
    EXPECT_EQ(Checked::Add(2, 3), 5);
    EXPECT_EQ(Checked::Sub(qint64(-5), qint64(7)), -12);
    // 46340 squared is 2147395600, just under the 32-bit maximum 2147483647, so this is the
    // largest square of this form that still fits.
    EXPECT_EQ(Checked::Mul(46340, 46340), 2147395600);
    EXPECT_EQ(Checked::Add(Limits<qint32>::max() - 1, 1), Limits<qint32>::max());
    EXPECT_EQ(Checked::Sub(Limits<qint32>::min() + 1, 1), Limits<qint32>::min());
    EXPECT_EQ(Checked::Sub(5u, 5u), 0u);
}

TEST(CheckedInt, OverflowRaises) {
    EXPECT_THROW(Checked::Add(Limits<qint32>::max(), 1), EIntOverflow);
    EXPECT_THROW(Checked::Add(Limits<qint32>::min(), -1), EIntOverflow);
    EXPECT_THROW(Checked::Sub(Limits<qint32>::min(), 1), EIntOverflow);
    EXPECT_THROW(Checked::Sub(0u, 1u), EIntOverflow);
    // 65536 * 65536 is 2^32, twice the 32-bit range, so the product cannot fit.
    EXPECT_THROW(Checked::Mul(65536, 65536), EIntOverflow);
    // The minimum negated is 2^31, one past the maximum, which is the one signed product of two
    // in-range factors that overflows by a single step.
    EXPECT_THROW(Checked::Mul(Limits<qint32>::min(), -1), EIntOverflow);
    EXPECT_THROW(Checked::Add(Limits<qint64>::max(), qint64(1)), EIntOverflow);
    // 200 + 56 is 256, one past the quint8 maximum 255, so the check applies to the narrow type
    // even though C++ promotes the operands to int.
    EXPECT_THROW(Checked::Add(quint8(200), quint8(56)), EIntOverflow);
}

TEST(CheckedInt, CastChecksTheTargetRange) {
    EXPECT_EQ(Checked::Cast<qint32>(qint64(Limits<qint32>::max())), Limits<qint32>::max());
    EXPECT_EQ(Checked::Cast<quint8>(255), 255);
    EXPECT_EQ(Checked::Cast<qint64>(Limits<quint32>::max()), qint64(Limits<quint32>::max()));
    // 1 << 31 is one past the qint32 maximum.
    EXPECT_THROW(Checked::Cast<qint32>(qint64(1) << 31), EOutOfRange);
    EXPECT_THROW(Checked::Cast<quint8>(256), EOutOfRange);
    // A negative value is out of range for an unsigned target, whatever its width, as the next
    // case shows for quint32.
    EXPECT_THROW(Checked::Cast<quint8>(-1), EOutOfRange);
    EXPECT_THROW(Checked::Cast<quint32>(-1), EOutOfRange);
    // The quint64 maximum is larger than any qint64, so a widening in bytes is still refused when
    // the sign bit would be needed.
    EXPECT_THROW(Checked::Cast<qint64>(Limits<quint64>::max()), EOutOfRange);
}

TEST(CheckedInt, TruncateTowardZeroWithinRange) {
    EXPECT_EQ(Checked::Truncate<qint32>(2.9), 2);
    EXPECT_EQ(Checked::Truncate<qint32>(-2.9), -2);
    // The fraction alone does not push a value out of range: 2147483647.9 truncates to exactly the
    // maximum.
    EXPECT_EQ(Checked::Truncate<qint32>(2147483647.9), Limits<qint32>::max());
    EXPECT_EQ(Checked::Truncate<qint32>(-2147483648.9), Limits<qint32>::min());
    EXPECT_EQ(Checked::Truncate<quint8>(255.9), 255);
    // -0.5 truncates to 0, so it is accepted for an unsigned target, while -1.0 below is not.
    EXPECT_EQ(Checked::Truncate<quint8>(-0.5), 0);
    // -2^63 is exactly representable as a double and is the qint64 minimum.
    EXPECT_EQ(Checked::Truncate<qint64>(-9223372036854775808.0), Limits<qint64>::min());
}

TEST(CheckedInt, TruncateOutsideRangeRaises) {
    EXPECT_THROW(Checked::Truncate<qint32>(2147483648.0), EOutOfRange);
    EXPECT_THROW(Checked::Truncate<qint32>(-2147483649.0), EOutOfRange);
    EXPECT_THROW(Checked::Truncate<quint8>(256.0), EOutOfRange);
    EXPECT_THROW(Checked::Truncate<quint8>(-1.0), EOutOfRange);
    // 9223372036854775808.0 is 2^63, one past the qint64 maximum.
    EXPECT_THROW(Checked::Truncate<qint64>(9223372036854775808.0), EOutOfRange);
    // NaN has no integer value, so it raises like any other out-of-range input.
    EXPECT_THROW(Checked::Truncate<qint32>(std::nan("")), EOutOfRange);
    EXPECT_THROW(Checked::Truncate<qint32>(Limits<double>::infinity()), EOutOfRange);
    EXPECT_THROW(Checked::Truncate<qint32>(-Limits<double>::infinity()), EOutOfRange);
}

} // namespace
