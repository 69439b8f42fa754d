/*
 * Tests TInternetLabel with a link opener installed through SetLinkOpener that records each link
 * it is given and returns a success flag the test sets. The fixture sends enter and leave events
 * and left clicks straight to a 120 x 20 label. The tests then check the font colour, underline,
 * cursor, Visited state and signals. A table of cases checks which colour setter takes effect at
 * once for each combination of visited and mouse-over state. Other tests cover vetoing or allowing
 * activation through OnLinkActivating, a failed open clearing Visited, the link hint, the About
 * box as seen by a message recorder, and captions drawn as plain text.
 */
#include "controls/InternetLabel.h"
#include "platform/MessageDialogs.h"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QColor Purple(128, 0, 128);
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);

// Stands in for the desktop: records what it was asked to open and answers as told.
class LabelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetLinkOpener returns the opener installed before; it is kept in FPrevious so TearDown
        // can put it back, and a later test does not call a lambda that captured this destroyed
        // fixture.
        FPrevious = TInternetLabel::SetLinkOpener([this](const QString& link) {
            Opened.append(link);
            // The returned flag tells the label whether opening worked;
            // FailedOpenLeavesTheLinkNotVisited sets OpenSucceeds to false before clicking to make
            // the open fail.
            return OpenSucceeds;
        });
        // The label is given a size so that clicks and enter points land inside it; with a width
        // of 120, the release at x = 500 in the right-click test falls outside it.
        Label.resize(120, 20);
    }
    void TearDown() override { TInternetLabel::SetLinkOpener(FPrevious); }

    void Enter() {
        // QEnterEvent takes a local, a window and a screen position, and all three are set to (5,
        // 5), a point inside the label.
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&Label, &event);
    }
    void Leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&Label, &event);
    }
    // With no position given, QTest::mouseClick presses and releases at the widget's centre, here
    // (60, 10).
    void Click() { QTest::mouseClick(&Label, Qt::LeftButton); }

    TInternetLabel Label;
    QStringList Opened;
    bool OpenSucceeds = true;

  private:
    TInternetLabel::TLinkOpener FPrevious;
};

TEST_F(LabelTest, StartsNotVisitedInPlainBlueWithHandCursor) {
    EXPECT_EQ(Label.FontColor(), Blue);
    EXPECT_FALSE(Label.font().underline());
    EXPECT_FALSE(Label.font().bold());
    EXPECT_EQ(Label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(Label.Visited());
    EXPECT_TRUE(Label.Link().isEmpty());
}

TEST_F(LabelTest, MouseOverUnderlinesInOverColourAndLeavingRestoresTheStateColour) {
    QSignalSpy entered(&Label, &TInternetLabel::OnMouseEnter);
    QSignalSpy left(&Label, &TInternetLabel::OnMouseLeave);
    Enter();
    EXPECT_TRUE(Label.MouseOver());
    EXPECT_EQ(Label.FontColor(), Red);
    EXPECT_TRUE(Label.font().underline());
    EXPECT_EQ(entered.count(), 1);

    Label.SetVisited(true); // changes the colour at once, even under the mouse
    EXPECT_EQ(Label.FontColor(), Purple);

    Leave();
    EXPECT_FALSE(Label.MouseOver());
    EXPECT_FALSE(Label.font().underline());
    EXPECT_EQ(Label.FontColor(), Purple);
    EXPECT_EQ(left.count(), 1);
}

// Which colour setter shows at once depends on the visited state and the mouse.
struct ColourCase {
    const char* Name;
    bool Visited;
    bool Over;
    int Setter; // 0 VisitedColor, 1 NotVisitedColor, 2 OverColor
    // True when FontColor must become the new colour at once; false when it must stay the colour
    // read before the setter ran.
    bool Shows;
};

// Each ColourCase runs on a fresh fixture, so it gets a new label and a freshly installed
// recording opener.
class LabelColourTest : public LabelTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(LabelColourTest, SetterShowsTheNewColourOnlyInItsState) {
    const ColourCase& c = GetParam();
    Label.SetVisited(c.Visited);
    if (c.Over)
        Enter();
    // The colour is read after the visited and mouse state are set up, so a setter that must not
    // show is proven to leave this exact colour unchanged.
    const QColor before = Label.FontColor();
    const QColor green(0, 160, 0);
    switch (c.Setter) {
    case 0:
        Label.SetVisitedColor(green);
        break;
    case 1:
        Label.SetNotVisitedColor(green);
        break;
    default:
        Label.SetOverColor(green);
        break;
    }
    EXPECT_EQ(Label.FontColor(), c.Shows ? green : before);
}

// Each setter shows only in its own state: VisitedColor when visited and away from the mouse,
// NotVisitedColor when not visited and away, and OverColor only under the mouse. For example,
// VisitedColorUnderMouse sets Visited and enters, so the colour read before the setter is the over
// colour, and it must still be that colour afterwards.
INSTANTIATE_TEST_SUITE_P(Rules, LabelColourTest,
                         ::testing::Values(ColourCase{"VisitedColorWhenVisited", true, false, 0, true},
                                           ColourCase{"VisitedColorWhenNotVisited", false, false, 0, false},
                                           ColourCase{"VisitedColorUnderMouse", true, true, 0, false},
                                           ColourCase{"NotVisitedColorWhenNotVisited", false, false, 1, true},
                                           ColourCase{"NotVisitedColorWhenVisited", true, false, 1, false},
                                           ColourCase{"NotVisitedColorUnderMouse", false, true, 1, false},
                                           ColourCase{"OverColorUnderMouse", false, true, 2, true},
                                           ColourCase{"OverColorAway", true, false, 2, false}),
                         [](const ::testing::TestParamInfo<ColourCase>& p) {
                             // The Name field becomes the suffix of each generated test name, so
                             // every name must be unique and a valid identifier.
                             return std::string(p.param.Name);
                         });

// The mouse is still over the label after the click, so the underline stays while the colour turns
// to the visited purple.
TEST_F(LabelTest, ClickOpensTheLinkAndShowsVisitedAtOnceStillUnderlined) {
    QSignalSpy clicked(&Label, &TInternetLabel::OnClick);
    Label.SetLink("https://example.org/framehaul");
    Enter();
    Click();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(Opened, QStringList{"https://example.org/framehaul"});
    EXPECT_TRUE(Label.Visited());
    EXPECT_EQ(Label.FontColor(), Purple);
    EXPECT_TRUE(Label.font().underline());
}

// With no link set, the label passes false in the activating signal. The first click therefore
// opens nothing. Once a handler turns the flag to true, the opener receives the empty link and the
// label becomes visited.
TEST_F(LabelTest, EmptyLinkOpensOnlyWhenTheEventAllowsIt) {
    Click();
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_FALSE(Label.Visited());

    // Starting at true proves that the handler really received false rather than never running.
    bool seenCanActivate = true;
    QObject::connect(&Label, &TInternetLabel::OnLinkActivating, [&](TInternetLabel* sender, bool& can) {
        EXPECT_EQ(sender, &Label);
        seenCanActivate = can;
        can = true;
    });
    Click();
    EXPECT_FALSE(seenCanActivate);
    EXPECT_EQ(Opened, QStringList{QString()});
    EXPECT_TRUE(Label.Visited());
}

TEST_F(LabelTest, EventCanVetoALink) {
    Label.SetLink("https://example.org");
    QObject::connect(&Label, &TInternetLabel::OnLinkActivating,
                     [](TInternetLabel*, bool& can) { can = false; });
    Click();
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_FALSE(Label.Visited());
}

// Visited is set beforehand, so the test shows that a failed open clears it and that the colour
// falls back to the not-visited blue.
TEST_F(LabelTest, FailedOpenLeavesTheLinkNotVisited) {
    Label.SetLink("no-such-scheme:whatever");
    Label.SetVisited(true);
    OpenSucceeds = false;
    Click();
    EXPECT_EQ(Opened.size(), 1);
    EXPECT_FALSE(Label.Visited());
    EXPECT_EQ(Label.FontColor(), Blue);
}

TEST_F(LabelTest, ARightClickOrAPressThatLeavesTheLabelOpensNothing) {
    Label.SetLink("https://example.org");
    // The right click, and the left press at (5, 5) released at (500, 5) outside the label, must
    // together open nothing.
    QTest::mouseClick(&Label, Qt::RightButton);
    QTest::mousePress(&Label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&Label, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_TRUE(Opened.isEmpty());
}

// The first link is set while the hint is off and is not copied afterwards; only SetLink calls
// made while the hint is on fill the tool tip.
TEST_F(LabelTest, LinkHintCopiesOnlyLinksSetWhileItIsOn) {
    Label.SetLink("https://first.example");
    Label.SetLinkHint(true);
    EXPECT_TRUE(Label.toolTip().isEmpty());
    Label.SetLink("https://second.example");
    EXPECT_EQ(Label.toolTip(), "https://second.example");
}

TEST_F(LabelTest, AboutShowsTheBoxAndStaysFalse) {
    TMessageRecorder recorder;
    Label.SetAbout(true);
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].Kind, TMessageKind::Plain);
    EXPECT_EQ(recorder.Messages()[0].Text, "Internet Label 2.0");
    // About reads false right after being set to true, and setting it to false then shows no
    // second message.
    EXPECT_FALSE(Label.About());
    Label.SetAbout(false);
    EXPECT_EQ(recorder.Messages().size(), 1u);
}

// A caption that holds markup shows those very characters: what the label
// draws matches a plain label with the same text, not a rich-text one.
TEST(LabelCaption, MarkupShowsAsPlainText) {
    // One caption holds tags and the other an entity, so both kinds of markup are tried.
    for (const QString& caption : {QStringLiteral("<b>x</b>"), QStringLiteral("&amp; <i>i</i>")}) {
        TInternetLabel label;
        label.setText(caption);
        label.resize(200, 24);
        QLabel plain;
        plain.setTextFormat(Qt::PlainText);
        // Font and palette are copied from the label so that the two comparison labels differ from
        // it only in text format.
        plain.setFont(label.font());
        plain.setPalette(label.palette());
        plain.setText(caption);
        plain.resize(label.size());
        QLabel rich;
        rich.setTextFormat(Qt::RichText);
        rich.setFont(label.font());
        rich.setPalette(label.palette());
        rich.setText(caption);
        rich.resize(label.size());
        // The label's rendering must equal the plain-text label's pixels and differ from the
        // rich-text label's pixels; the second check shows that the markup would have changed the
        // drawing.
        const QImage shown = label.grab().toImage();
        EXPECT_EQ(shown, plain.grab().toImage()) << caption.toStdString();
        EXPECT_NE(shown, rich.grab().toImage()) << caption.toStdString();
    }
}

} // namespace
