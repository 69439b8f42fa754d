#pragma once

// A temporary folder the graphics tests put their picture files in.

#include "PictureFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class PictureFolder {
  public:
    // The file's path, with Bytes written there (a failure to write fails the test).
    QString Put(const QString& name, const QByteArray& bytes) {
        const QString path = FDir.filePath(name);
        EXPECT_TRUE(Fixtures::WriteFile(path, bytes)) << path.toStdString();
        return path;
    }
    QString Path(const QString& name) const { return FDir.filePath(name); }

  private:
    QTemporaryDir FDir;
};
