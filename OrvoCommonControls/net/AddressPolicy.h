#pragma once

#include <QList>
#include <QString>

class QUrl;

// A place the program is configured to talk to: the REST host, or the image
// host pattern, whose host may hold placeholders ("farm{farm}.staticflickr.com":
// a placeholder stands for one or more letters, digits or hyphens).
struct TTransferEndpoint {
    QString Scheme; // "http" or "https"
    QString Host;   // compared without case
    int Port = 0;   // 0: the scheme's default

    // From "https://farm{farm}.staticflickr.com" or "http://127.0.0.1:8765/services/rest/";
    // an empty Scheme when the text is no http(s) URL.
    static TTransferEndpoint FromUrl(const QString& UrlOrPattern);
    bool IsValid() const { return !Scheme.isEmpty() && !Host.isEmpty(); }
    bool Matches(const QUrl& Url) const;
};

// An address of this machine or of the local network: loopback, unspecified,
// RFC 1918, carrier-grade NAT, link-local, IPv6 unique-local, and the IPv4 forms
// of these inside IPv6. Text that is no IP address is not local.
bool IsLocalAddress(const QString& Address);

// Why a transfer to Url may not talk to ConnectedAddress (the address the
// connection actually reached; empty when only the URL is known); empty when
// it may. A local address is allowed only when the URL's scheme, host and port
// are those of a configured endpoint.
QString AddressRefusal(const QList<TTransferEndpoint>& Endpoints, const QUrl& Url,
                       const QString& ConnectedAddress);

// Whether libcurl will send a request for Url through a proxy named by the
// environment (http_proxy, HTTPS_PROXY, ALL_PROXY, minus NO_PROXY). Then the
// connected address is the proxy's and says nothing about the URL's host.
bool EnvironmentProxyApplies(const QUrl& Url);
