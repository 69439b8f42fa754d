/*
 * Builds service answers as raw XML bytes. PhotoXml writes one photo element from a fixed
 * attribute list that the caller's changes adjust. AnswerXml wraps photo elements in an ok
 * response with the given page counts, and FailXml writes a refusal. Attribute and message text
 * goes through Escaped.
 */
#include "AnswerFixtures.h"

#include <algorithm>

namespace {

// toHtmlEscaped first turns &, <, > and double quotes into entities, so a value cannot close the
// quote that delimits its attribute.
QByteArray Escaped(const QString& Text) {
    // Written as references, a tab or line feed survives the normalisation of attribute values.
    return Text.toHtmlEscaped()
        .replace(QLatin1Char('\n'), QLatin1String("&#10;"))
        .replace(QLatin1Char('\t'), QLatin1String("&#9;"))
        .toUtf8();
}

} // namespace

QByteArray PhotoXml(qint64 Id, const TAttributeChanges& Changes) {
    const QString id = QString::number(Id);
    const QString base = QStringLiteral("http://127.0.0.1:9/1234/") + id + QStringLiteral("_0123abcd45");
    // The attributes are written in this order; a changed attribute keeps its place and a new one
    // goes to the end.
    std::vector<std::pair<QString, std::optional<QString>>> attributes = {
        {"id", id},
        {"owner", "12345678@N00"},
        {"secret", "0123abcd45"},
        {"server", "1234"},
        {"farm", "5"},
        {"title", "Photo " + id},
        {"ispublic", "1"},
        {"isfriend", "0"},
        {"isfamily", "0"},
        {"url_o", base + "_o.jpg"},
        {"height_o", "2000"},
        {"width_o", "3000"},
        {"url_l", base + "_b.jpg"},
        {"height_l", "683"},
        {"width_l", "1024"},
        {"url_m", base + ".jpg"},
        {"height_m", "333"},
        {"width_m", "500"},
        {"url_s", base + "_m.jpg"},
        {"height_s", "160"},
        {"width_s", "240"},
    };
    // A nullopt for an absent attribute is appended and then skipped when writing, so it has no
    // effect; if Changes names an attribute twice, the later entry wins.
    for (const auto& [name, value] : Changes) {
        auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const auto& a) { return a.first == name; });
        if (it == attributes.end())
            attributes.emplace_back(name, value);
        else
            it->second = value;
    }
    // The leading tab and trailing newline let several photo elements be concatenated into one
    // indented block.
    QByteArray xml = "\t<photo";
    for (const auto& [name, value] : attributes)
        if (value)
            xml += ' ' + name.toUtf8() + "=\"" + Escaped(*value) + '"';
    return xml + " />\n";
}

QByteArray AnswerXml(const QString& Page, const QString& Pages, const QString& PerPage, const QString& Total,
                     const QByteArray& Photos) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photos page=\"" + Page.toUtf8() +
           "\" pages=\"" + Pages.toUtf8() + "\" perpage=\"" + PerPage.toUtf8() + "\" total=\"" +
           Total.toUtf8() + "\">\n" + Photos + "</photos>\n</rsp>\n";
}

QByteArray AnswerXml(qint64 Page, qint64 Pages, qint64 PerPage, qint64 Total, const QByteArray& Photos) {
    return AnswerXml(QString::number(Page), QString::number(Pages), QString::number(PerPage),
                     QString::number(Total), Photos);
}

QByteArray FailXml(int Code, const QString& Message) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"" +
           QByteArray::number(Code) + "\" msg=\"" + Escaped(Message) + "\" />\n</rsp>\n";
}

QStringList IdsOf(const std::vector<TFoundPhoto>& Photos) {
    QStringList ids;
    for (const TFoundPhoto& photo : Photos)
        ids << photo.Detail.ID;
    return ids;
}
