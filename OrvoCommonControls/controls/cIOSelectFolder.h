#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;
class TOrvoDirListBox;
class TOrvoDriveList;
class TOrvoSplitter;

// The folder chooser. SelectFolder (below) runs it; what it returns is always
// the folder list's folder, never the text of the path box.
class TOrvoSelectDir : public QDialog {
    Q_OBJECT
  public:
    explicit TOrvoSelectDir(QWidget* parent = nullptr);

    bool AllowCreate() const { return FAllowCreate; }
    void SetAllowCreate(bool Value);
    bool Prompt() const { return FPrompt; }
    void SetPrompt(bool Value) { FPrompt = Value; }
    // The list's folder, trailed.
    QString GetDirectory() const;
    void SetDirectory(const QString& Value);

    // The controls, named as the handlers below refer to them.
    QLabel* lblCurFolder;
    QLineEdit* edtDirectory;
    TOrvoDriveList* DriveList;
    TOrvoDirListBox* DirList;
    TOrvoSplitter* Splitter;
    QListWidget* FileList;
    QWidget* pnlCreate;
    QPushButton* btnCreate;
    QLineEdit* edtNewFolder;
    QLabel* Label1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QPushButton* btnNetwork;

    void FormCreate();
    void DirListChange();
    void OKButtonClick();
    void btnNetworkClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void CatchError_21();
    void btnCreateClick();
    void edtDirectoryChange();

  private:
    bool FAllowCreate = true; // FormCreate turns it off together with the create row
    bool FPrompt = false;
    // The legacy network-connection dialog; no current platform offers it.
    std::function<void(QWidget* Owner)> WNetConnectDialog;
    QMetaObject::Connection FDriveConnection;

    void AttachDriveHandler();
    void DetachDriveHandler();
    void GoTo(const QString& Folder);
};

// Options of SelectFolder, bits of one byte; 0 means all three.
constexpr quint8 sdAllowCreate = 1;   // the dialog offers to create a subfolder
constexpr quint8 sdPerformCreate = 2; // the chosen folder is created after OK
constexpr quint8 sdPrompt = 4;        // ask before accepting a folder that does not exist

// Runs the folder chooser. True when the user pressed OK; Folder then holds the
// chosen folder, trailed. An empty Folder raises "Empty path cannot be trailed.".
bool SelectFolder(const QString& Caption, QString& Folder, quint8 Options = 0);
