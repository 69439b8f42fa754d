/*
 * Checks whether a GUI application object exists, then drives the busy cursor through the
 * override-cursor stack, the beep through QApplication, and the clipboard through a replaceable
 * writer held in a function-local static. SetClipboardText retries that writer and turns repeated
 * failure into one error.
 */
#include "platformgui/cIOGui.h"

#include "platform/OrvoExceptions.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace {

// The clipboard and the cursor exist only in a program with a user interface.
bool HasGui() {
    // Also false before any application object exists, since casting a null instance yields null.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

void DefaultClipboardWriter(const QString& Text) {
    if (!HasGui())
        throw EOrvoError(QStringLiteral("No clipboard available"));
    QGuiApplication::clipboard()->setText(Text);
}

TClipboardWriter& ClipboardWriter() {
    static TClipboardWriter writer;
    return writer;
}
} // namespace

void CursorBusy() {
    if (!HasGui())
        return;
    // Replaces the top override instead of pushing another, so repeated calls leave one entry for
    // CursorNotBusy to pop.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void CursorNotBusy() {
    if (!HasGui())
        return;
    // Pops every override on the stack, including any pushed outside these functions.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void SetClipboardText(const QString& Text) {
    const TClipboardWriter& writer = ClipboardWriter();
    constexpr int Attempts = 5;
    // Only EOrvoError is retried and any other exception leaves at once. Five attempts sleep at
    // most four times, about 60 ms in all.
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        try {
            if (writer)
                writer(Text);
            else
                DefaultClipboardWriter(Text);
            return;
        } catch (const EOrvoError&) {
            if (attempt == Attempts)
                break;
            QThread::msleep(15);
        }
    }
    throw EOrvoError(QStringLiteral("Cannot set clipboard"));
}

TClipboardWriter SetClipboardWriter(TClipboardWriter Writer) {
    TClipboardWriter previous = std::move(ClipboardWriter());
    ClipboardWriter() = std::move(Writer);
    return previous;
}

void ErrorBeep() {
    // Without a user interface (a command-line tool, a worker) there is nothing to beep with.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}
