/*
 * Builds a folder picker dialog and runs it through SelectFolder. The directory list is the state
 * the rest follows: its changes refill the file list and move the drive selector, while the path
 * field, the create and quick-jump buttons and a drive picked by the user move the list. Whenever
 * code sets the drive selector, the drive handler is detached around the call, so only user
 * choices reach CatchError_21. SelectFolder sets the options, centres and runs the dialog modally,
 * then returns the chosen folder and can create it.
 */
#include "controls/cIOSelectFolder.h"

#include "platform/MessageDialogs.h"

#include "controls/OrvoDirectoryListBox.h"
#include "platform/OrvoExceptions.h"
#include "controls/OrvoSplitter.h"
#include "foundation/OrvoTPU.h"
#include "platformgui/cIOGui.h"
#include "foundation/cIO.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

namespace {

QWidget* Strip(QWidget* parent, int height, const char* name) {
    auto* strip = new QWidget(parent);
    strip->setObjectName(QLatin1String(name));
    strip->setFixedHeight(height);
    return strip;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    return button;
}

} // namespace

TOrvoSelectDir::TOrvoSelectDir(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OrvoSelectDir"));
    setWindowTitle(QStringLiteral("Select folder"));
    resize(579, 662);
    setMinimumSize(574, 400);
    // Four strips are stacked top to bottom, the path row, the browser, the create row and the
    // button row, and only the browser stretches.
    auto* form = new QVBoxLayout(this);

    QWidget* top = Strip(this, 30, "pnlTop");
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(4, 2, 4, 2);
    lblCurFolder = new QLabel(QStringLiteral("Cu&rrent path:"), top);
    lblCurFolder->setObjectName(QStringLiteral("lblCurFolder"));
    edtDirectory = new QLineEdit(top);
    edtDirectory->setObjectName(QStringLiteral("edtDirectory"));
    edtDirectory->setToolTip(QStringLiteral("You can enter a full path to navigate there."));
    topRow->addWidget(lblCurFolder);
    topRow->addWidget(edtDirectory, 1);
    form->addWidget(top);

    auto* main = new QWidget(this);
    main->setObjectName(QStringLiteral("pnlMain"));
    auto* mainRow = new QHBoxLayout(main);
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    auto* left = new QWidget(main);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    DriveList = new TOrvoDriveList(left);
    DriveList->setObjectName(QStringLiteral("DriveList"));
    DriveList->setToolTip(QStringLiteral("Available drives"));
    DirList = new TOrvoDirListBox(left);
    DirList->setObjectName(QStringLiteral("DirList"));
    leftColumn->addWidget(DriveList);
    leftColumn->addWidget(DirList, 1);
    // Aligned right, the splitter finds FileList by probing just past its right edge, and since
    // pnlMain has a layout it resizes the list through setFixedWidth.
    Splitter = new TOrvoSplitter(main);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->SetAlign(TOrvoSplitter::TAlign::alRight);
    Splitter->setFixedWidth(3);
    FileList = new QListWidget(main);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setFixedWidth(205);
    // The file list is only a view of the folder's files: nothing in it can be selected or take
    // focus.
    FileList->setSelectionMode(QAbstractItemView::NoSelection);
    FileList->setFocusPolicy(Qt::NoFocus);
    mainRow->addWidget(left, 1);
    mainRow->addWidget(Splitter);
    mainRow->addWidget(FileList);
    form->addWidget(main, 1);

    pnlCreate = Strip(this, 39, "pnlCreate");
    auto* createRow = new QHBoxLayout(pnlCreate);
    createRow->setContentsMargins(4, 4, 4, 4);
    btnCreate =
        Button(pnlCreate, "btnCreate", QStringLiteral("Create folder:"), QStringLiteral("Create new folder"));
    edtNewFolder = new QLineEdit(QStringLiteral("My new folder"), pnlCreate);
    edtNewFolder->setObjectName(QStringLiteral("edtNewFolder"));
    edtNewFolder->setToolTip(QStringLiteral("Name for the new folder to be created"));
    Label1 = new QLabel(QStringLiteral("Quick jump to:"), pnlCreate);
    Label1->setObjectName(QStringLiteral("Label1"));
    BitBtn1 = Button(pnlCreate, "BitBtn1", QStringLiteral("Desktop"),
                     QStringLiteral("Navigate to 'DESKTOP' folder"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DesktopIcon));
    BitBtn2 = Button(pnlCreate, "BitBtn2", QStringLiteral("My Documents"),
                     QStringLiteral("Navigate to 'MY DOCUMENTS' folder"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    createRow->addWidget(btnCreate);
    createRow->addWidget(edtNewFolder, 1);
    createRow->addSpacing(12);
    createRow->addWidget(Label1);
    createRow->addWidget(BitBtn1);
    createRow->addWidget(BitBtn2);
    form->addWidget(pnlCreate);

    QWidget* bottom = Strip(this, 50, "pnlButtons");
    auto* buttonRow = new QHBoxLayout(bottom);
    OKButton = Button(bottom, "OKButton", QStringLiteral("OK"), QStringLiteral("Use selected folder"));
    OKButton->setDefault(true);
    CancelButton = Button(bottom, "CancelButton", QStringLiteral("Cancel"), QString());
    btnNetwork = Button(bottom, "btnNetwork", QStringLiteral("Network"), QString());
    buttonRow->addStretch(1);
    buttonRow->addWidget(OKButton);
    buttonRow->addWidget(CancelButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnNetwork);
    form->addWidget(bottom);

    connect(DirList, &TOrvoDirListBox::OnChange, this, &TOrvoSelectDir::DirListChange);
    connect(OKButton, &QPushButton::clicked, this, &TOrvoSelectDir::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnNetwork, &QPushButton::clicked, this, &TOrvoSelectDir::btnNetworkClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TOrvoSelectDir::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TOrvoSelectDir::BitBtn2Click);
    connect(btnCreate, &QPushButton::clicked, this, &TOrvoSelectDir::btnCreateClick);
    connect(edtDirectory, &QLineEdit::textChanged, this, &TOrvoSelectDir::edtDirectoryChange);
    // Connected through AttachDriveHandler so that the connection can be dropped while code, not
    // the user, moves the drive selector.
    AttachDriveHandler();

    FormCreate();
}

void TOrvoSelectDir::AttachDriveHandler() {
    FDriveConnection =
        connect(DriveList, &QComboBox::currentIndexChanged, this, &TOrvoSelectDir::CatchError_21);
}

void TOrvoSelectDir::DetachDriveHandler() {
    disconnect(FDriveConnection);
}

void TOrvoSelectDir::FormCreate() {
    // The network button shows only when WNetConnectDialog converts to true, the same test
    // btnNetworkClick makes before calling it.
    btnNetwork->setVisible(static_cast<bool>(WNetConnectDialog));
    SetAllowCreate(false);
    // The selector is set with its handler detached, so CatchError_21 does not run and reset the
    // list to the drive it already shows.
    DetachDriveHandler();
    DriveList->SetDrive(DirList->Drive());
    AttachDriveHandler();
    DirListChange();
    edtDirectory->setText(DirList->DirectoryTrail());
    edtDirectory->selectAll();
    // The label's mnemonic then moves the focus to the path field.
    lblCurFolder->setBuddy(edtDirectory);
    OKButton->setFocus();
}

void TOrvoSelectDir::SetAllowCreate(bool Value) {
    if (Value == FAllowCreate)
        return;
    FAllowCreate = Value;
    btnCreate->setVisible(Value);
    edtNewFolder->setVisible(Value);
    pnlCreate->setVisible(Value);
}

QString TOrvoSelectDir::GetDirectory() const {
    return DirList->DirectoryTrail();
}

void TOrvoSelectDir::SetDirectory(const QString& Value) {
    if (Value.isEmpty())
        return;
    // Relative values resolve against the current directory; a result that does not start with '/'
    // is ignored and the dialog stays where it was.
    const QString full = QDir::cleanPath(QDir::current().absoluteFilePath(Value));
    if (!full.startsWith(QLatin1Char('/')))
        return;
    DetachDriveHandler();
    try {
        DirList->SetDirectory(full);
    } catch (const EFileError&) {
        // A folder the list cannot open falls back to the process's current directory.
        DirList->SetDirectory(QDir::currentPath());
    }
    DriveList->SetDrive(DirList->Drive());
    AttachDriveHandler();
}

void TOrvoSelectDir::DirListChange() {
    FileList->clear();
    // Hidden and system files are listed too, sorted by name without regard to case, and drawn in
    // the disabled text colour.
    const QStringList files =
        QDir(DirList->Directory())
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    const QColor gray = palette().color(QPalette::Disabled, QPalette::Text);
    for (const QString& name : files) {
        auto* item = new QListWidgetItem(name, FileList);
        item->setForeground(gray);
    }
    // The selector shows the file system the list is on, whatever moved the list.
    DetachDriveHandler();
    DriveList->SetDrive(DirList->Drive());
    AttachDriveHandler();
}

void TOrvoSelectDir::OKButtonClick() {
    // The question comes only when creation is allowed, prompting is on and the folder is missing;
    // answering No keeps the dialog open.
    if (FAllowCreate && FPrompt && !FolderExists(GetDirectory()) &&
        !AskQuestion(QStringLiteral("Confirm"),
                     QStringLiteral("The specified directory does not exist. Create it?")))
        return;
    accept();
}

void TOrvoSelectDir::btnNetworkClick() {
    if (WNetConnectDialog)
        WNetConnectDialog(this);
}

void TOrvoSelectDir::GoTo(const QString& Folder) {
    try {
        DirList->SetDirectory(Folder);
    } catch (const EFileError&) {
        // No such folder on this machine (a desktop without a Desktop folder, say).
        ErrorBeep();
    }
}

void TOrvoSelectDir::BitBtn1Click() {
    GoTo(SpecialFolder(CSIDL_DESKTOPDIRECTORY));
}

void TOrvoSelectDir::BitBtn2Click() {
    GoTo(SpecialFolder(CSIDL_PERSONAL));
}

void TOrvoSelectDir::CatchError_21() {
    DetachDriveHandler();
    // The list's drive is read before the change so that a drive that cannot be opened puts the
    // selector back on it; the handler stays detached so that restoring the selector does not call
    // this method again.
    const QString remembered = DirList->Drive();
    try {
        DirList->SetDrive(DriveList->Drive());
    } catch (const EFileError&) {
        MsgError(QStringLiteral("Error: Could not access drive."));
        DriveList->SetDrive(remembered);
    }
    AttachDriveHandler();
}

void TOrvoSelectDir::btnCreateClick() {
    // Trail's result is joined directly with the typed name; only results 0 and 1 from
    // ForceFolderMsg rebuild the list and move into the new folder, and any other result leaves
    // the list as it was.
    const QString newPath = Trail(DirList->Directory()) + edtNewFolder->text();
    const int result = ForceFolderMsg(newPath);
    if (result == 0 || result == 1) {
        DirList->BuildList();
        GoTo(newPath);
    }
}

void TOrvoSelectDir::edtDirectoryChange() {
    const QString typed = edtDirectory->text();
    // Runs on every keystroke; text that names no existing folder is ignored, so the list moves
    // only once the text names one.
    if (!FolderExists(typed))
        return;
    try {
        DirList->SetDirectory(typed);
    } catch (const EFileError&) {
        // An existing folder this user may not enter: the list stays where it is.
    }
}

// ---------------------------------------------------------------- SelectFolder

bool SelectFolder(const QString& Caption, QString& Folder, quint8 Options) {
    // Zero means the defaults: allow creation, create on accept, and prompt.
    if (Options == 0)
        Options = sdAllowCreate | sdPerformCreate | sdPrompt;
    Folder = Trail(Folder);

    // The dialog is parented to the active window, if any, and destroyed by the unique_ptr when
    // the function returns.
    auto dialog = std::make_unique<TOrvoSelectDir>(QApplication::activeWindow());
    // A missing start folder leaves the dialog where FormCreate put it.
    if (FolderExists(Folder))
        dialog->SetDirectory(Folder);
    dialog->setWindowTitle(Caption);
    dialog->SetAllowCreate(Options & sdAllowCreate);
    dialog->SetPrompt(Options & sdPrompt);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Qt scales by the screen's dots per inch itself; only the centring is left to do.
    if (const QScreen* screen = dialog->screen()) {
        const QRect area = screen->availableGeometry();
        // Centred on the screen's free area: 1920 by 1080 at (0, 0) with the dialog at 579 by 662
        // gives (671, 209).
        dialog->move(area.x() + area.width() / 2 - dialog->width() / 2,
                     area.y() + area.height() / 2 - dialog->height() / 2);
    }

    bool result = dialog->exec() == QDialog::Accepted;
    if (result) {
        // Folder is overwritten with the chosen path even when creating it then fails and false is
        // returned.
        Folder = Trail(dialog->GetDirectory());
        if (Options & sdPerformCreate) {
            int created = -1;
            // An EOrvoError from ForceFolder counts the same as a -1 result: an error message and
            // false.
            try {
                created = ForceFolder(Folder);
            } catch (const EOrvoError&) {
                created = -1;
            }
            if (created == -1) {
                MsgError(QStringLiteral("Cannot create folder ") + Folder);
                result = false;
            }
        }
    }
    return result;
}
