#include "controls/OrvoStatusBar.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

TEST(OrvoStatusBar, ShowsOneTextWithAProgressBarAtItsRightEnd) {
    QMainWindow window;
    auto* bar = new TorvoStatusBar(&window);
    window.setStatusBar(bar);
    auto* progress = new QProgressBar;
    progress->setFixedWidth(100);
    bar->AddControl(progress);
    bar->SetSimpleText("Ready..");
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(bar->SimpleText(), "Ready..");
    EXPECT_EQ(progress->parentWidget(), bar);
    auto* text = bar->findChild<QLabel*>("SimpleText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Ready..");
    // The progress bar sits at the right end, the text panel fills the rest to its left.
    EXPECT_GT(progress->geometry().right(), bar->width() - 40);
    EXPECT_LT(text->geometry().right(), progress->geometry().left());
    EXPECT_GT(text->width(), 300);

    // A long message does not widen the window.
    bar->SetSimpleText(QString(2000, QLatin1Char('x')));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), 600);
}
