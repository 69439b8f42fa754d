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
// Host of the static images. A pattern may hold "{farm}", which stands for a
// photo's farm number, as the service's former hosts did.
inline const QString ImageHostPattern = QStringLiteral("https://live.staticflickr.com");
// The default before the service moved its pictures to one host; its farm
// hosts are deprecated.
inline const QString FormerImageHostPattern = QStringLiteral("https://farm{farm}.staticflickr.com");

// The pattern to use for one a settings file holds: a former default becomes
// today's, any other pattern is the user's choice and stays.
inline QString CurrentImageHostPattern(const QString& Pattern) {
    return Pattern == FormerImageHostPattern ? ImageHostPattern : Pattern;
}

} // namespace ServiceDefaults
