#pragma once

// The product family's private ".KX1" thumbnail container, read only: an 8-byte
// magic, then a JPEG whose first 200 bytes are stored scrambled.

#include "platform/Bitmap.h"
#include "foundation/OrvoStreamHelper.h"

#include <QString>

#include <memory>

class TKx1Obj {
  public:
    TKx1Obj();
    ~TKx1Obj();
    TKx1Obj(const TKx1Obj&) = delete;
    TKx1Obj& operator=(const TKx1Obj&) = delete;

    // Empties JpgStream and the file name; InternalJPG keeps its picture.
    void Clear();
    // True when the magic was recognised and the JPEG rebuilt and decoded. An
    // unrecognised magic gives false and leaves JpgStream empty. Raises for a
    // missing or unreadable file, a file too short for its magic or for the
    // scrambled head (ETruncatedData), and with the JPEG library's message for a
    // payload it cannot decode. A payload whose side lies outside 1..32767 also
    // raises, before its pixels are allocated: no caller could use it.
    bool LoadFromFile(const QString& FullFileName);
    // Writes the rebuilt JPEG bytes, replacing the file.
    void SaveAsJpg(const QString& FullFileName);
    // Decodes JpgStream from its first byte into InternalJPG.
    void LoadInternalJpg();

    const QString& FileName() const { return FFileName; }

    std::unique_ptr<TOrvoStream> JpgStream; // the plain JPEG bytes
    std::unique_ptr<TBitmap> InternalJPG;   // their decoded picture; empty until one was decoded

  private:
    QString FFileName;
};

// The container loader of the format dispatch: none for an unrecognised magic or
// a picture outside the size rule; raises for a file it cannot read.
std::unique_ptr<TBitmap> LoadKx1File(const QString& FileName);
