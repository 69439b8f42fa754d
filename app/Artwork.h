#pragma once

#include <QIcon>
#include <QPixmap>

// The pictures of the main window, drawn in code so that they scale with no
// image files to ship: the toolbar icons (20 x 20) and the About page's logo
// (128 x 128).
QIcon SearchIcon();
QIcon DownloadIcon();
QIcon StopIcon();
QPixmap Logo();
