/*
 * Folder list and mount-point selector for a folder chooser. The list shows each level of the
 * current folder's path from "/" down, indented by depth through a delegate, with the current
 * folder in bold, then its subfolders one level deeper. Each item stores its full path, and
 * activating an item moves the list there. The selector lists mount points from a replaceable
 * lister, with "/" first when it is reported.
 */
#include "controls/OrvoDirectoryListBox.h"

#include "platform/OrvoExceptions.h"
#include "foundation/OrvoTPU.h"
#include "platformgui/cIOGui.h"
#include "foundation/cIO.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStorageInfo>
#include <QStyledItemDelegate>

namespace {

// Indents every item by its depth, so the path reads as a tree.
class TLevelDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Indent per depth in pixels: an item at level 3 is drawn 36 pixels further right, and its
    // size hint grows by 36 pixels so the text is not clipped.
    static constexpr int Step = 12;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        shifted.rect.adjust(index.data(TOrvoDirListBox::LevelRole).toInt() * Step, 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += index.data(TOrvoDirListBox::LevelRole).toInt() * Step;
        return size;
    }
};

QString FullFolderPath(const QString& Folder) {
    // Absolute, without "." or ".." parts or a final slash: with current folder /usr,
    // "share/../lib/" gives "/usr/lib".
    return QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
}

bool CanEnter(const QString& Path) {
    const QFileInfo info(Path);
    // Entering needs a folder that is readable and has execute permission, so its entries can be
    // listed.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QStringList MountedRoots() {
    QStringList roots;
    // Only ready volumes count, and a root shared by several volumes is listed once.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots.append(volume.rootPath());
    return roots;
}

TOrvoDriveList::TVolumeLister& VolumeLister() {
    // Shared by every drive list; SetVolumeLister swaps it.
    static TOrvoDriveList::TVolumeLister lister = MountedRoots;
    return lister;
}

} // namespace

// ---------------------------------------------------------------- TOrvoDirListBox

TOrvoDirListBox::TOrvoDirListBox(QWidget* owner) : QListWidget(owner) {
    setItemDelegate(new TLevelDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    FDirectory = FullFolderPath(QDir::currentPath());
    BuildList();
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        try {
            SetDirectory(item->data(PathRole).toString());
        } catch (const EFileError&) {
            // The folder went away since the list was built: show what is there now.
            ErrorBeep();
            BuildList();
        }
    });
}

QString TOrvoDirListBox::DirectoryTrail() const {
    return Trail(FDirectory);
}

void TOrvoDirListBox::SetDirectory(const QString& Folder) {
    // An empty name fails like a missing folder. Moving to the current folder does nothing and
    // emits no OnChange.
    const QString path = Folder.isEmpty() ? QString() : FullFolderPath(Folder);
    if (path.isEmpty() || !CanEnter(path))
        throw EFileError(QStringLiteral("Path does not exist."));
    if (path == FDirectory)
        return;
    FDirectory = path;
    BuildList();
    emit OnChange();
}

QString TOrvoDirListBox::Drive() const {
    const QStorageInfo volume(FDirectory);
    // Falls back to "/" when no volume holds the current folder.
    return volume.isValid() ? volume.rootPath() : QStringLiteral("/");
}

void TOrvoDirListBox::SetDrive(const QString& Root) {
    if (Root != Drive())
        SetDirectory(Root);
}

void TOrvoDirListBox::SetShowHidden(bool value) {
    if (value == FShowHidden)
        return;
    FShowHidden = value;
    BuildList();
}

void TOrvoDirListBox::SetShowSystem(bool value) {
    if (value == FShowSystem)
        return;
    FShowSystem = value;
    BuildList();
}

QStringList TOrvoDirListBox::ReadSubfolders() const {
    // Sorted by name, ignoring case; "." and ".." are left out.
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (FShowHidden)
        filters |= QDir::Hidden;
    if (FShowSystem)
        filters |= QDir::System;
    // QDir::System also brings in pipes, sockets and broken links: only folders are kept.
    QStringList names;
    for (const QFileInfo& entry : QDir(FDirectory).entryInfoList(filters, QDir::Name | QDir::IgnoreCase))
        if (entry.isDir() && entry.fileName() != QStringLiteral("System Volume Information"))
            names.append(entry.fileName());
    return names;
}

void TOrvoDirListBox::BuildList() {
    // Painting is off while the list is rebuilt, so the emptied list is never drawn.
    setUpdatesEnabled(false);
    clear();
    const QIcon opened = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const auto addItem = [this](const QIcon& icon, const QString& text, const QString& path, int level) {
        auto* item = new QListWidgetItem(icon, text, this);
        item->setData(PathRole, path);
        item->setData(LevelRole, level);
        return item;
    };

    // For "/usr/share/doc" the items are "/" at level 0, then "usr" (path "/usr", level 1),
    // "share" ("/usr/share", 2) and "doc" ("/usr/share/doc", 3), the last becoming current and
    // bold. For "/" only the root item is added, and it is the current one.
    const QStringList levels = FDirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QListWidgetItem* current = addItem(opened, QStringLiteral("/"), QStringLiteral("/"), 0);
    QString path;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        path += QLatin1Char('/') + levels[i];
        current = addItem(opened, levels[i], path, int(i) + 1);
    }
    QFont bold = current->font();
    bold.setBold(true);
    current->setFont(bold);

    const QString parent = Trail(FDirectory);
    // Subfolders sit one level below the current folder: level 4 in the example above.
    const int subLevel = int(levels.size()) + 1;
    for (const QString& name : ReadSubfolders())
        addItem(closed, name, parent + name, subLevel);

    setCurrentItem(current);
    setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- TOrvoDriveList

TOrvoDriveList::TVolumeLister TOrvoDriveList::SetVolumeLister(TVolumeLister lister) {
    TVolumeLister previous = VolumeLister();
    VolumeLister() = lister ? std::move(lister) : TVolumeLister(MountedRoots);
    return previous;
}

TOrvoDriveList::TOrvoDriveList(QWidget* parent) : QComboBox(parent) {
    Refresh();
}

void TOrvoDriveList::Refresh() {
    // ["/mnt/b", "/", "/media/A", "/"] becomes "/", "/media/A", "/mnt/b". When the lister gives
    // nothing, "/" is listed alone, and a list without "/" gets no root entry.
    QStringList roots = VolumeLister()();
    roots.removeDuplicates();
    roots.sort(Qt::CaseInsensitive);
    // The root of the whole tree comes first, then the other mount points in order.
    if (roots.removeAll(QStringLiteral("/")) > 0 || roots.isEmpty())
        roots.prepend(QStringLiteral("/"));
    // Signals are blocked while refilling. The earlier selection is kept by its text, or the first
    // entry is selected when that mount point is gone.
    const QSignalBlocker blocker(this);
    const QString selected = currentText();
    clear();
    addItems(roots);
    if (!selected.isEmpty())
        setCurrentIndex(qMax(0, findText(selected)));
}

QString TOrvoDriveList::Drive() const {
    return currentText();
}

void TOrvoDriveList::SetDrive(const QString& Root) {
    // An unknown root is appended at the end, outside the sorted order. Refresh drops it again
    // unless the lister reports it.
    int index = findText(Root);
    if (index < 0) {
        addItem(Root);
        index = count() - 1;
    }
    setCurrentIndex(index);
}
