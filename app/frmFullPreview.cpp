/*
 * Builds a borderless, black, maximised dialog whose only layout child is a widget another window
 * lends it, with a small grey hint label floating above that widget. Lend puts the widget into the
 * zero-margin layout, and every key press goes through FormKeyDown, which closes the dialog
 * whatever the key was.
 */
#include "app/frmFullPreview.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

TfrmPreview::TfrmPreview(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Preview"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setWindowState(Qt::WindowMaximized);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The label is kept out of the layout and placed by hand at the top-left corner, so it floats
    // over the lent picture.
    lblClose = new QLabel(QStringLiteral("Press any key to close"), this);
    lblClose->setObjectName(QStringLiteral("lblClose"));
    QFont font = lblClose->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    lblClose->setFont(font);
    QPalette labelPalette = lblClose->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::gray);
    lblClose->setPalette(labelPalette);
    lblClose->move(4, 4);
    lblClose->adjustSize();
}

void TfrmPreview::Lend(QWidget* Image) {
    FImage = Image;
    layout()->addWidget(Image);
    Image->show();
    lblClose->raise(); // stays readable over the picture
}

void TfrmPreview::FormKeyDown(int) {
    close();
}

// The event is accepted so the key goes no further than this dialog.
void TfrmPreview::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event->key());
    event->accept();
}
