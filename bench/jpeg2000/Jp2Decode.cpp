// jp2-decode: decodes a JPEG 2000 file with the program's own adaptor, for the
// jp2-vs-opj script.
//
//   jp2-decode FILE [--runs N] [--threads N] [--out FILE.ppm]
//       decodes FILE N times (default 1) and prints each run's wall time in
//       milliseconds; --out writes the last decode as a binary PPM, which is
//       the work opj_decompress does for the same file
//   jp2-decode --make FILE WIDTH HEIGHT
//       writes a lossless 24-bit JP2 of a photo-like picture: smooth shading
//       with grain, so the codec has neither flat nor random data
#include "jpeg2000/Jpeg2000Bitmap.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

int Usage() {
    std::fputs("usage: jp2-decode FILE [--runs N] [--threads N] [--out FILE.ppm]\n"
               "       jp2-decode --make FILE WIDTH HEIGHT\n",
               stderr);
    return 2;
}

int Make(const QString& fileName, int width, int height) {
    TJpeg2000Bitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        uchar* pixel = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const double shade = 0.5 + 0.25 * std::sin(x * 0.004) + 0.2 * std::cos(y * 0.003 + x * 0.001);
            for (int c = 0; c < 3; ++c) {
                const int grain = int((state >> (8 * c)) & 15) - 8;
                const double value = 255.0 * shade * (0.8 + 0.1 * c) + grain;
                pixel[c] = uchar(std::clamp(int(value), 0, 255));
            }
        }
    }
    bitmap.SetLosslessCompression(true);
    bitmap.SaveToFile(fileName);
    return 0;
}

void WritePpm(const TBitmap& bitmap, const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot create the output file");
    const int width = bitmap.Width();
    const int pixelBytes = TBitmap::BytesPerPixel(bitmap.PixelFormat());
    file.write(QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(bitmap.Height()).toLatin1());
    QByteArray row(qsizetype(width) * 3, '\0');
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uchar* pixel = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, pixel += pixelBytes) {
            // Bitmaps keep B, G, R; grey bitmaps hold one byte.
            const bool grey = pixelBytes == 1;
            row[3 * x] = char(grey ? pixel[0] : pixel[2]);
            row[3 * x + 1] = char(grey ? pixel[0] : pixel[1]);
            row[3 * x + 2] = char(pixel[0]);
        }
        file.write(row);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    try {
        if (!arguments.isEmpty() && arguments[0] == QLatin1String("--make")) {
            if (arguments.size() != 4)
                return Usage();
            return Make(arguments[1], arguments[2].toInt(), arguments[3].toInt());
        }
        if (arguments.isEmpty())
            return Usage();
        const QString input = arguments[0];
        int runs = 1;
        int threads = 0;
        QString output;
        for (qsizetype i = 1; i < arguments.size(); i += 2) {
            if (i + 1 >= arguments.size())
                return Usage();
            if (arguments[i] == QLatin1String("--runs"))
                runs = arguments[i + 1].toInt();
            else if (arguments[i] == QLatin1String("--threads"))
                threads = arguments[i + 1].toInt();
            else if (arguments[i] == QLatin1String("--out"))
                output = arguments[i + 1];
            else
                return Usage();
        }
        if (runs < 1 || threads < 0)
            return Usage();
        TJpeg2000Bitmap bitmap;
        bitmap.SetDecoderThreadCount(threads);
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            bitmap.LoadFromFile(input);
            std::printf("%.1f ms\n", double(timer.nsecsElapsed()) / 1e6);
        }
        if (!output.isEmpty())
            WritePpm(bitmap, output);
        return 0;
    } catch (const EOrvoError& error) {
        std::fprintf(stderr, "jp2-decode: %s\n", qPrintable(error.Message()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jp2-decode: %s\n", error.what());
    }
    return 1;
}
