#pragma once

#include <QString>

// Where the program finds the photo service, and the key it asks with, as long
// as the settings name nothing else. The window's settings, the demo profile
// and the tests all read them from here.
namespace ServiceDefaults {

// A sample key: the settings page tells the user to get a personal one when
// searches with it fail.
inline const QString ApiKey = QStringLiteral("4b8b5c6e3d8e1229def878803aad1711");
// Scheme and host of the REST endpoint; the path is the service's own.
inline const QString RestHost = QStringLiteral("https://api.flickr.com");
// Host of the static images; "{farm}" stands for a photo's farm number.
inline const QString ImageHostPattern = QStringLiteral("https://farm{farm}.staticflickr.com");

} // namespace ServiceDefaults
