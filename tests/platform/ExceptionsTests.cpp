/*
 * Tests the exception hierarchy. Every class is an EOrvoError, and so also a std::exception, and
 * its Message() and what() carry the same text, with what() giving it as UTF-8. ORVO_ASSERT and
 * ORVO_ASSERT_MSG raise EAssertionFailed carrying the unit name and the source line of the
 * assertion. A parameterised suite throws each class once per case and checks that its message
 * holds the part the user must see.
 */
#include "platform/OrvoExceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

TEST(OrvoExceptions, MessageAndWhatCarryTheSameText) {
    const EOrvoError error(QStringLiteral("Fichier déjà ouvert"));
    EXPECT_EQ(error.Message(), QStringLiteral("Fichier déjà ouvert"));
    // what() gives the message as UTF-8 bytes, so each accented letter appears as a two-byte
    // sequence.
    EXPECT_STREQ(error.what(), "Fichier d\xc3\xa9j\xc3\xa0 ouvert");

    // A copy owns its own text.
    const EOrvoError copy = error;
    // The texts compare equal character by character; the copy's pointer is checked only for being
    // non-null, not for being distinct.
    EXPECT_STREQ(copy.what(), error.what());
    EXPECT_NE(copy.what(), nullptr);
}

// Every class of the hierarchy: caught as EOrvoError and as std::exception,
// with a message of its own that what() gives too.
struct TErrorCase {
    const char* Name;
    std::function<void()> Raise;
    // An empty Mentions makes the contains check below pass on any text, so those cases check only
    // that the message is not empty.
    const char* Mentions; // a part of the message the user must see; "" for none
    // Lets gtest print a case by its name instead of its raw bytes.
    friend void PrintTo(const TErrorCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class EveryError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(EveryError, IsAnOrvoErrorAndAStdExceptionWithAMessage) {
    QString message;
    try {
        GetParam().Raise();
        // Reached only when Raise returns without throwing.
        FAIL() << "no exception";
    } catch (const EOrvoError& error) {
        message = error.Message();
        EXPECT_EQ(QByteArray(error.what()), message.toUtf8());
    }
    // Stays empty when nothing derived from EOrvoError was caught, so this also fails for a class
    // outside the hierarchy.
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().Mentions))) << message.toStdString();
    bool asStd = false;
    // Raised a second time to prove that the same object also binds to std::exception.
    try {
        GetParam().Raise();
    } catch (const std::exception&) {
        asStd = true;
    }
    EXPECT_TRUE(asStd);
}

// The last argument names each instance after its case, so failures show as, for example,
// Classes/EveryError.File.
INSTANTIATE_TEST_SUITE_P(
    Classes, EveryError,
    ::testing::Values(
        TErrorCase{"OutOfRange", [] { throw EOutOfRange(); }, ""},
        TErrorCase{"OutOfRangeIndex", [] { throw EOutOfRange(42); }, "42"},
        TErrorCase{"OutOfRangeOwnText", [] { throw EOutOfRange(QStringLiteral("own text")); }, "own text"},
        TErrorCase{"IntOverflow", [] { throw EIntOverflow(); }, ""},
        TErrorCase{"NumberFormat", [] { throw ENumberFormatError(QStringLiteral("x")); }, "x"},
        TErrorCase{"TruncatedData", [] { throw ETruncatedData(); }, ""},
        TErrorCase{"File", [] { throw EFileError(QStringLiteral("x")); }, "x"},
        TErrorCase{"FileWrite", [] { throw EFileWriteError(QStringLiteral("x")); }, "x"},
        TErrorCase{"Cancelled", [] { throw ECancelled(); }, ""},
        TErrorCase{"Assertion", [] { RaiseAssertion(QStringLiteral("x"), "unit", 1); }, "unit"}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// EFileWriteError derives from EFileError, so a handler for file errors also catches write
// failures.
TEST(OrvoExceptions, AFileWriteErrorIsAFileError) {
    EXPECT_THROW(throw EFileWriteError(QStringLiteral("x")), EFileError);
}

TEST(OrvoExceptions, AssertCarriesUnitAndLineAndEvaluatesOnce) {
    int evaluations = 0;
    int line = 0;
    try {
        // __LINE__ + 1 is the line of the ORVO_ASSERT below, which the exception must report as
        // Line().
        line = __LINE__ + 1;
        // The increment makes evaluations 1, so the condition is false and the macro raises. The
        // counter checked after the catch proves the condition ran exactly once.
        ORVO_ASSERT(++evaluations == 0, "cIO");
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Unit(), QStringLiteral("cIO"));
        EXPECT_EQ(e.Line(), line);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Assertion failure")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("cIO")));
    }
    EXPECT_EQ(evaluations, 1);

    // Here the increment gives 2 and the condition holds, so nothing is raised, and the count
    // again rises by only one.
    EXPECT_NO_THROW(ORVO_ASSERT(++evaluations == 2, "cIO"));
    EXPECT_EQ(evaluations, 2);
}

TEST(OrvoExceptions, AssertMsgUsesItsOwnText) {
    try {
        // The text given replaces the default "Assertion failure" at the start of the message,
        // while the unit is still recorded.
        ORVO_ASSERT_MSG(false, QStringLiteral("Float number is NAN!"), "OrvoTPU");
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Float number is NAN!")));
        EXPECT_EQ(e.Unit(), QStringLiteral("OrvoTPU"));
    }
}

} // namespace
