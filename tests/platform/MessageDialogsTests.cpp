/*
 * Tests the message sink that ShowMessageBox writes to. A TMessageRecorder installs itself as the
 * sink on construction, records the kind, caption and text of each message, and reinstalls the
 * previous sink on destruction, so recorders nest. SetMessageSink returns the sink it replaced,
 * which lets a caller put it back.
 */
#include "platform/MessageDialogs.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MessageRecorder, RecordsKindCaptionAndText) {
    TMessageRecorder recorder;
    // The CR LF pair is kept in Text unchanged.
    ShowMessageBox(TMessageKind::Warning, QStringLiteral("Warning"), QStringLiteral("line 1\r\nline 2"));
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].Kind, TMessageKind::Warning);
    EXPECT_EQ(recorder.Messages()[0].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(recorder.Messages()[0].Text, QStringLiteral("line 1\r\nline 2"));
    // Clear empties the list, and the recorder stays installed.
    recorder.Clear();
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST(MessageRecorder, InnerRecorderTakesOverAndGivesBack) {
    TMessageRecorder outer;
    {
        TMessageRecorder inner;
        ShowMessageBox(TMessageKind::Info, QStringLiteral("Info"), QStringLiteral("to inner"));
        EXPECT_EQ(inner.Messages().size(), 1u);
        // Only the innermost recorder receives messages; the outer one gets them again once the
        // inner one is destroyed.
        EXPECT_TRUE(outer.Messages().empty());
    }
    ShowMessageBox(TMessageKind::Error, QStringLiteral("Error"), QStringLiteral("to outer"));
    ASSERT_EQ(outer.Messages().size(), 1u);
    EXPECT_EQ(outer.Messages()[0].Text, QStringLiteral("to outer"));
}

TEST(MessageRecorder, LastRecorderRestoresTheRealBoxes) {
    { TMessageRecorder recorder; }
    // Swap in an empty sink and look at what was installed: nothing.
    TMessageSink current = SetMessageSink({});
    // An empty TMessageSink converts to false. The empty sink swapped in stays installed after the
    // test, which matches the state the test found.
    EXPECT_FALSE(static_cast<bool>(current));
}

TEST(MessageSink, ReplacedSinkIsReturned) {
    int calls = 0;
    TMessageSink previous = SetMessageSink([&](const TShownMessage&) {
        ++calls;
        return false;
    });
    ShowMessageBox(TMessageKind::Plain, QStringLiteral("Framehaul"), QStringLiteral("x"));
    // Puts the earlier sink back and receives the lambda, which can still be called directly and
    // keeps counting.
    TMessageSink mine = SetMessageSink(std::move(previous));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(static_cast<bool>(mine));
    mine({TMessageKind::Plain, QString(), QString()});
    EXPECT_EQ(calls, 2);
}

} // namespace
