#pragma once

// The canvas through which the string grid paints a cell. The grid's geometry
// and painting code lives in GridPainting.cpp.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// The drawing state a cell sees: a painter plus the brush and font colour that
// the grid chose for the cell, so that an overriding drawing continues with the
// same background and text colour. Valid only while a cell is being drawn.
class TGridCanvas {
  public:
    QPainter* Painter = nullptr;
    QColor BrushColor = Qt::white;
    QColor FontColor = Qt::black;
    QColor PenColor = Qt::black;
    QFont Font;

    void FillRect(const QRect& rect) const;
    // Fills rect with the brush, then writes text with its top-left corner at
    // (x, y), clipped to rect.
    void TextRect(const QRect& rect, int x, int y, const QString& text) const;
    // A filled rectangle outlined in the pen colour; right and bottom exclusive.
    void Rectangle(int left, int top, int right, int bottom) const;
    void SetPixel(int x, int y, const QColor& color) const;
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
};
