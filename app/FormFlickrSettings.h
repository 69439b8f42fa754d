#pragma once

#include "search/ServiceDefaults.h"

#include <QString>

// What the main window keeps between runs, by the sections and keys of its
// settings file. The defaults are those of a first start.
struct TFlickrSettings {
    // [MainForm]
    int Top = 100;
    int Left = 100;
    int Height = 450;
    int Width = 840;
    int Page = 0; // the page control's current page
    // [MainTab]
    QString SearchText = QStringLiteral("wallpapers");
    int PreviewWidth = 300;
    // [Settings]
    bool ResolutionFilter = false;
    int SortIndex = 0;
    int LicenceIndex = 0; // "Any licence"
    int MinHeight = 0;
    int MinWidth = 0;
    int ThumbSize = 1; // track-bar position 1..5
    QString ApiKey = ServiceDefaults::ApiKey;
    QString OutputFolder;
    // "Download all" leaves photos whose file is there already; off: it overwrites them.
    bool SkipExisting = false;
    // Author and licence written into each saved photo and credits.csv.
    bool Credits = false;
    // [Service]
    QString RestHost = ServiceDefaults::RestHost;
    QString ImageHostPattern = ServiceDefaults::ImageHostPattern;
    int ParallelTransfers = 6;
    QString CaFile; // PEM file of the certificate authorities to trust; empty: the system's
};

// A missing file, a missing key and a number that does not read as one give the
// default; OutputFolder's is DefaultOutput. The values are not range-checked:
// the controls that take them know their ranges. An image host pattern that is
// a former default reads as today's (ServiceDefaults::CurrentImageHostPattern).
TFlickrSettings ReadFlickrSettings(const QString& FileName, const QString& DefaultOutput);
// Writes every key, in the order above, and keeps what else the file holds.
// Raises EFileError when the file cannot be written.
void WriteFlickrSettings(const QString& FileName, const TFlickrSettings& Settings);
