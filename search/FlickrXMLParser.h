#pragma once

#include "platform/OrvoExceptions.h"
#include "search/ServiceDefaults.h"
#include "search/uPhotoList.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QtGlobal>

// An answer of the photo service that cannot be read: not XML, or without a
// value the search needs (a photo without an owner, a page count that is not a number).
class EServiceAnswerError : public EOrvoError {
  public:
    using EOrvoError::EOrvoError;
};

// The service's sort code for an index of the sort list box; empty from 7 on.
QString SortCode(quint8 SortBy);

// Talks to the photo service's REST interface: builds the request for one
// page of a text search, reads the XML answer, and appends the photos that
// pass the minimum-size filter to the list it was given, one batch at a time.
// The main window owns the client and the list and sets the public fields.
class TFlicker {
  public:
    // The key a settings file starts with; the key box of the settings page
    // overrides it through ApiKey.
    static inline const QString DefaultApiKey = ServiceDefaults::ApiKey;

    TFlicker() = default;
    TFlicker(const TFlicker&) = delete;
    TFlicker& operator=(const TFlicker&) = delete;

    qint32 FTotalPages = 0;       // "pages" of the last answer
    qint32 FTotalPhotos = 0;      // "total" of the last answer
    QDomDocument XMLDoc;          // the last answer
    QDomElement PhotoNodes;       // its "photos" element
    qint32 SkipedPics = 0;        // dropped by the filter since the last page request began
    qint32 CurPage = 1;           // the next page to request, 1-based
    bool DownloadAborted = false; // stop request; cleared at every page request
    quint8 SortBy = 0;
    bool FilterImages = false;
    QString SearchString = QStringLiteral("summer");
    qint32 PicsPerPage = 32;
    TPhotoList* PhotoList = nullptr; // not owned

    // Scheme and host (and port) of the REST endpoint; the path is fixed.
    QString RestHost = ServiceDefaults::RestHost;
    QString ApiKey = DefaultApiKey;

    qint32 TotalPages() const { return FTotalPages; }
    qint32 TotalPhotos() const { return FTotalPhotos; }

    // The request for page CurPage. The key and the text are percent-encoded,
    // so that what the user typed reaches the service unchanged.
    QString SearchURL() const;
    // Requests one page and loads its answer; true when it is usable. An
    // answer that cannot be read raises EServiceAnswerError.
    bool PerformSearch();
    // Fills a zeroed record from the photo element at NodeNumber; false when
    // it has no "id". A photo without a value it needs raises EServiceAnswerError.
    bool GetPhotoDetails(int NodeNumber, PPhotoDetail Photo);
    // Appends one batch (PicsPerPage photos) to PhotoList, paging as needed.
    void BuildPhotoList();
};
