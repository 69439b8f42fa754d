/*
 * Tests the picture format registry. Extensions match without regard to case or a leading dot.
 * Register adds a loader and description for an extension, or replaces them, Unregister removes
 * them, and LoadFromFile picks the loader from the file's extension. Loading raises EOrvoError
 * when no loader matches, when the loader gives no bitmap or an empty one, or when a BMP file is
 * missing. TPictureFormatRegistration keeps a list of extensions registered for as long as the
 * object lives. Registrations are global, so each test removes what it adds.
 */
#include "platform/PictureFormats.h"

#include "platform/OrvoExceptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A loader that makes a bitmap of a size that tells which loader ran.
TPictureLoader MakeLoader(int width, int* calls = nullptr) {
    // width is captured by value; the calls pointer must outlive every use of the loader.
    return [width, calls](const QString&) {
        if (calls)
            ++*calls;
        // A one-row 24-bit bitmap whose width shows which loader produced it.
        return std::make_unique<TBitmap>(width, 1, TPixelFormat::pf24bit);
    };
}

TEST(PictureFormats, BmpIsKnownFromTheStart) {
    EXPECT_TRUE(TPictureFormats::IsRegistered(QStringLiteral("bmp")));
    EXPECT_TRUE(TPictureFormats::IsRegistered(QStringLiteral(".BMP")));
    EXPECT_TRUE(TPictureFormats::Extensions().contains(QStringLiteral("bmp")));
}

TEST(PictureFormats, RegisterLoadAndUnregister) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The file is never created; these test loaders ignore the path, so loading succeeds without
    // it.
    const QString file = temp.filePath(QStringLiteral("picture.XyZ"));
    int calls = 0;
    TPictureFormats::Register(QStringLiteral(".XyZ"), QStringLiteral("Test pictures"), MakeLoader(7, &calls));
    EXPECT_TRUE(TPictureFormats::IsRegistered(QStringLiteral("xyz")));
    EXPECT_EQ(TPictureFormats::Description(QStringLiteral("XYZ")), QStringLiteral("Test pictures"));
    // The file's ".XyZ" extension finds the loader registered as ".XyZ" through the same
    // case-insensitive match.
    EXPECT_EQ(TPictureFormats::LoadFromFile(file)->Width(), 7);
    EXPECT_EQ(calls, 1);

    // Registering again replaces the loader, and the extension is listed once.
    TPictureFormats::Register(QStringLiteral("xyz"), QStringLiteral("Other"), MakeLoader(9));
    EXPECT_EQ(TPictureFormats::LoadFromFile(file)->Width(), 9);
    EXPECT_EQ(TPictureFormats::Extensions().count(QStringLiteral("xyz")), 1);

    TPictureFormats::Unregister(QStringLiteral("XYZ"));
    EXPECT_FALSE(TPictureFormats::IsRegistered(QStringLiteral("xyz")));
    // An extension with no registration has an empty description.
    EXPECT_EQ(TPictureFormats::Description(QStringLiteral("xyz")), QString());
    // No loader is left for .xyz, so the load raises.
    EXPECT_THROW(TPictureFormats::LoadFromFile(file), EOrvoError);
    // Unregistering an extension twice is allowed.
    TPictureFormats::Unregister(QStringLiteral("xyz")); // unknown: nothing happens
}

TEST(PictureFormats, LoaderWithoutPictureIsAnError) {
    TPictureFormats::Register(QStringLiteral("none"), QString(),
                              [](const QString&) { return std::unique_ptr<TBitmap>(); });
    TPictureFormats::Register(QStringLiteral("blank"), QString(),
                              [](const QString&) { return std::make_unique<TBitmap>(); });
    EXPECT_THROW(TPictureFormats::LoadFromFile(QStringLiteral("/x/a.none")), EOrvoError);
    EXPECT_THROW(TPictureFormats::LoadFromFile(QStringLiteral("/x/a.blank")), EOrvoError);
    // A file without an extension matches no loader. None of these paths exist, and none is read.
    EXPECT_THROW(TPictureFormats::LoadFromFile(QStringLiteral("/x/no-extension")), EOrvoError);
    TPictureFormats::Unregister(QStringLiteral("none"));
    TPictureFormats::Unregister(QStringLiteral("blank"));
}

TEST(PictureFormats, RegistrationLastsAsLongAsItsObject) {
    {
        TPictureFormatRegistration registration({QStringLiteral("aaa"), QStringLiteral("bbb")},
                                                QStringLiteral("Two"), MakeLoader(3));
        EXPECT_TRUE(TPictureFormats::IsRegistered(QStringLiteral("aaa")));
        // The upper-case ".BBB" matches "bbb", the second extension of the registration.
        EXPECT_EQ(TPictureFormats::LoadFromFile(QStringLiteral("x.BBB"))->Width(), 3);
    }
    // Destroying the registration removes every extension it added.
    EXPECT_FALSE(TPictureFormats::IsRegistered(QStringLiteral("aaa")));
    EXPECT_FALSE(TPictureFormats::IsRegistered(QStringLiteral("bbb")));
}

TEST(PictureFormats, BmpFilesLoadThroughTheRegistry) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TBitmap bitmap(3, 2, TPixelFormat::pf24bit);
    bitmap.Image().setPixel(2, 1, qRgb(9, 8, 7));
    const QString file = temp.filePath(QStringLiteral("small.Bmp"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Written with the mixed-case extension "Bmp" to show that the built-in BMP loader is
        // found by case-insensitive match.
        out.write(bitmap.SaveToBmp());
    }
    const std::unique_ptr<TBitmap> loaded = TPictureFormats::LoadFromFile(file);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Width(), 3);
    EXPECT_EQ(loaded->Height(), 2);
    // The pixel set above survives the save and load round trip.
    EXPECT_EQ(loaded->Image().pixel(2, 1), qRgb(9, 8, 7));
    // The built-in loader raises for a missing file instead of returning an empty bitmap.
    EXPECT_THROW(TPictureFormats::LoadFromFile(temp.filePath(QStringLiteral("missing.bmp"))), EOrvoError);
}

} // namespace
