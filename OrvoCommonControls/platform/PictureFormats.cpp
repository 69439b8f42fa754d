/*
 * Maps file extensions to picture loaders in one process-wide table guarded by a mutex. Extensions
 * are stored without a leading dot and in lower case, each paired with a description and a loader
 * that turns a file into a bitmap. LoadFromFile picks the loader by the file's suffix, and
 * TPictureFormatRegistration adds a group of extensions for the lifetime of one object and removes
 * them when it is destroyed.
 */
#include "platform/PictureFormats.h"

#include "platform/OrvoExceptions.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <vector>

namespace {

struct TRegistry {
    QMutex Lock;
    std::vector<TPictureFormat> Formats;

    TRegistry() {
        // The bmp loader is added as the table is built, so it is listed first; Unregister can
        // still remove it.
        Formats.push_back({QStringLiteral("bmp"), QStringLiteral("Bitmaps"), [](const QString& fileName) {
                               auto bitmap = std::make_unique<TBitmap>();
                               bitmap->LoadFromBmpFile(fileName);
                               return bitmap;
                           }});
    }

    std::vector<TPictureFormat>::iterator Find(const QString& extension) {
        return std::find_if(Formats.begin(), Formats.end(), [&](const TPictureFormat& format) {
            return format.Extension.compare(extension, Qt::CaseInsensitive) == 0;
        });
    }
};

TRegistry& Registry() {
    // Built on first use; a function-local static is initialised once even when threads reach it
    // at the same time.
    static TRegistry registry;
    return registry;
}

QString Normalised(const QString& extension) {
    // Example: ".PNG" and "png" both become "png"; only one leading dot is removed.
    return extension.startsWith(QLatin1Char('.')) ? extension.mid(1).toLower() : extension.toLower();
}

} // namespace

void TPictureFormats::Register(const QString& extension, const QString& description, TPictureLoader loader) {
    TRegistry& registry = Registry();
    QMutexLocker locker(&registry.Lock);
    const QString key = Normalised(extension);
    auto known = registry.Find(key);
    if (known != registry.Formats.end())
        *known = {key, description, std::move(loader)};
    else
        registry.Formats.push_back({key, description, std::move(loader)});
}

void TPictureFormats::Unregister(const QString& extension) {
    TRegistry& registry = Registry();
    QMutexLocker locker(&registry.Lock);
    auto known = registry.Find(Normalised(extension));
    if (known != registry.Formats.end())
        registry.Formats.erase(known);
}

bool TPictureFormats::IsRegistered(const QString& extension) {
    TRegistry& registry = Registry();
    QMutexLocker locker(&registry.Lock);
    return registry.Find(Normalised(extension)) != registry.Formats.end();
}

QStringList TPictureFormats::Extensions() {
    TRegistry& registry = Registry();
    QMutexLocker locker(&registry.Lock);
    QStringList extensions;
    for (const TPictureFormat& format : registry.Formats)
        extensions << format.Extension;
    return extensions;
}

QString TPictureFormats::Description(const QString& extension) {
    TRegistry& registry = Registry();
    QMutexLocker locker(&registry.Lock);
    auto known = registry.Find(Normalised(extension));
    return known != registry.Formats.end() ? known->Description : QString();
}

std::unique_ptr<TBitmap> TPictureFormats::LoadFromFile(const QString& fileName) {
    // suffix() is the text after the last dot: "scan.v2.BMP" gives "BMP", and a name without a dot
    // gives an empty extension that matches no format.
    const QString extension = QFileInfo(fileName).suffix();
    TPictureLoader loader;
    {
        TRegistry& registry = Registry();
        QMutexLocker locker(&registry.Lock);
        auto known = registry.Find(Normalised(extension));
        if (known == registry.Formats.end())
            throw EOrvoError(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
        // The loader is copied so that it runs after the lock is released: a slow load does not
        // hold up other threads, and a loader may use the registry itself.
        loader = known->Loader;
    }
    std::unique_ptr<TBitmap> bitmap = loader(fileName);
    // A loader that returns null or an empty bitmap is reported the same way as a file that cannot
    // be read.
    if (!bitmap || bitmap->Empty())
        throw EOrvoError(QStringLiteral("Cannot load picture \"%1\"").arg(fileName));
    return bitmap;
}

TPictureFormatRegistration::TPictureFormatRegistration(QStringList extensions, const QString& description,
                                                       TPictureLoader loader)
    : FExtensions(std::move(extensions)) {
    // Every extension in the list gets the same description and its own copy of the loader.
    for (const QString& extension : FExtensions)
        TPictureFormats::Register(extension, description, loader);
}

TPictureFormatRegistration::~TPictureFormatRegistration() {
    for (const QString& extension : FExtensions)
        TPictureFormats::Unregister(extension);
}
