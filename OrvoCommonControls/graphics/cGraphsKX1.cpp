/*
 * Turns a KX1 container into a plain JPEG stream and its decoded bitmap. LoadFromFile checks the
 * magic and picks the key it names. It unscrambles the first hundred JPEG bytes using the key and
 * the plain second hundred, and appends the rest unchanged. LoadInternalJpg then decodes the
 * stream into InternalJPG, and LoadKx1File keeps that picture only when it passes the size rule.
 */
#include "graphics/cGraphsKX1.h"

#include "platform/OrvoExceptions.h"
#include "graphics/cGraphics.h"

#include <array>

namespace {

constexpr int MagicSize = 8;
constexpr int ScrambledSize = 100;
constexpr char PlainKeyMagic[] = "KKXX0000";
constexpr char AltKeyMagic[] = "KKXX1111";
constexpr uchar PlainKey = 0x5D;
constexpr uchar AltKey = 0xC3;

// The unit's assertion failures report these lines, whatever the file's layout.
constexpr int SaveAsJpgAssertLine = 117;
constexpr int LoadInternalJpgAssertLine = 124;

// The magic is compared without regard to the case of ASCII letters only.
bool SameAsciiText(const QByteArray& text, const char* magic) {
    // Only a to z are folded, and just the first MagicSize bytes are compared.
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
    for (int i = 0; i < MagicSize; ++i)
        if (upper(text[i]) != upper(magic[i]))
            return false;
    return true;
}

} // namespace

TKx1Obj::TKx1Obj() : JpgStream(std::make_unique<TOrvoStream>()), InternalJPG(std::make_unique<TBitmap>()) {}

TKx1Obj::~TKx1Obj() {
    InternalJPG.reset();
    JpgStream.reset();
}

void TKx1Obj::Clear() {
    JpgStream->Clear();
    FFileName.clear();
}

bool TKx1Obj::LoadFromFile(const QString& FullFileName) {
    // The new name is kept even when the magic is then refused.
    Clear();
    FFileName = FullFileName;
    TOrvoStream file;
    file.LoadFromFile(FullFileName);
    const QByteArray magic = file.ReadBytes(MagicSize);
    if (!SameAsciiText(magic, PlainKeyMagic) && !SameAsciiText(magic, AltKeyMagic))
        return false;
    // Both magics were tested just above, so the alternate key is taken whenever the plain magic
    // does not match.
    const uchar key = SameAsciiText(magic, PlainKeyMagic) ? PlainKey : AltKey;

    std::array<uchar, ScrambledSize> scrambled;
    std::array<uchar, ScrambledSize> plain;
    file.ReadBuffer(scrambled.data(), ScrambledSize);
    file.ReadBuffer(plain.data(), ScrambledSize);
    // The stored head is NOT (J[i] XOR J[100 + i] XOR key); the second hundred is plain.
    std::array<uchar, ScrambledSize> head;
    // Complementing the stored byte and XORing away the plain byte and the key gives back the JPEG
    // byte, so both hundreds must be read before either is written.
    for (int i = 0; i < ScrambledSize; ++i)
        head[size_t(i)] = uchar(~scrambled[size_t(i)] ^ plain[size_t(i)] ^ key);

    JpgStream->WriteBuffer(head.data(), ScrambledSize);
    JpgStream->WriteBuffer(plain.data(), ScrambledSize);
    // The rest of the file is copied as it stands; nothing is added when the file ends at byte
    // 208.
    const qint64 rest = file.Size() - file.Position();
    if (rest > 0)
        JpgStream->CopyFrom(file, rest);
    LoadInternalJpg();
    return true;
}

void TKx1Obj::SaveAsJpg(const QString& FullFileName) {
    if (!JpgStream)
        RaiseAssertion(QStringLiteral("Assertion failure"), "cGraphsKX1", SaveAsJpgAssertLine);
    JpgStream->SaveToFile(FullFileName);
}

void TKx1Obj::LoadInternalJpg() {
    if (!JpgStream)
        RaiseAssertion(QStringLiteral("Assertion failure"), "cGraphsKX1", LoadInternalJpgAssertLine);
    JpgStream->SetPosition(0);
    // The earlier picture stays when these bytes cannot be decoded.
    InternalJPG = DecodeJpegBytes(JpgStream->Data());
}

std::unique_ptr<TBitmap> LoadKx1File(const QString& FileName) {
    TKx1Obj kx1;
    kx1.LoadFromFile(FileName);
    // After a refused magic nothing was decoded, so this is still the constructor's empty bitmap
    // and the side check gives none.
    const TBitmap& picture = *kx1.InternalJPG;
    if (picture.Width() < 1 || picture.Width() > MaxPictureSide || picture.Height() < 1 ||
        picture.Height() > MaxPictureSide)
        return nullptr;
    return std::move(kx1.InternalJPG);
}
