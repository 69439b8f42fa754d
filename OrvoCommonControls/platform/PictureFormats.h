#pragma once

#include "platform/Bitmap.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The picture object's format registry: which loader opens a picture file,
// chosen by the file's extension (case-insensitive, without the dot). BMP is
// the registry's own format; the image units add theirs while they are loaded.
using TPictureLoader = std::function<std::unique_ptr<TBitmap>(const QString& fileName)>;

struct TPictureFormat {
    QString Extension;
    QString Description;
    TPictureLoader Loader;
};

class TPictureFormats {
  public:
    // Adds a format or replaces the loader of an extension already known.
    static void Register(const QString& extension, const QString& description, TPictureLoader loader);
    static void Unregister(const QString& extension);
    static bool IsRegistered(const QString& extension);
    static QStringList Extensions();
    static QString Description(const QString& extension);

    // Opens a picture file through the loader of its extension. Raises
    // EOrvoError for an unknown extension or a file the loader cannot read.
    static std::unique_ptr<TBitmap> LoadFromFile(const QString& fileName);
};

// Registers formats for as long as it lives: a unit keeps one as a static object
// so that its formats are known while the unit is loaded.
class TPictureFormatRegistration {
  public:
    TPictureFormatRegistration(QStringList extensions, const QString& description, TPictureLoader loader);
    ~TPictureFormatRegistration();
    TPictureFormatRegistration(const TPictureFormatRegistration&) = delete;
    TPictureFormatRegistration& operator=(const TPictureFormatRegistration&) = delete;

  private:
    QStringList FExtensions;
};
