#pragma once

#include "search/uPhotoList.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// Reading one answer of flickr.photos.search (REST format) into values. A pure
// function over the bytes: no I/O, no shared state, safe on any thread. It
// reads in time linear in the size of the answer, whatever the answer holds.
//
//     const TServiceAnswer answer = ReadServiceAnswer(body, {.MaxPhotos = perPage});
//     if (!answer.Ok)
//         status(answer.Reason);            // "the answer is not XML (...)"
//     for (const TFoundPhoto& photo : answer.Photos) ...
//     for (const TSkippedPhoto& bad : answer.Skipped) log(bad.Reason);

// One usable photo of an answer.
struct TFoundPhoto {
    TPhotoDetail Detail; // Title cleaned for file names (CorrectFileName); all four size slots;
                         // RawTitle, OwnerName and License as sent
    QString RawTitle;    // the title exactly as the service sent it (as Detail.RawTitle)
};

// A photo element that could not be used; the rest of its page stands.
struct TSkippedPhoto {
    qint32 Page = 0;     // the page it came with; 0 where only the answer is known
    qsizetype Index = 0; // its place among the page's photo elements, from 0
    QString ID;          // as sent (shortened); empty when it has none
    QString Reason;      // "photo 123 has no owner"
};

// What the service says when it refuses a search (stat="fail").
struct TServiceError {
    int Code = 0; // the err element's code; 0 when it gives none that is a number
    QString Message;
};

struct TAnswerLimits {
    // Real answers stay under a megabyte at the largest page size.
    qsizetype MaxBodyBytes = 16 * 1024 * 1024;
    // Real answers nest three deep (rsp, photos, photo).
    int MaxDepth = 32;
    // A photo element carries about twenty attributes with four sizes. The XML
    // reader compares an element's attributes pair by pair, so this bounds its time.
    int MaxAttributes = 64;
    // The page size that was asked for: photo elements past it are not read.
    qsizetype MaxPhotos = 500;
};

struct TServiceAnswer {
    bool Ok = false;
    QString Reason; // why the page cannot be used; empty when Ok

    // Set when the service refused the search (stat="fail"), kept as it said it.
    std::optional<TServiceError> ServiceError;

    // The attributes of "photos", clamped to 0..INT64_MAX. They are the
    // service's claims: a caller that pages bounds them itself.
    qint64 Page = 0;
    qint64 Pages = 0;
    qint64 PerPage = 0;
    qint64 Total = 0;

    std::vector<TFoundPhoto> Photos; // in the order of the answer
    std::vector<TSkippedPhoto> Skipped;
    qsizetype Ignored = 0; // photo elements past MaxPhotos

    // Every photo element of the page: used, skipped or ignored.
    qsizetype PhotoElements() const { return qsizetype(Photos.size() + Skipped.size()) + Ignored; }
};

// Reads Body. Fails the whole page (Ok false, Reason set, no photos) when the
// body is empty, too large, not well-formed XML, nested too deep, has no "rsp"
// or no "photos" element, says stat other than "ok", or gives a page count or
// total that is not a number. A bad photo only skips that photo.
TServiceAnswer ReadServiceAnswer(const QByteArray& Body, const TAnswerLimits& Limits = {});
