#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <functional>

// The folder list of the folder chooser: the levels of the current folder's
// path from "/" down, then its subfolders. Double-click (or Enter) on an item
// moves there.
class TOrvoDirListBox : public QListWidget {
    Q_OBJECT
  public:
    // Item roles: the full path of the item, and its depth for the indentation.
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int LevelRole = Qt::UserRole + 1;

    // The owner becomes the parent window.
    explicit TOrvoDirListBox(QWidget* owner);

    // The current folder, without a final "/" (except the root "/").
    const QString& Directory() const { return FDirectory; }
    // Moves to Folder; one that does not exist or cannot be read raises EFileError
    // and leaves the list where it was.
    void SetDirectory(const QString& Folder);
    // The current folder, trailed.
    QString DirectoryTrail() const;

    // The mounted file system that holds the current folder (its mount point).
    QString Drive() const;
    // Moves to the root of that file system; EFileError when it cannot be read.
    void SetDrive(const QString& Root);

    bool ShowHidden() const { return FShowHidden; }
    void SetShowHidden(bool value);
    bool ShowSystem() const { return FShowSystem; }
    void SetShowSystem(bool value);

    // Fills the list for the current folder and filters.
    virtual void BuildList();

  signals:
    void OnChange();

  private:
    QString FDirectory;
    // Names that start with "." are the hidden ones here.
    bool FShowHidden = true;
    // Kept for the callers; no folder carries a system attribute on this platform.
    bool FShowSystem = true;

    QStringList ReadSubfolders() const;
};

// The drive selector of the folder chooser: the mounted file systems, the root first.
class TOrvoDriveList : public QComboBox {
    Q_OBJECT
  public:
    explicit TOrvoDriveList(QWidget* parent = nullptr);

    // Where the list of mount points comes from. Tests replace it; an empty
    // lister restores the real one. Returns the previous lister.
    using TVolumeLister = std::function<QStringList()>;
    static TVolumeLister SetVolumeLister(TVolumeLister lister);

    // Reads the mounted file systems again.
    void Refresh();
    // The selected mount point.
    QString Drive() const;
    // Selects the mount point Root (added to the list when it was not there).
    void SetDrive(const QString& Root);
};
