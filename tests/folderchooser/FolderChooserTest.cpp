/*
 * Tests a folder chooser made of a folder list box (TOrvoDirListBox), a dialog (TOrvoSelectDir)
 * and the modal SelectFolder call, each against a small temporary folder tree that the fixture
 * builds anew for every test. The list box tests drive it directly. The dialog tests either build
 * it themselves or go through Run, which polls with a timer for the modal dialog and then runs a
 * test body inside that dialog's own event loop. Message boxes are checked through the fixture's
 * TMessageRecorder: tests read what it recorded and set its Answer before a question is asked.
 */
#include "platform/MessageDialogs.h"
#include "controls/OrvoDirectoryListBox.h"
#include "platform/OrvoExceptions.h"
#include "foundation/cIO.h"
#include "controls/cIOSelectFolder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

// Milliseconds Run keeps polling for an open chooser before it reports that none appeared.
constexpr int WaitMs = 10000;

// A small tree to navigate:
//   Root/Alpha/Beta, Root/beta2, Root/Zeta, Root/.hidden, Root/System Volume Information,
//   Root/file.txt, Root/.dotfile
class FolderTest : public ::testing::Test {
  protected:
    // An ASSERT failing here aborts the test before its body runs. The tree gives hidden names,
    // mixed case, a name the list must drop, and files that only the file list shows.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // Cleaning drops any trailing or doubled slash, so expected paths can be built as Root +
        // "/name" and compared to Directory() as plain strings.
        Root = QDir::cleanPath(Dir.path());
        for (const char* folder : {"Alpha/Beta", "beta2", "Zeta", ".hidden", "System Volume Information"})
            ASSERT_TRUE(QDir(Root).mkpath(folder));
        for (const char* file : {"file.txt", ".dotfile"}) {
            // Opening a QFile for writing creates the empty file; it is closed when f leaves
            // scope.
            QFile f(Root + "/" + file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    // Collects item texts in row order so a whole list is compared in one expectation.
    static QStringList Texts(const QListWidget& list) {
        QStringList texts;
        for (int i = 0; i < list.count(); ++i)
            texts.append(list.item(i)->text());
        return texts;
    }

    // The levels of a path as the folder list shows them.
    static QStringList Levels(const QString& path) {
        // SkipEmptyParts drops the empty piece before the leading slash, e.g. "/tmp/q" gives {"/",
        // "tmp", "q"}.
        return QStringList{"/"} + path.split('/', Qt::SkipEmptyParts);
    }

    // SelectFolder runs the dialog modally; Body drives it from inside the
    // dialog's own event loop, once the dialog is shown, and must close it. A
    // dialog Body leaves open is cancelled as a failure.
    bool Run(QString& folder, quint8 options, std::function<void(TOrvoSelectDir&)> body,
             const QString& caption = "Select output folder") {
        bool ran = false;
        // The deadline starts before SelectFolder is called, so it also covers building and
        // showing the dialog.
        const QDeadlineTimer deadline(WaitMs);
        QTimer watch;
        // The timer fires inside whichever event loop runs, including the modal loop SelectFolder
        // enters; until a visible TOrvoSelectDir is the active modal widget it just returns and
        // tries again.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TOrvoSelectDir*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                if (deadline.hasExpired()) {
                    watch.stop();
                    ADD_FAILURE() << "no folder chooser is open";
                }
                return;
            }
            // Stopping first means the body runs once even if it processes events and lets the
            // timer fire again.
            watch.stop();
            ran = true;
            body(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the test left the folder chooser open";
                // Rejecting ends the modal loop, so SelectFolder returns instead of waiting for a
                // body that has already finished.
                dialog->reject();
            }
        });
        watch.start(5);
        // Blocks until the dialog closes; the tests expect the chosen or kept folder to be written
        // back, trailed, into folder.
        const bool result = SelectFolder(caption, folder, options);
        // Stays false if SelectFolder returned or threw without ever showing a dialog.
        EXPECT_TRUE(ran);
        return result;
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir Dir;
    QString Root;
    TMessageRecorder Messages;
};

TEST_F(FolderTest, ListShowsThePathLevelsThenSortedSubfoldersButNeverSystemVolumeInformation) {
    QWidget window;
    TOrvoDirListBox list(&window);
    EXPECT_EQ(list.parentWidget(), &window);
    // A fresh list starts at the cleaned current folder, with hidden and system folders allowed.
    EXPECT_EQ(list.Directory(), QDir::cleanPath(QDir::currentPath()));
    EXPECT_TRUE(list.ShowHidden());
    EXPECT_TRUE(list.ShowSystem());

    // A trailing slash is accepted but not stored; DirectoryTrail puts it back.
    list.SetDirectory(Root + "/");
    EXPECT_EQ(list.Directory(), Root);
    EXPECT_EQ(list.DirectoryTrail(), Root + "/");
    // Subfolders sort without regard to case, and System Volume Information is left out even
    // though ShowSystem is true.
    EXPECT_EQ(Texts(list), (Levels(Root) + QStringList{".hidden", "Alpha", "beta2", "Zeta"}));
    // The current row is the last level; for levels {"/", "tmp", "q"} it is 2.
    const int current = int(Levels(Root).size()) - 1;
    EXPECT_EQ(list.currentRow(), current);
    EXPECT_EQ(list.item(current)->data(TOrvoDirListBox::PathRole).toString(), Root);
    // Two rows down, past .hidden, is Alpha, whose item carries its full path in PathRole.
    EXPECT_EQ(list.item(current + 2)->data(TOrvoDirListBox::PathRole).toString(), Root + "/Alpha");

    list.SetShowHidden(false); // rebuilds at once
    EXPECT_EQ(Texts(list), (Levels(Root) + QStringList{"Alpha", "beta2", "Zeta"}));

    // At the root the only level is "/" itself, so it is row 0 and current.
    list.SetDirectory("/");
    EXPECT_EQ(list.DirectoryTrail(), "/");
    EXPECT_EQ(list.item(0)->text(), "/");
    EXPECT_EQ(list.currentRow(), 0);
}

TEST_F(FolderTest, ListRefusesFoldersThatDoNotExistAndStaysPut) {
    QWidget window;
    TOrvoDirListBox list(&window);
    list.SetDirectory(Root);
    // Each refused call throws EFileError; the last expectation shows none of them moved the list.
    EXPECT_THROW(list.SetDirectory(Root + "/missing"), EFileError);
    EXPECT_THROW(list.SetDirectory(Root + "/file.txt"), EFileError);
    EXPECT_THROW(list.SetDirectory(""), EFileError);
    EXPECT_EQ(list.Directory(), Root);
}

TEST_F(FolderTest, ListTakesFoldersOnlyNotPipesSocketsOrBrokenLinks) {
    // mkfifo returns 0 on success; 0600 limits the pipe to its owner.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Root + "/pipe").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(Root + "/missing", Root + "/broken-link"));
    ASSERT_TRUE(QFile::link(Root + "/Alpha", Root + "/alpha-link"));
    QWidget window;
    TOrvoDirListBox list(&window);
    list.SetDirectory(Root);
    // A link to a folder is a folder to go into; the rest could never be entered.
    EXPECT_EQ(Texts(list), (Levels(Root) + QStringList{".hidden", "Alpha", "alpha-link", "beta2", "Zeta"}));
}

TEST_F(FolderTest, DoubleClickingALevelOrSubfolderMovesThere) {
    QWidget window;
    TOrvoDirListBox list(&window);
    list.SetDirectory(Root + "/Alpha");
    // Alpha holds only Beta, so Beta is the last row after the levels.
    const int beta = int(list.count()) - 1;
    ASSERT_EQ(list.item(beta)->text(), "Beta");
    // Emitting itemActivated stands in for a double click on that row.
    emit list.itemActivated(list.item(beta));
    EXPECT_EQ(list.Directory(), Root + "/Alpha/Beta");
    // Row 0 is the "/" level, so activating it moves to the root.
    emit list.itemActivated(list.item(0));
    EXPECT_EQ(list.Directory(), "/");
}

TEST_F(FolderTest, DialogHasEveryControlWithItsCaptionAndHint) {
    TOrvoSelectDir dialog;
    struct Expected {
        const char* Name;
        const char* Caption;
        const char* Hint;
    };
    // A null Caption means only the hint is checked, for controls whose text is not fixed.
    const Expected controls[] = {
        {"lblCurFolder", "Cu&rrent path:", ""},
        {"edtDirectory", nullptr, "You can enter a full path to navigate there."},
        {"DriveList", nullptr, "Available drives"},
        {"btnCreate", "Create folder:", "Create new folder"},
        {"edtNewFolder", "My new folder", "Name for the new folder to be created"},
        {"Label1", "Quick jump to:", ""},
        {"BitBtn1", "Desktop", "Navigate to 'DESKTOP' folder"},
        {"BitBtn2", "My Documents", "Navigate to 'MY DOCUMENTS' folder"},
        {"OKButton", "OK", "Use selected folder"},
        {"CancelButton", "Cancel", ""},
        {"btnNetwork", "Network", ""},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.Name);
        auto* control = dialog.findChild<QWidget*>(c.Name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->toolTip(), c.Hint);
        if (c.Caption == nullptr)
            continue;
        // Labels, buttons and line edits are read; any other widget type leaves the caption empty.
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(control))
            caption = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(control))
            caption = button->text();
        else if (auto* box = qobject_cast<QLineEdit*>(control))
            caption = box->text();
        EXPECT_EQ(caption, c.Caption);
    }
    EXPECT_EQ(dialog.windowTitle(), "Select folder");
    EXPECT_EQ(dialog.size(), QSize(579, 662));
    EXPECT_EQ(dialog.minimumSize(), QSize(574, 400));
    EXPECT_EQ(dialog.lblCurFolder->buddy(), dialog.edtDirectory);
    EXPECT_TRUE(dialog.OKButton->isDefault());
    EXPECT_EQ(dialog.FileList->width(), 205);
    // Nothing to create with until asked, and no network dialog on this platform.
    EXPECT_FALSE(dialog.AllowCreate());
    EXPECT_FALSE(dialog.Prompt());
    EXPECT_TRUE(dialog.pnlCreate->isHidden());
    EXPECT_TRUE(dialog.btnNetwork->isHidden());
    // The box starts as the trailed current folder, all selected, so typing replaces it.
    EXPECT_EQ(dialog.edtDirectory->text(), Trail(QDir::currentPath()));
    EXPECT_EQ(dialog.edtDirectory->selectedText(), dialog.edtDirectory->text());

    // Allowing creation shows the create panel with both its button and name box.
    dialog.SetAllowCreate(true);
    EXPECT_FALSE(dialog.pnlCreate->isHidden());
    EXPECT_FALSE(dialog.btnCreate->isHidden());
    EXPECT_FALSE(dialog.edtNewFolder->isHidden());
}

TEST_F(FolderTest, FileListShowsEveryFileOfTheFolderInGray) {
    TOrvoSelectDir dialog;
    dialog.SetDirectory(Root);
    // Only files appear, sorted, drawn in the palette's disabled text colour; folders stay in the
    // folder list.
    EXPECT_EQ(Texts(*dialog.FileList), (QStringList{".dotfile", "file.txt"}));
    EXPECT_EQ(dialog.FileList->item(0)->foreground().color(),
              dialog.palette().color(QPalette::Disabled, QPalette::Text));
    dialog.SetDirectory(Root + "/Alpha");
    // Alpha holds only a folder, so its file list is empty.
    EXPECT_EQ(dialog.FileList->count(), 0);
}

TEST_F(FolderTest, DirectoryPropertyIsTrailedAndFallsBackToTheCurrentFolder) {
    TOrvoSelectDir dialog;
    dialog.SetDirectory(Root + "/Alpha/");
    EXPECT_EQ(dialog.GetDirectory(), Root + "/Alpha/");
    // An empty path is ignored and the previous folder kept.
    dialog.SetDirectory("");
    EXPECT_EQ(dialog.GetDirectory(), Root + "/Alpha/");
    // A missing folder falls back to the cleaned, trailed current folder rather than keeping the
    // old one.
    dialog.SetDirectory(Root + "/missing");
    EXPECT_EQ(dialog.GetDirectory(), Trail(QDir::cleanPath(QDir::currentPath())));
}

TEST_F(FolderTest, OkReturnsTheStartFolderTrailed) {
    QString folder = Root;
    // sdAllowCreate shows the create panel without turning on Prompt.
    const bool ok = Run(folder, sdAllowCreate, [&](TOrvoSelectDir& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select output folder");
        EXPECT_EQ(dialog.DirList->Directory(), Root);
        EXPECT_TRUE(dialog.AllowCreate());
        EXPECT_FALSE(dialog.Prompt());
        EXPECT_FALSE(dialog.pnlCreate->isHidden());
        // The box was filled when the dialog was made, before it was moved to the start folder.
        EXPECT_EQ(dialog.edtDirectory->text(), Trail(QDir::currentPath()));
        EXPECT_EQ(dialog.focusWidget(), dialog.OKButton);
        QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
    });
    EXPECT_TRUE(ok);
    // Accepting without moving returns the start folder with a trailing slash added.
    EXPECT_EQ(folder, Root + "/");
    EXPECT_TRUE(Messages.Messages().empty());
}

TEST_F(FolderTest, CancelAndEscapeKeepTheStartFolderTrailed) {
    // Both ways of closing are run in turn; each moves deeper first to show the move is not
    // returned.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        QString folder = Root + "/Alpha";
        const bool ok = Run(folder, sdAllowCreate, [&](TOrvoSelectDir& dialog) {
            dialog.SetDirectory(Root + "/Alpha/Beta");
            if (escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(folder, Root + "/Alpha/");
    }
}

// Run is not used: the call throws before any dialog opens, so its timer would wait out WaitMs and
// flag the body as never run.
TEST_F(FolderTest, EmptyStartFolderIsRefusedBeforeAnyDialog) {
    QString folder;
    try {
        SelectFolder("Select output folder", folder, sdAllowCreate);
        ADD_FAILURE() << "no error";
    } catch (const EOrvoError& e) {
        EXPECT_EQ(e.Message(), "Empty path cannot be trailed.");
    }
    // No modal widget is left behind after the throw.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A missing start folder does not throw; the dialog opens at the current folder instead.
TEST_F(FolderTest, MissingStartFolderOpensAtTheCurrentFolder) {
    QString folder = Root + "/missing";
    const bool ok = Run(folder, sdAllowCreate, [&](TOrvoSelectDir& dialog) {
        EXPECT_EQ(dialog.DirList->Directory(), QDir::cleanPath(QDir::currentPath()));
        dialog.SetDirectory(Root + "/Zeta");
        dialog.OKButton->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(folder, Root + "/Zeta/");
}

TEST_F(FolderTest, TypingAnExistingPathMovesTheListAndTheBoxKeepsItsText) {
    QString folder = Root;
    const bool ok = Run(folder, sdAllowCreate, [&](TOrvoSelectDir& dialog) {
        // The box is cleared because keyClicks appends to its selected-all text rather than
        // replacing it.
        dialog.edtDirectory->clear();
        const QString typed = Root + "/Alpha/";
        // Keys arrive one at a time; the list moves once the text names an existing folder.
        QTest::keyClicks(dialog.edtDirectory, typed);
        EXPECT_EQ(dialog.DirList->Directory(), Root + "/Alpha");
        EXPECT_EQ(dialog.edtDirectory->text(), typed);

        // A path typed on past the folder names nothing yet: the list stays.
        QTest::keyClicks(dialog.edtDirectory, "Be");
        EXPECT_EQ(dialog.DirList->Directory(), Root + "/Alpha");
        EXPECT_EQ(dialog.edtDirectory->text(), typed + "Be");

        // Moving in the list leaves the box alone.
        QListWidget& list = *dialog.DirList;
        // The last row of Alpha's list is Beta.
        emit list.itemActivated(list.item(list.count() - 1));
        EXPECT_EQ(dialog.DirList->Directory(), Root + "/Alpha/Beta");
        EXPECT_EQ(dialog.edtDirectory->text(), typed + "Be");
        dialog.OKButton->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(folder, Root + "/Alpha/Beta/");
}

TEST_F(FolderTest, CreatingMyNewFolderMovesIntoItAndAgainWithoutAMessage) {
    QString folder = Root;
    const bool ok = Run(folder, sdAllowCreate, [&](TOrvoSelectDir& dialog) {
        EXPECT_EQ(dialog.edtNewFolder->text(), "My new folder");
        // With the default name the folder is created in the current one and the list moves into
        // it.
        QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        EXPECT_TRUE(QDir(Root + "/My new folder").exists());
        EXPECT_EQ(dialog.DirList->Directory(), Root + "/My new folder");
        // The new folder is empty, so only the path levels are listed.
        EXPECT_EQ(Texts(*dialog.DirList), Levels(Root + "/My new folder"));

        dialog.SetDirectory(Root);
        EXPECT_TRUE(Texts(*dialog.DirList).contains("My new folder"));
        // The second click finds the folder already there and just moves into it, showing no
        // message.
        QTest::mouseClick(dialog.btnCreate, Qt::LeftButton);
        EXPECT_EQ(dialog.DirList->Directory(), Root + "/My new folder");
        EXPECT_TRUE(Messages.Messages().empty());
        dialog.OKButton->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(folder, Root + "/My new folder/");
}

// The dialog is built directly, so SetAllowCreate is called by hand to show the create panel.
TEST_F(FolderTest, ANameWithSlashesCreatesNestedFoldersAndAFailureShowsTheErrorOnly) {
    TOrvoSelectDir dialog;
    dialog.SetAllowCreate(true);
    dialog.SetDirectory(Root);
    dialog.edtNewFolder->setText("one/two");
    // A name with slashes creates each level in turn, and the list ends in the deepest one.
    dialog.btnCreate->click();
    EXPECT_EQ(dialog.DirList->Directory(), Root + "/one/two");

    dialog.SetDirectory(Root);
    // file.txt is a file, so nothing can be created beneath it and the list stays at Root.
    dialog.edtNewFolder->setText("file.txt/inside");
    dialog.btnCreate->click();
    EXPECT_EQ(dialog.DirList->Directory(), Root);
    ASSERT_EQ(Messages.Messages().size(), 1u);
    EXPECT_EQ(Messages.Messages()[0].Caption, "Error");
    // Only the start of the text is checked; the rest may carry further error detail.
    EXPECT_TRUE(Messages.Messages()[0].Text.startsWith("Cannot create folder: " + Root + "/file.txt/inside"));
}

TEST_F(FolderTest, PromptAsksForAVanishedFolderAndPerformCreateMakesIt) {
    const auto asked = [&] {
        QStringList texts;
        for (const TShownMessage& message : Messages.Messages())
            if (message.Kind == TMessageKind::Question && message.Caption == "Confirm")
                texts.append(message.Text);
        return texts;
    };
    QString folder = Root + "/Alpha/Beta";
    // Options 0 turn on both AllowCreate and Prompt.
    const bool ok = Run(folder, 0, [&](TOrvoSelectDir& dialog) {
        EXPECT_TRUE(dialog.AllowCreate());
        EXPECT_TRUE(dialog.Prompt());
        ASSERT_TRUE(QDir(Root + "/Alpha/Beta").removeRecursively());
        // The folder shown has vanished, so OK asks first; with the recorder's initial answer the
        // dialog stays open.
        dialog.OKButton->click();
        EXPECT_EQ(asked(), QStringList{"The specified directory does not exist. Create it?"});
        EXPECT_TRUE(dialog.isVisible());
        // A yes answer lets the second OK create the folder and close the dialog.
        Messages.Answer = true;
        dialog.OKButton->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(folder, Root + "/Alpha/Beta/");
    EXPECT_TRUE(QDir(folder).exists());
}

TEST_F(FolderTest, PerformCreateThatFailsReportsAndReturnsFalse) {
    QString folder = Root + "/Alpha/Beta";
    // sdPerformCreate creates a missing folder after the dialog closes without asking.
    const bool ok = Run(folder, sdPerformCreate, [&](TOrvoSelectDir& dialog) {
        EXPECT_FALSE(dialog.AllowCreate());
        // The chosen folder goes away and a file takes its parent's place.
        ASSERT_TRUE(QDir(Root + "/Alpha").removeRecursively());
        // Opening for writing creates a file named Alpha, so Alpha/Beta cannot be made.
        QFile blocker(Root + "/Alpha");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        dialog.OKButton->click();
    });
    // The failure is reported once and SelectFolder returns false.
    EXPECT_FALSE(ok);
    ASSERT_EQ(Messages.Messages().size(), 1u);
    EXPECT_EQ(Messages.Messages()[0].Caption, "Error");
    EXPECT_EQ(Messages.Messages()[0].Text, "Cannot create folder " + Root + "/Alpha/Beta/");
}

TEST_F(FolderTest, DriveSelectorListsTheRootFirstAndRestoresItselfAfterAnUnreadableDrive) {
    // Returns the lister in place, which is restored once the dialog below has been destroyed.
    const auto previous = TOrvoDriveList::SetVolumeLister([] {
        return QStringList{"/zz-no-such-mount", "/", "/aa-no-such-mount"};
    });
    {
        TOrvoSelectDir dialog;
        dialog.SetDirectory(Root);
        const QString drive = dialog.DirList->Drive();
        QStringList drives;
        for (int i = 0; i < dialog.DriveList->count(); ++i)
            drives.append(dialog.DriveList->itemText(i));
        // The fake volumes come back sorted with "/" first, whatever order the lister gave.
        EXPECT_EQ(drives.mid(0, 3), (QStringList{"/", "/aa-no-such-mount", "/zz-no-such-mount"}));
        EXPECT_EQ(dialog.DriveList->Drive(), drive);

        // Picking a mount that does not exist shows one error and selects the previous drive
        // again.
        dialog.DriveList->setCurrentIndex(dialog.DriveList->findText("/zz-no-such-mount"));
        ASSERT_EQ(Messages.Messages().size(), 1u);
        EXPECT_EQ(Messages.Messages()[0].Caption, "Error");
        EXPECT_EQ(Messages.Messages()[0].Text, "Error: Could not access drive.");
        EXPECT_EQ(dialog.DriveList->Drive(), drive);
        EXPECT_EQ(dialog.DirList->Directory(), Root);
        // Reselecting the old drive must not raise a second error.
        EXPECT_EQ(Messages.Messages().size(), 1u); // setting it back asked nothing more
    }
    TOrvoDriveList::SetVolumeLister(previous);
}

TEST_F(FolderTest, QuickJumpsGoToDesktopAndDocumentsButNotToMissingFolders) {
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // With HOME pointed at Root and the XDG config folder at one that does not exist, Desktop and
    // Documents are looked up under Root.
    qputenv("HOME", Root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (Root + "/no-config").toLocal8Bit());
    {
        TOrvoSelectDir dialog;
        dialog.SetDirectory(Root + "/Zeta");
        // The jump does nothing while the target folder is missing.
        dialog.BitBtn1->click(); // no Desktop folder yet: the list stays
        EXPECT_EQ(dialog.DirList->Directory(), Root + "/Zeta");
        ASSERT_TRUE(QDir(Root).mkpath("Desktop"));
        ASSERT_TRUE(QDir(Root).mkpath("Documents"));
        dialog.BitBtn1->click();
        EXPECT_EQ(dialog.GetDirectory(), Root + "/Desktop/");
        dialog.BitBtn2->click();
        EXPECT_EQ(dialog.GetDirectory(), Root + "/Documents/");
        // Quick jumps move the list but leave the path box as it was first filled.
        EXPECT_EQ(dialog.edtDirectory->text(), Trail(QDir::currentPath()));
    }
    qputenv("HOME", oldHome);
    // isNull tells a variable that was unset from one set to empty, so the first is unset again.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
