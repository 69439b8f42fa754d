#include "platform/OrvoExceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

TEST(OrvoExceptions, MessageAndWhatCarryTheSameText) {
    const EOrvoError error(QStringLiteral("Fichier déjà ouvert"));
    EXPECT_EQ(error.Message(), QStringLiteral("Fichier déjà ouvert"));
    EXPECT_STREQ(error.what(), "Fichier d\xc3\xa9j\xc3\xa0 ouvert");

    // A copy owns its own text.
    const EOrvoError copy = error;
    EXPECT_STREQ(copy.what(), error.what());
    EXPECT_NE(copy.what(), nullptr);
}

TEST(OrvoExceptions, EveryErrorIsAnOrvoErrorAndAStdException) {
    const auto caughtAsBoth = [](auto thrower) {
        bool asOrvo = false;
        bool asStd = false;
        try {
            thrower();
        } catch (const EOrvoError&) {
            asOrvo = true;
        }
        try {
            thrower();
        } catch (const std::exception&) {
            asStd = true;
        }
        return asOrvo && asStd;
    };
    EXPECT_TRUE(caughtAsBoth([] { throw ERangeError(); }));
    EXPECT_TRUE(caughtAsBoth([] { throw EIntOverflow(); }));
    EXPECT_TRUE(caughtAsBoth([] { throw EListError(3); }));
    EXPECT_TRUE(caughtAsBoth([] { throw EConvertError(QStringLiteral("x")); }));
    EXPECT_TRUE(caughtAsBoth([] { throw EReadError(); }));
    EXPECT_TRUE(caughtAsBoth([] { throw EInOutError(QStringLiteral("x")); }));
    EXPECT_TRUE(caughtAsBoth([] { RaiseAssertion(QStringLiteral("x"), "unit", 1); }));
}

TEST(OrvoExceptions, DefaultMessages) {
    EXPECT_EQ(ERangeError().Message(), QStringLiteral("Range check error"));
    EXPECT_EQ(EIntOverflow().Message(), QStringLiteral("Integer overflow"));
    EXPECT_EQ(EReadError().Message(), QStringLiteral("Stream read error"));
    EXPECT_TRUE(EListError(42).Message().contains(QStringLiteral("42")));
    EXPECT_EQ(EListError(QStringLiteral("own text")).Message(), QStringLiteral("own text"));
}

TEST(OrvoExceptions, AssertCarriesUnitAndLineAndEvaluatesOnce) {
    int evaluations = 0;
    int line = 0;
    try {
        line = __LINE__ + 1;
        ORVO_ASSERT(++evaluations == 0, "cIO");
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Unit(), QStringLiteral("cIO"));
        EXPECT_EQ(e.Line(), line);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Assertion failure")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("cIO")));
    }
    EXPECT_EQ(evaluations, 1);

    EXPECT_NO_THROW(ORVO_ASSERT(++evaluations == 2, "cIO"));
    EXPECT_EQ(evaluations, 2);
}

TEST(OrvoExceptions, AssertMsgUsesItsOwnText) {
    try {
        ORVO_ASSERT_MSG(false, QStringLiteral("Float number is NAN!"), "OrvoTPU");
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Float number is NAN!")));
        EXPECT_EQ(e.Unit(), QStringLiteral("OrvoTPU"));
    }
}

} // namespace
