// The licence groups, the licence list's reading, what a search asks for with
// them, and the credits file's form: values in, values out, no network.
#include "search/Credits.h"
#include "search/Licences.h"
#include "search/SearchSession.h"
#include "search/ServiceAnswer.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Joins ids with commas in list order. An empty list gives an empty string, which is what the Any
// group expects.
QString IdText(const QList<int>& Ids) {
    QStringList texts;
    for (const int id : Ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// A list in which the Creative Commons 4.0 family came with ids the built-in
// table does not know, in another order, and a licence nobody has heard of.
const QByteArray kNewIdsAnswer = R"xml(<?xml version="1.0" encoding="utf-8" ?>
<rsp stat="ok">
<licenses>
	<license id="0" name="All Rights Reserved" url="" />
	<license id="4" name="CC BY 2.0" url="https://creativecommons.org/licenses/by/2.0/" />
	<license id="2" name="CC BY-NC 2.0" url="https://creativecommons.org/licenses/by-nc/2.0/" />
	<license id="7" name="No known copyright restrictions" url="https://www.flickr.com/commons/usage/" />
	<license id="8" name="United States Government Work" url="http://www.usa.gov/copyright.shtml" />
	<license id="9" name="Public Domain Dedication (CC0)" url="https://creativecommons.org/publicdomain/zero/1.0/" />
	<license id="10" name="Public Domain Mark" url="https://creativecommons.org/publicdomain/mark/1.0/" />
	<license id="26" name="CC BY-NC-ND 4.0" url="https://creativecommons.org/licenses/by-nc-nd/4.0/" />
	<license id="21" name="CC BY 4.0" url="https://creativecommons.org/licenses/by/4.0/" />
	<license id="22" name="CC BY-SA 4.0" url="https://creativecommons.org/licenses/by-sa/4.0/" />
	<license id="23" name="CC BY-ND 4.0" url="https://creativecommons.org/licenses/by-nd/4.0/" />
	<license id="24" name="CC BY-NC 4.0" url="https://creativecommons.org/licenses/by-nc/4.0/" />
	<license id="25" name="CC BY-NC-SA 4.0" url="https://creativecommons.org/licenses/by-nc-sa/4.0/" />
	<license id="30" name="Some Other Licence" url="https://example.org/licence" />
</licenses>
</rsp>
)xml";

// One licence group's expected code, caption and ids: BuiltInIds against the built-in table,
// NewIds against kNewIdsAnswer.
struct TGroupCase {
    const char* Name;
    TLicenceGroup Group;
    const char* Code;
    const char* Caption;
    const char* BuiltInIds;
    const char* NewIds; // for kNewIdsAnswer
};
// Lets gtest show a failing case by its name instead of by its raw bytes.
void PrintTo(const TGroupCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// The NewIds are ascending although the answer lists 26 before 21, and id 30 shows up in no group.
// PublicDomain expects the same ids from both lists, since 7 to 10 appear in both.
const TGroupCase kGroupCases[] = {
    {"Any", TLicenceGroup::Any, "any", "Any licence", "", ""},
    {"CreativeCommons", TLicenceGroup::CreativeCommons, "cc", "All Creative Commons",
     "1,2,3,4,5,6,9,11,12,13,14,15,16", "2,4,9,21,22,23,24,25,26"},
    {"Commercial", TLicenceGroup::Commercial, "commercial", "Commercial use allowed",
     "4,5,6,7,8,9,10,11,12,13", "4,7,8,9,10,21,22,23"},
    {"Changes", TLicenceGroup::Changes, "changes", "Changes allowed", "1,2,4,5,7,8,9,10,11,12,14,15",
     "2,4,7,8,9,10,21,22,24,25"},
    {"CommercialChanges", TLicenceGroup::CommercialChanges, "commercial-changes",
     "Commercial use and changes allowed", "4,5,7,8,9,10,11,12", "4,7,8,9,10,21,22"},
    {"PublicDomain", TLicenceGroup::PublicDomain, "public",
     "No known copyright restrictions or public domain", "7,8,9,10", "7,8,9,10"},
};

class LicenceGroupsTest : public ::testing::TestWithParam<TGroupCase> {};

// Each group's code must read back to the same group, and its ids are checked against both the
// built-in and the read-back table.
TEST_P(LicenceGroupsTest, SendTheIdsTheirTermsAllow) {
    const TGroupCase& c = GetParam();
    EXPECT_EQ(LicenceGroupCode(c.Group), QString::fromLatin1(c.Code));
    EXPECT_EQ(LicenceGroupCaption(c.Group), QString::fromUtf8(c.Caption));
    EXPECT_EQ(LicenceGroupFromCode(QString::fromLatin1(c.Code)), c.Group);
    EXPECT_EQ(IdText(LicenceIds(c.Group, BuiltInLicences())), QString::fromLatin1(c.BuiltInIds));

    const TLicencesAnswer answer = ReadLicencesAnswer(kNewIdsAnswer);
    ASSERT_TRUE(answer.Ok) << answer.Reason.toStdString();
    EXPECT_EQ(IdText(LicenceIds(c.Group, answer.Licences)), QString::fromLatin1(c.NewIds));
}

// The generator names each instance after its case, so a failure reads as, for example,
// LicenceGroupsTest.SendTheIdsTheirTermsAllow/Commercial.
INSTANTIATE_TEST_SUITE_P(Licences, LicenceGroupsTest, ::testing::ValuesIn(kGroupCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Licences, GroupsComeInTheOrderOfTheChoice) {
    QStringList captions;
    for (const TLicenceGroup group : LicenceGroups())
        captions << LicenceGroupCaption(group);
    EXPECT_EQ(captions,
              QStringList({QStringLiteral("Any licence"), QStringLiteral("All Creative Commons"),
                           QStringLiteral("Commercial use allowed"), QStringLiteral("Changes allowed"),
                           QStringLiteral("Commercial use and changes allowed"),
                           QStringLiteral("No known copyright restrictions or public domain")}));
    // An unknown code gives no group, not a default one.
    EXPECT_FALSE(LicenceGroupFromCode(QStringLiteral("free")).has_value());
    // All Rights Reserved is in no group at all.
    for (const TLicenceGroup group : LicenceGroups()) {
        if (group != TLicenceGroup::Any) {
            // The built-in table's first entry must be in no group other than Any.
            EXPECT_FALSE(IsInGroup(BuiltInLicences().first(), group))
                << LicenceGroupCode(group).toStdString();
        }
    }
}

TEST(Licences, TheTableKeepsTheServicesListAndOnlyAUsableOne) {
    TLicenceTable table;
    EXPECT_FALSE(table.IsFromService());
    EXPECT_EQ(table.Licences(), BuiltInLicences());
    // Empty text, broken XML, a failed status and an empty list: each must be refused.
    const char* const badAnswers[] = {
        "",
        "not xml <",
        R"(<rsp stat="fail"><err code="100" msg="Invalid API Key" /></rsp>)",
        R"(<rsp stat="ok"><licenses></licenses></rsp>)",
    };
    for (const char* bad : badAnswers) {
        // A refusal returns its reason and leaves the table on the built-in list.
        EXPECT_FALSE(table.Take(QByteArray(bad)).isEmpty()) << bad;
        EXPECT_FALSE(table.IsFromService());
    }
    EXPECT_EQ(table.Take(kNewIdsAnswer), QString());
    EXPECT_TRUE(table.IsFromService());
    ASSERT_NE(table.Find(21), nullptr);
    EXPECT_EQ(table.Find(21)->Name, QStringLiteral("CC BY 4.0"));
    // Id 11 is in the built-in table but not in the answer, so taking a list replaces the table
    // rather than merging with it.
    EXPECT_EQ(table.Find(11), nullptr);
}

// ---- What a search asks for -------------------------------------------------

TEST(LicenceSearch, AnyLicenceWithoutCreditsAsksAsBefore) {
    TSearchParameters parameters;
    parameters.Text = QStringLiteral("red car");
    parameters.ApiKey = QStringLiteral("k");
    parameters.RestHost = QStringLiteral("http://127.0.0.1:1/");
    // Without licences or credit extras the URL has four size extras, no licence filter, the
    // default 32 a page and an empty sort. The space is encoded as %20.
    EXPECT_EQ(
        TSearchSession(parameters).PageURL(2),
        QStringLiteral("http://127.0.0.1:1/services/rest/?method=flickr.photos.search&format=rest"
                       "&extras=url_o,url_l,url_m,url_s&api_key=k&text=red%20car&page=2&per_page=32&sort="));

    parameters.Licences = LicenceIds(TLicenceGroup::PublicDomain, BuiltInLicences());
    // Licence ids and credit extras are separate settings. Here both are on, so extras gain
    // license and owner_name, and license= comes last.
    parameters.CreditExtras = true;
    EXPECT_EQ(TSearchSession(parameters).PageURL(2),
              QStringLiteral("http://127.0.0.1:1/services/rest/?method=flickr.photos.search&format=rest"
                             "&extras=url_o,url_l,url_m,url_s,license,owner_name&api_key=k&text=red%20car"
                             "&page=2&per_page=32&sort=&license=7,8,9,10"));
}

TEST(LicenceSearch, AnAnswerGivesTheRawTitleOwnerNameAndLicence) {
    const QByteArray body = R"xml(<?xml version="1.0" encoding="utf-8" ?>
<rsp stat="ok"><photos page="1" pages="1" perpage="3" total="3">
<photo id="1" owner="1@N01" secret="a" server="2" farm="3" title="a/b: &quot;c&quot;, d" license="4" ownername="Zoë &amp; Co" />
<photo id="2" owner="2@N01" secret="a" server="2" farm="3" title="plain" />
<photo id="3" owner="3@N01" secret="a" server="2" farm="3" title="odd" license="x" ownername="" />
</photos></rsp>)xml";
    const TServiceAnswer answer = ReadServiceAnswer(body);
    ASSERT_TRUE(answer.Ok) << answer.Reason.toStdString();
    ASSERT_EQ(answer.Photos.size(), 3u);
    const TPhotoDetail& first = answer.Photos[0].Detail;
    EXPECT_EQ(first.RawTitle, QStringLiteral("a/b: \"c\", d"));
    // RawTitle keeps the decoded entities and punctuation. Title is the cleaned form used for file
    // names.
    EXPECT_NE(first.Title, first.RawTitle) << "the file name's title is cleaned";
    EXPECT_EQ(first.OwnerName, QStringLiteral("Zoë & Co"));
    EXPECT_EQ(first.License, 4);
    EXPECT_EQ(answer.Photos[1].Detail.License, -1) << "not asked for";
    // Three photos come back: a non-numeric licence is read as -1, like an absent one, and does
    // not drop the photo.
    EXPECT_EQ(answer.Photos[2].Detail.License, -1) << "not a number: unknown, the photo kept";
}

// ---- Credits -------------------------------------------------------------------

TEST(Credit, LineNamesTitleAuthorLicenceAndPage) {
    TPhotoDetail photo;
    photo.ID = QStringLiteral("5301");
    photo.Owner = QStringLiteral("12@N01");
    photo.Title = QStringLiteral("Sunset  at sea");
    photo.RawTitle = QStringLiteral("Sunset / at sea");
    photo.OwnerName = QStringLiteral("Ann Lee");
    photo.License = 4;
    // The page URL is built from Owner and ID. The line quotes RawTitle, not the cleaned Title,
    // then the author, the licence name and the page.
    const TCredit credit = CreditOf(photo, BuiltInLicences());
    EXPECT_EQ(credit.PageUrl, QStringLiteral("https://www.flickr.com/photos/12@N01/5301/"));
    EXPECT_EQ(credit.LicenceUrl, QStringLiteral("https://creativecommons.org/licenses/by/2.0/"));
    EXPECT_EQ(credit.Line,
              QStringLiteral(
                  "\"Sunset / at sea\" by Ann Lee, CC BY 2.0, https://www.flickr.com/photos/12@N01/5301/"));
    EXPECT_EQ(ShortCredit(photo, BuiltInLicences()), QStringLiteral("Ann Lee, CC BY 2.0"));

    // Without the extras: the owner's id, and no licence to name.
    photo.OwnerName.clear();
    photo.License = -1;
    // With no owner name the owner id stands in. With licence -1 the licence part is left out of
    // both the short credit and the line.
    EXPECT_EQ(ShortCredit(photo, BuiltInLicences()), QStringLiteral("12@N01"));
    EXPECT_EQ(CreditOf(photo, BuiltInLicences()).Line,
              QStringLiteral("\"Sunset / at sea\" by 12@N01, https://www.flickr.com/photos/12@N01/5301/"));
}

// A field and the exact bytes CsvRecord must write for it.
struct TCsvCase {
    const char* Name;
    QString Field;
    QByteArray Written;
};
void PrintTo(const TCsvCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// Fields with a comma, quote, LF or CR are quoted, and inner quotes are doubled. Other fields,
// non-ASCII ones included, go out as plain UTF-8. An empty field writes nothing between its
// commas.
const TCsvCase kCsvCases[] = {
    {"Plain", QStringLiteral("Sunset 5"), "Sunset 5"},
    {"Comma", QStringLiteral("Red, blue"), "\"Red, blue\""},
    {"Quotes", QStringLiteral("Who said \"summer\"?"), "\"Who said \"\"summer\"\"?\""},
    {"LineFeed", QStringLiteral("line\nbreak"), "\"line\nbreak\""},
    {"CarriageReturn", QStringLiteral("two\r\nlines"), "\"two\r\nlines\""},
    {"NotAscii", QStringLiteral("Закат 🌅"), "Закат 🌅"},
    {"Empty", QString(), ""},
};

class CsvTest : public ::testing::TestWithParam<TCsvCase> {};

TEST_P(CsvTest, QuotesWhatWouldSplitARecordAndReadsItBack) {
    const TCsvCase& c = GetParam();
    // The case's field sits between two plain fields, so the commas around it are checked too.
    const QByteArray record = CsvRecord({QStringLiteral("a.jpg"), c.Field, QStringLiteral("end")});
    EXPECT_EQ(record, "a.jpg," + c.Written + ",end\r\n");
    // The header plus the same record twice reads back as three rows, so a quoted line break does
    // not start a new record.
    const QList<QStringList> read = ReadCsv(CsvRecord(CreditsHeader()) + record + record);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0], CreditsHeader());
    EXPECT_EQ(read[2], QStringList({QStringLiteral("a.jpg"), c.Field, QStringLiteral("end")}));
}

INSTANTIATE_TEST_SUITE_P(Credits, CsvTest, ::testing::ValuesIn(kCsvCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Credit, HeaderNamesTheColumns) {
    // Each record, the header included, ends with CRLF.
    EXPECT_EQ(CsvRecord(CreditsHeader()),
              "file,title,author,licence,licence URL,photo page URL,credit line\r\n");
}

} // namespace
