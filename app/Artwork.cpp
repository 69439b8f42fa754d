/*
 * Each icon is painted by a lambda onto a transparent, antialiased 20 x 20 pixmap from DrawIcon,
 * in pixel coordinates 0 to 20; Logo paints its own 128 x 128 pixmap the same way.
 */
#include "app/Artwork.h"

#include <QPainter>

#include <functional>

namespace {

QIcon DrawIcon(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}

} // namespace

QIcon SearchIcon() {
    return DrawIcon([](QPainter& p) {
        p.setPen(QPen(QColor(0x20, 0x50, 0x90), 2.5));
        // The lens is a ring centred at (8, 8) with radius 5.
        p.drawEllipse(QRectF(3, 3, 10, 10));
        p.setPen(QPen(QColor(0x20, 0x50, 0x90), 3.5, Qt::SolidLine, Qt::RoundCap));
        // The handle starts at (12.5, 12.5), about 6.4 from the lens centre, just past the ring's
        // outer edge at 6.25.
        p.drawLine(QPointF(12.5, 12.5), QPointF(17, 17));
    });
}

QIcon DownloadIcon() {
    return DrawIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2E, 0x8B, 0x3C));
        // The shaft spans x 7.5 to 12.5, centred on 10, and ends at y 10, one unit inside the
        // arrowhead that starts at y 9, so no gap shows.
        p.drawRect(QRectF(7.5, 2, 5, 8));
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(17, 9), QPointF(10, 16)}));
        p.setBrush(QColor(0x50, 0x50, 0x50));
        // The tray sits at y 17 to 19, one unit below the arrow's tip at 16.
        p.drawRect(QRectF(3, 17, 14, 2));
    });
}

QIcon StopIcon() {
    return DrawIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC0, 0x20, 0x20));
        p.drawRoundedRect(QRectF(3, 3, 14, 14), 2, 2);
    });
}

QPixmap Logo() {
    QPixmap pixmap(128, 128);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 128);
    sky.setColorAt(0, QColor(0x1E, 0x5A, 0xA8));
    sky.setColorAt(1, QColor(0x7F, 0xC4, 0xF0));
    p.setBrush(sky);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 18, 18);
    p.setBrush(QColor(0x2F, 0x6B, 0x35));
    // The hills run from edge to edge, ending at y 106, where the rounded corners (radius 18,
    // starting at y 106) begin.
    p.drawPolygon(QPolygonF({QPointF(4, 104), QPointF(44, 56), QPointF(70, 86), QPointF(90, 66),
                             QPointF(124, 104), QPointF(124, 106), QPointF(4, 106)}));
    p.setBrush(QColor(0xFF, 0xD7, 0x4A));
    p.drawEllipse(QRectF(86, 18, 22, 22));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(54);
    p.setFont(font);
    p.setPen(Qt::white);
    // The letter is centred in the box above the hills' base, at y 50.
    p.drawText(QRectF(4, 4, 120, 92), Qt::AlignCenter, QStringLiteral("F"));
    return pixmap;
}
