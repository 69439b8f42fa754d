/*
 * Tests the GUI helpers. CursorBusy sets the wait cursor as the application's override cursor, and
 * one CursorNotBusy clears it however many CursorBusy calls came before. SetClipboardText hands
 * the text to the installed clipboard writer and retries when the writer raises EOrvoError, up to
 * five attempts, then raises "Cannot set clipboard". Other exceptions pass through after the first
 * attempt. ScopedClipboardWriter swaps a writer in for one test and reinstalls the previous writer
 * when it goes out of scope.
 */
#include "platform/OrvoExceptions.h"
#include "platformgui/cIOGui.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(BusyCursor, OneNotBusyEndsEveryBusy) {
    CursorBusy();
    // A second call does not stack a second cursor that would need its own CursorNotBusy.
    CursorBusy();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    CursorNotBusy();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Calling it with no override cursor set does nothing.
    CursorNotBusy(); // nothing left to end
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Installs a clipboard writer for one test.
class ScopedClipboardWriter {
  public:
    explicit ScopedClipboardWriter(TClipboardWriter writer)
        : FPrevious(SetClipboardWriter(std::move(writer))) {}
    ~ScopedClipboardWriter() { SetClipboardWriter(std::move(FPrevious)); }

  private:
    TClipboardWriter FPrevious;
};

TEST(Clipboard, GivesUpAfterFiveAttempts) {
    int attempts = 0;
    ScopedClipboardWriter busy([&](const QString&) {
        ++attempts;
        // Every attempt raises, so all five fail.
        throw EOrvoError(QStringLiteral("clipboard held by another program"));
    });
    try {
        SetClipboardText(QStringLiteral("text"));
        FAIL() << "no exception";
    } catch (const EOrvoError& e) {
        // The writer's own message is not passed on; the caller sees this fixed text.
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot set clipboard"));
    }
    EXPECT_EQ(attempts, 5);
}

TEST(Clipboard, RetriesUntilAnAttemptSucceeds) {
    int attempts = 0;
    QString written;
    ScopedClipboardWriter flaky([&](const QString& text) {
        // The first two attempts fail and the third succeeds, inside the limit of five.
        if (++attempts < 3)
            throw EOrvoError(QStringLiteral("busy"));
        written = text;
    });
    EXPECT_NO_THROW(SetClipboardText(QStringLiteral("third time")));
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(written, QStringLiteral("third time"));
}

TEST(Clipboard, ForeignExceptionsAreNotRetried) {
    int attempts = 0;
    ScopedClipboardWriter broken([&](const QString&) {
        ++attempts;
        throw std::runtime_error("not ours");
    });
    // Only EOrvoError counts as a failed attempt; a std::runtime_error passes through unchanged
    // after a single call.
    EXPECT_THROW(SetClipboardText(QStringLiteral("x")), std::runtime_error);
    EXPECT_EQ(attempts, 1);
}

TEST(Clipboard, RealClipboardReceivesText) {
    // With no writer swapped in, the default writer reaches the system clipboard, so this needs a
    // running QGuiApplication with one.
    SetClipboardText(QStringLiteral("Framehaul clipboard"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Framehaul clipboard"));
}

} // namespace
