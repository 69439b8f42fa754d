#include "controls/OrvoStatusBar.h"

#include <QLabel>

TorvoStatusBar::TorvoStatusBar(QWidget* parent) : QStatusBar(parent), FText(new QLabel(this)) {
    FText->setObjectName(QStringLiteral("SimpleText"));
    FText->setTextFormat(Qt::PlainText);
    // A long message must not widen the window; it is cut at the bar's width instead.
    FText->setMinimumWidth(1);
    FText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(FText, 1);
}

QString TorvoStatusBar::SimpleText() const {
    return FText->text();
}

void TorvoStatusBar::SetSimpleText(const QString& text) {
    FText->setText(text);
}

void TorvoStatusBar::AddControl(QWidget* control, int stretch) {
    addPermanentWidget(control, stretch);
}
