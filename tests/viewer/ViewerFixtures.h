#pragma once

#include "viewer/OrvoThumbViewerM.h"

#include <QImage>
#include <QProgressBar>
#include <QScrollBar>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

// Picture files made in code.
void WriteJpeg(const QString& path, int width, int height, QRgb color = qRgb(200, 60, 30));
void WriteImage(const QString& path, const QImage& image, const char* format);
// A file named like a picture that no decoder accepts.
void WriteGarbage(const QString& path);

// A viewer set up as the main window sets it up: its scroll bar and progress
// bar, spacing 2 and 128 x 72 boxes, in a shown window.
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Resizes the viewer so that its client area is width x height.
    void SetClientSize(int width, int height);
    // n picture files in the temporary folder, each added with AddPicture.
    void AddPictures(int n);
    QString FilePath(const QString& name) const { return Dir.filePath(name); }

    QTemporaryDir Dir;
    std::unique_ptr<QWidget> Host;
    QScrollBar* ScrollBar = nullptr;
    QProgressBar* ProgressBar = nullptr;
    TOrvoThumbs* Viewer = nullptr;
};
