#include "platformgui/ExceptionDisplay.h"
#include "platformgui/MessageBoxes.h"
#include "app/FormFlickr.h"

#include <QApplication>
#include <QDir>
#include <QProxyStyle>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

// Every event goes through notify: an exception that a handler lets out is
// shown here with its message, and the event loop goes on, so the window
// stays usable.
class TFramehaulApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            ShowException(std::current_exception());
            return false;
        }
    }
};

// Access keys are shown underlined at all times, not only while Alt is held.
class TFramehaulStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_UnderlineShortcut)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Saves a picture of each page into Folder and ends the program (the
// screenshot script uses it to check the layout).
void GrabPagesInto(TfrmFlickr& window, const QString& Folder) {
    QDir().mkpath(Folder);
    const char* const names[] = {"wallpapers", "settings", "about"};
    for (int page = 0; page < window.pgCtrl->count(); ++page) {
        window.pgCtrl->setCurrentIndex(page);
        QApplication::processEvents();
        window.grab().save(
            QDir(Folder).filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(names[page]))));
    }
    window.pgCtrl->setCurrentIndex(0);
    window.close();
}

} // namespace

int main(int argc, char** argv) {
    TFramehaulApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Framehaul"));
    // Ties the window to its menu entry and icon (Wayland asks for it).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zenfara.Framehaul"));
    QApplication::setStyle(new TFramehaulStyle); // the application owns it
    InstallMessageBoxes();
    TfrmFlickr window;
    window.show();

    const QStringList arguments = QApplication::arguments();
    // Each status text on standard error as it is set: scripts (the window's
    // benchmark among them) learn from it when a command has ended.
    if (arguments.contains(QStringLiteral("--trace-status")))
        QObject::connect(&window, &TfrmFlickr::StatusChanged, [](const QString& Text) {
            std::fprintf(stderr, "status: %s\n", Text.toLocal8Bit().constData());
            std::fflush(stderr);
        });
    const qsizetype grab = arguments.indexOf(QStringLiteral("--grab-pages"));
    if (grab >= 0 && grab + 1 < arguments.size()) {
        const QString folder = arguments[grab + 1];
        QTimer::singleShot(500, &window, [&window, folder] { GrabPagesInto(window, folder); });
    }
    return app.exec();
}
