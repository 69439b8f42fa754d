/*
 * Decides whether a transfer may reach an address on this machine or the local network, and
 * whether environment proxy settings route a request elsewhere. FromUrl turns configured URLs or
 * host patterns into endpoints. AddressRefusal tests the URL's host and the connected address with
 * IsLocalAddress, and lets a local one through only when Matches finds an endpoint with the same
 * scheme, host and port.
 */
#include "net/AddressPolicy.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Schemes other than http and https get 0, which QUrl::port then returns when the URL names no
// port.
int DefaultPort(const QString& Scheme) {
    if (Scheme == QLatin1String("https"))
        return 443;
    if (Scheme == QLatin1String("http"))
        return 80;
    return 0;
}

bool IsLocalV4(std::uint32_t a) {
    const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8)      // "this network", 0.0.0.0 reaches this machine
           || in(0x7F000000, 8)   // loopback
           || in(0x0A000000, 8)   // RFC 1918
           || in(0xAC100000, 12)  // RFC 1918
           || in(0xC0A80000, 16)  // RFC 1918
           || in(0x64400000, 10)  // carrier-grade NAT, the provider's local network
           || in(0xA9FE0000, 16); // link-local (and the cloud metadata address)
}

QString WithPort(const QUrl& Url) {
    return Url.scheme() + QStringLiteral("://") + Url.host() + QLatin1Char(':') +
           QString::number(Url.port(DefaultPort(Url.scheme())));
}

// libcurl's reading of NO_PROXY: "*" for every host, otherwise names that match
// the host or a domain it lies in, and addresses compared as text.
bool NoProxyCovers(const QString& List, const QString& Host) {
    const QString host = Host.toLower();
    for (QString entry : List.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry.isEmpty())
            continue;
        if (entry == QLatin1String("*"))
            return true;
        // A leading dot is dropped, so ".example.com" covers example.com and api.example.com but
        // not badexample.com.
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        if (host == entry || host.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

QString Environment(const char* Lower, const char* Upper) {
    QString value = qEnvironmentVariable(Lower);
    if (value.isEmpty() && Upper)
        value = qEnvironmentVariable(Upper);
    return value;
}

} // namespace

TTransferEndpoint TTransferEndpoint::FromUrl(const QString& UrlOrPattern) {
    // QUrl refuses braces in a host name, so the placeholders are swapped for a
    // plain label while the text is parsed, and put back afterwards.
    static const QRegularExpression placeholder(QStringLiteral("\\{[^{}/]*\\}"));
    QStringList names;
    QString text = UrlOrPattern.trimmed();
    QRegularExpressionMatchIterator it = placeholder.globalMatch(text);
    while (it.hasNext())
        names << it.next().captured(0);
    for (int i = 0; i < names.size(); ++i)
        text.replace(names[i], QStringLiteral("placeholder%1x").arg(i));
    const QUrl url(text, QUrl::StrictMode);
    TTransferEndpoint endpoint;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return endpoint;
    // The labels are lower case, so lowering the host keeps them findable, and each is put back
    // with the placeholder's text as written.
    QString host = url.host().toLower();
    for (int i = 0; i < names.size(); ++i)
        host.replace(QStringLiteral("placeholder%1x").arg(i), names[i]);
    endpoint.Scheme = scheme;
    endpoint.Host = host;
    endpoint.Port = url.port(DefaultPort(scheme));
    return endpoint;
}

bool TTransferEndpoint::Matches(const QUrl& Url) const {
    if (!IsValid())
        return false;
    const QString scheme = Url.scheme().toLower();
    if (scheme != Scheme || Url.port(DefaultPort(scheme)) != (Port ? Port : DefaultPort(Scheme)))
        return false;
    const QString host = Url.host().toLower();
    if (!Host.contains(QLatin1Char('{')))
        return host == Host;
    QString pattern;
    qsizetype i = 0;
    while (i < Host.size()) {
        if (Host[i] == QLatin1Char('{')) {
            const qsizetype close = Host.indexOf(QLatin1Char('}'), i);
            if (close < 0)
                return false;
            // A placeholder never spans a dot: farm{farm}.staticflickr.com matches
            // farm66.staticflickr.com but not farm.staticflickr.com or farm6.x.staticflickr.com.
            pattern += QStringLiteral("[a-z0-9-]+");
            i = close + 1;
        } else {
            pattern += QRegularExpression::escape(QString(Host[i]));
            ++i;
        }
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(host).hasMatch();
}

bool IsLocalAddress(const QString& Address) {
    QByteArray text = Address.trimmed().toLatin1();
    // Brackets of a URL host and a zone suffix are removed before parsing, so [fe80::1%eth0] is
    // read as fe80::1.
    if (text.startsWith('[') && text.endsWith(']'))
        text = text.mid(1, text.size() - 2);
    if (const qsizetype zone = text.indexOf('%'); zone >= 0)
        text.truncate(zone);
    in_addr v4{};
    // inet_pton accepts only the four-part dotted form, so a host name falls through to the IPv6
    // attempt and then to false.
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return IsLocalV4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    const std::uint8_t* b = v6.s6_addr;
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), b, 16);
    const auto zeros = [&bytes](int from, int to) {
        for (int i = from; i < to; ++i)
            if (bytes[i])
                return false;
        return true;
    };
    const auto v4At12 = [&bytes] {
        return (std::uint32_t(bytes[12]) << 24) | (std::uint32_t(bytes[13]) << 16) |
               (std::uint32_t(bytes[14]) << 8) | bytes[15];
    };
    if (zeros(0, 15) && (bytes[15] == 0 || bytes[15] == 1)) // :: and ::1
        return true;
    if (zeros(0, 10) && bytes[10] == 0xFF && bytes[11] == 0xFF) // ::ffff:a.b.c.d
        return IsLocalV4(v4At12());
    if (zeros(0, 12)) // the old IPv4-compatible form ::a.b.c.d
        return IsLocalV4(v4At12());
    if (bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xFF && bytes[3] == 0x9B && zeros(4, 12))
        return IsLocalV4(v4At12()); // NAT64 64:ff9b::/96
    if ((bytes[0] & 0xFE) == 0xFC)  // unique local fc00::/7
        return true;
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) // link-local fe80::/10
        return true;
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0) // the former site-local fec0::/10
        return true;
    return false;
}

QString AddressRefusal(const QList<TTransferEndpoint>& Endpoints, const QUrl& Url,
                       const QString& ConnectedAddress) {
    // The URL's host is checked too, because the connected address may be empty or, behind a
    // proxy, the proxy's.
    const bool local = IsLocalAddress(Url.host()) ||
                       Url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                       Url.host().endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive) ||
                       IsLocalAddress(ConnectedAddress);
    if (!local)
        return QString();
    for (const TTransferEndpoint& endpoint : Endpoints)
        if (endpoint.Matches(Url))
            return QString();
    // The message names the address actually reached when known, else the URL's host.
    const QString address = ConnectedAddress.isEmpty() ? Url.host() : ConnectedAddress;
    return QStringLiteral("%1 leads to %2 on this computer or the local network, which is not a configured "
                          "service address")
        .arg(WithPort(Url), address);
}

bool EnvironmentProxyApplies(const QUrl& Url) {
    // The engine never sends loopback through a proxy, whatever NO_PROXY says.
    const QString host = Url.host().toLower();
    if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
        host == QLatin1String("::1"))
        return false;
    const QString scheme = Url.scheme().toLower();
    // libcurl reads only the lower-case http_proxy (the upper-case one may come from a CGI request).
    QString proxy = scheme == QLatin1String("https") ? Environment("https_proxy", "HTTPS_PROXY")
                                                     : Environment("http_proxy", nullptr);
    if (proxy.isEmpty())
        proxy = Environment("all_proxy", "ALL_PROXY");
    if (proxy.isEmpty())
        return false;
    return !NoProxyCovers(Environment("no_proxy", "NO_PROXY"), host);
}
