/*
 * Checks ReadServiceAnswer against hand-built answers in five groups. Bodies that must fail the
 * whole page with a readable reason. Oversized or deeply nested bodies that must still return.
 * Page counts that are clamped. Bad records that are skipped one at a time while the rest of the
 * page stands. The fields a good record keeps. Each table row becomes one parameterised case named
 * through TCaseName, and the bodies come from the AnswerXml, PhotoXml and FailXml fixtures. The
 * last table hands a read record to TPhotoList to see which size slot counts as the largest when
 * some addresses are empty.
 */
#include "search/ServiceAnswer.h"

#include "AnswerFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using CaseTables::PrintTo;

// Three photos, 101 to 103, in an answer with a total of 27. Only the middle one takes the
// changes, so a bad-record case can check that its neighbours survive and that the skipped index
// is 1.
QByteArray ThreePhotos(const TAttributeChanges& MiddleChanges = {}) {
    return AnswerXml(1, 9, 3, 27, PhotoXml(101) + PhotoXml(102, MiddleChanges) + PhotoXml(103));
}

// Piece concatenated Times times. It reserves once so that the hundred-thousand and million-fold
// bodies below do not regrow the buffer on each append.
QByteArray Repeated(const QByteArray& Piece, int Times) {
    QByteArray out;
    out.reserve(Piece.size() * Times);
    for (int i = 0; i < Times; ++i)
        out += Piece;
    return out;
}

// ---- Answers that fail the page, and hostile ones that must not hang it ------

struct THostileCase {
    const char* Name;
    std::function<QByteArray()> Body; // made when the case runs: some are megabytes
    bool Ok;
    const char* Reason; // a part of the reason, for failures
    // Expected count of photos handed out and of photos counted in Ignored. Both stay 0 for every
    // failing row.
    qsizetype Photos = 0;
    qsizetype Ignored = 0;
};

// Each row runs with MaxPhotos 500. Failures are matched by substring, so a reason ending in an
// open parenthesis accepts whatever detail the reader appends after it. The two rows with Ok true
// check that large but well-formed input finishes: the namespace row reads as an empty page, and
// the 20000-photo row keeps 500.
const THostileCase kHostileCases[] = {
    {"Empty", [] { return QByteArray(); }, false, "the answer is empty"},
    {"PlainText", [] { return QByteArray("Service Unavailable\n"); }, false, "the answer is not XML ("},
    {"HtmlPage",
     [] { return QByteArray("<html><head><title>Gateway</title></head><body><p>Busy & not XML</body>\n"); },
     false, "the answer has no rsp element (its top element is \"html\")"},
    {"Truncated", [] { return ThreePhotos().left(ThreePhotos().size() / 2); }, false,
     "the answer is not XML ("},
    {"JunkAfterTheAnswer", [] { return ThreePhotos() + "<rsp stat=\"ok\"/>"; }, false,
     "the answer is not XML ("},
    {"RepeatedAttribute", [] { return AnswerXml(1, 1, 3, 1, "<photo id=\"1\" id=\"2\"/>"); }, false,
     "the answer is not XML ("},
    {"NoRsp",
     [] {
         return QByteArray(
             "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<error code=\"1\">No rsp here</error>\n");
     },
     false, "the answer has no rsp element (its top element is \"error\")"},
    {"NoPhotos", [] { return QByteArray("<rsp stat=\"ok\">\n</rsp>\n"); }, false,
     "the answer has no photos element"},
    {"NoStat", [] { return QByteArray("<rsp><photos/></rsp>"); }, false,
     "the answer's rsp element has no stat"},
    {"OddStat", [] { return QByteArray("<rsp stat=\"maybe\"/>"); }, false,
     "the answer's stat is \"maybe\", not \"ok\""},
    {"StatFail", [] { return FailXml(100, QStringLiteral("Invalid API Key (Key has invalid format)")); },
     false, "the service refused the search: Invalid API Key (Key has invalid format) (code 100)"},
    {"StatFailWithoutErr", [] { return QByteArray("<rsp stat=\"fail\"/>"); }, false,
     "the service refused the search: no reason given (code 0)"},
    {"TotalNotANumber", [] { return AnswerXml("1", "1", "3", "many", PhotoXml(1)); }, false,
     "the answer's total \"many\" is not a number"},
    {"NoPagesCount",
     [] { return QByteArray("<rsp stat=\"ok\"><photos page=\"1\" perpage=\"3\" total=\"3\"/></rsp>"); },
     false, "the answer's photos element has no pages"},
    {"NestedHundredThousandDeep",
     [] { return AnswerXml(1, 1, 3, 3, Repeated("<photo>", 100000) + Repeated("</photo>", 100000)); }, false,
     "the answer nests elements deeper than 32 levels"},
    {"SixteenMegabytesAndOneByte",
     [] {
         // The head is a complete small answer, and trailing spaces pad it to exactly 16 * 1024 *
         // 1024 + 1 = 16777217 bytes. Whitespace after the top element is still well-formed, so
         // only the size limit can fail this body.
         const QByteArray head = AnswerXml(1, 1, 3, 3, PhotoXml(1));
         return head + QByteArray(16 * 1024 * 1024 + 1 - head.size(), ' ');
     },
     false, "the answer has 16777217 bytes, more than the 16777216 an answer may have"},
    {"HundredThousandAttributes",
     [] {
         // One photo element with 100000 attributes, a0 to a99999, far past the 64 the expected
         // reason allows.
         QByteArray photo = "<photo";
         for (int i = 0; i < 100000; ++i)
             photo += " a" + QByteArray::number(i) + "=\"1\"";
         return AnswerXml(1, 1, 3, 3, photo + "/>");
     },
     false, "the answer has an element with more than 64 attributes"},
    {"EntityExpansion",
     [] {
         // Each entity refers ten times to the one below it, so c would expand to 10 * 10 * 10 =
         // 1000 characters. The expected reason shows the reader refuses the document type
         // declaration itself rather than expanding it.
         return QByteArray(
             "<?xml version=\"1.0\"?>\n<!DOCTYPE rsp [\n<!ENTITY a \"aaaaaaaaaa\">\n"
             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
             "<rsp stat=\"ok\"><photos page=\"1\" pages=\"1\" perpage=\"3\" total=\"&c;\"/></rsp>");
     },
     false, "it has a document type declaration"},
    {"Utf16",
     [] {
         // QString stores UTF-16, so copying its code units as bytes puts a zero byte beside every
         // ASCII character. The reader is expected to refuse NUL bytes instead of guessing an
         // encoding.
         const QString text = QStringLiteral("<rsp stat=\"ok\"><photos page=\"1\" pages=\"1\" perpage=\"3\" "
                                             "total=\"0\"/></rsp>");
         return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
     },
     false, "the answer is not XML (it holds NUL bytes)"},
    // Resolving namespace prefixes would walk every declaration in scope for
    // each of the million elements; the answer reads as a page without photos.
    {"NamespaceDeclarationsInScope",
     [] {
         // 28 nested e elements, each declaring 64 prefixes, put 1792 declarations in scope around
         // a million p0:a elements. None of them is a photo element, so with a total of 0 the
         // answer is expected to be Ok and empty.
         QByteArray open;
         QByteArray close;
         for (int level = 0; level < 28; ++level) {
             open += "<e";
             for (int i = 0; i < 64; ++i)
                 open += " xmlns:p" + QByteArray::number(level * 64 + i) + "=\"u\"";
             open += ">";
             close += "</e>";
         }
         return AnswerXml(1, 1, 3, 0, open + Repeated("<p0:a/>", 1000000) + close);
     },
     true, "", 0, 0},
    {"TwentyThousandPhotosInOnePage",
     [] {
         // 20000 photo elements against MaxPhotos 500: the answer is expected to stay Ok with 500
         // photos and the other 19500 counted in Ignored.
         QByteArray photos;
         for (int i = 1; i <= 20000; ++i)
             photos += PhotoXml(i);
         return AnswerXml(1, 40, 500, 20000, photos);
     },
     true, "", 500, 19500},
};

class HostileAnswer : public ::testing::TestWithParam<THostileCase> {};

// The actual Reason is streamed with each failed expectation, so a mismatch shows the text the
// reader produced.
TEST_P(HostileAnswer, ReturnsWithAClearVerdict) {
    const THostileCase& test = GetParam();
    // Body is only called here, so the megabyte inputs exist only while their own case runs.
    const TServiceAnswer answer = ReadServiceAnswer(test.Body(), {.MaxPhotos = 500});
    EXPECT_EQ(answer.Ok, test.Ok) << answer.Reason.toStdString();
    if (test.Ok) {
        EXPECT_TRUE(answer.Reason.isEmpty());
    } else {
        EXPECT_TRUE(answer.Reason.contains(QLatin1String(test.Reason))) << answer.Reason.toStdString();
        // A failed page hands out nothing that could be mistaken for results.
        EXPECT_EQ(answer.PhotoElements(), 0);
    }
    EXPECT_EQ(qsizetype(answer.Photos.size()), test.Photos);
    EXPECT_EQ(answer.Ignored, test.Ignored);
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileAnswer, ::testing::ValuesIn(kHostileCases), TCaseName());

// A stat="fail" answer also keeps the service's numeric code and message apart from the Reason
// text, which the table above checks.
TEST(ServiceRefusal, KeepsTheServicesCodeAndText) {
    const TServiceAnswer answer = ReadServiceAnswer(FailXml(100, "Invalid API Key (Key has invalid format)"));
    ASSERT_FALSE(answer.Ok);
    ASSERT_TRUE(answer.ServiceError.has_value());
    EXPECT_EQ(answer.ServiceError->Code, 100);
    EXPECT_EQ(answer.ServiceError->Message, QStringLiteral("Invalid API Key (Key has invalid format)"));
}

// ---- The counts of the photos element: any text, 64-bit safe, clamped ----------

struct TCountCase {
    const char* Name;
    const char* Text;
    qint64 Value;
};

// Each text goes into all four count attributes of one answer. Values past int32 stay exact,
// negatives clamp to 0, values past int64 clamp to its maximum, and surrounding spaces are
// accepted.
const TCountCase kCountCases[] = {
    {"Plain", "3023", 3023},
    {"Int32Max", "2147483647", 2147483647},
    {"PastInt32", "1099511627776", 1099511627776},
    {"Negative", "-5", 0},
    {"PastInt64", "99999999999999999999", std::numeric_limits<qint64>::max()},
    {"Padded", " 12 ", 12},
};

class AnswerCounts : public ::testing::TestWithParam<TCountCase> {};

TEST_P(AnswerCounts, AreClampedToZeroAndInt64Max) {
    const QString text = QString::fromLatin1(GetParam().Text);
    const TServiceAnswer answer = ReadServiceAnswer(AnswerXml(text, text, text, text, PhotoXml(1)));
    ASSERT_TRUE(answer.Ok) << answer.Reason.toStdString();
    EXPECT_EQ(answer.Page, GetParam().Value);
    EXPECT_EQ(answer.Pages, GetParam().Value);
    EXPECT_EQ(answer.PerPage, GetParam().Value);
    EXPECT_EQ(answer.Total, GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(Counts, AnswerCounts, ::testing::ValuesIn(kCountCases), TCaseName());

// ---- One bad record is skipped; the rest of its page stands ---------------------

struct TBadRecordCase {
    const char* Name;
    TAttributeChanges Changes; // to the middle photo, 102, of three
    const char* Reason;
};

// A photo without a usable id is named by position, "#2" being the one-based place of the middle
// photo, while every other reason names it by id 102. Sizes must lie in 1..2147483647, so values
// past int32 or int64, zero, negatives and "12px" all fail. id and server must be letters and
// digits only, and a url must be http or https.
const TBadRecordCase kBadRecords[] = {
    {"NoId", {{"id", std::nullopt}}, "photo #2 of the page has no id"},
    {"NoOwner", {{"owner", std::nullopt}}, "photo 102 has no owner"},
    {"NoSecret", {{"secret", std::nullopt}}, "photo 102 has no secret"},
    {"NoServer", {{"server", std::nullopt}}, "photo 102 has no server"},
    {"NoFarm", {{"farm", std::nullopt}}, "photo 102 has no farm"},
    {"NoTitle", {{"title", std::nullopt}}, "photo 102 has no title"},
    {"WidthPastInt32",
     {{"width_o", "1099511627776"}},
     "photo 102 has width_o \"1099511627776\", not a size from 1 to 2147483647"},
    {"WidthPastInt64",
     {{"width_l", "99999999999999999999"}},
     "photo 102 has width_l \"99999999999999999999\", not a size from 1 to 2147483647"},
    {"NegativeHeight",
     {{"height_m", "-1"}},
     "photo 102 has height_m \"-1\", not a size from 1 to 2147483647"},
    {"ZeroWidth", {{"width_s", "0"}}, "photo 102 has width_s \"0\", not a size from 1 to 2147483647"},
    {"HeightNotANumber",
     {{"height_o", "12px"}},
     "photo 102 has height_o \"12px\", not a size from 1 to 2147483647"},
    {"IdLeavesTheFolder",
     {{"id", "../../etc"}},
     "photo #2 of the page has id \"../../etc\", which is not letters and digits"},
    {"ServerWithSlash",
     {{"server", "12/34"}},
     "photo 102 has server \"12/34\", which is not letters and digits"},
    {"UrlNotWeb",
     {{"url_l", "file:///etc/passwd"}},
     "photo 102 has url_l \"file:///etc/passwd\", not an http or https address"},
};

class BadRecord : public ::testing::TestWithParam<TBadRecordCase> {};

TEST_P(BadRecord, IsSkippedWithItsReasonAndTheRestOfThePageKept) {
    const TServiceAnswer answer = ReadServiceAnswer(ThreePhotos(GetParam().Changes));
    ASSERT_TRUE(answer.Ok) << answer.Reason.toStdString();
    EXPECT_EQ(IdsOf(answer.Photos), QStringList({"101", "103"}));
    ASSERT_EQ(answer.Skipped.size(), 1u);
    // Index is zero-based, so the middle photo is 1 even though its reason says #2.
    EXPECT_EQ(answer.Skipped[0].Index, 1);
    EXPECT_EQ(answer.Skipped[0].Reason, QLatin1String(GetParam().Reason));
    // PhotoElements counts every photo element read, the skipped one included, so it is 3 while
    // Photos holds 2.
    EXPECT_EQ(answer.PhotoElements(), 3);
    EXPECT_EQ(answer.Total, 27);
}

INSTANTIATE_TEST_SUITE_P(Records, BadRecord, ::testing::ValuesIn(kBadRecords), TCaseName());

// ---- What a good record holds ---------------------------------------------------

TEST(AnswerRecord, KeepsEverySizeAndBothTitles) {
    const TServiceAnswer answer =
        ReadServiceAnswer(AnswerXml(1, 1, 3, 1, PhotoXml(7, {{"title", " Lake: \"Bled\" / 2024?\t"}})));
    ASSERT_TRUE(answer.Ok) << answer.Reason.toStdString();
    ASSERT_EQ(answer.Photos.size(), 1u);
    const TFoundPhoto& photo = answer.Photos[0];
    // RawTitle keeps the title exactly. Title turns each of the colon, quotes, slash, question
    // mark and tab into a space, without collapsing runs, and trims the ends. That gives three
    // spaces after "Lake" and four after "Bled".
    EXPECT_EQ(photo.RawTitle, QStringLiteral(" Lake: \"Bled\" / 2024?\t"));
    EXPECT_EQ(photo.Detail.Title, QStringLiteral("Lake   Bled    2024"));
    const TPhotoDetail& d = photo.Detail;
    EXPECT_EQ(QStringList({d.ID, d.Owner, d.Secret, d.Server, d.Farm}),
              QStringList({"7", "12345678@N00", "0123abcd45", "1234", "5"}));
    EXPECT_EQ(d.URLo, QStringLiteral("http://127.0.0.1:9/1234/7_0123abcd45_o.jpg"));
    EXPECT_EQ(d.URLs, QStringLiteral("http://127.0.0.1:9/1234/7_0123abcd45_m.jpg"));
    // All eight sizes survive as qint32, from the original 3000x2000 down to 240x160.
    EXPECT_EQ(
        QList<qint32>({d.WidthO, d.HeightO, d.WidthL, d.HeightL, d.WidthM, d.HeightM, d.WidthS, d.HeightS}),
        QList<qint32>({3000, 2000, 1024, 683, 500, 333, 240, 160}));
}

// The service sends url_o="" for a hidden original: the largest size is then
// the first non-empty of l, m, s, and the sizes that came with the empty
// address describe nothing.
struct TEmptySlotCase {
    const char* Name;
    TAttributeChanges Changes;
    const char* LargestUrlEnd;
    qint32 LargestWidth;
};

// The largest slot follows the first non-empty url among o, l, m and s. An empty url_o falls
// through to l (1024 wide), even while width_o is past int32, and the answer still reads Ok, so a
// size beside an empty address is not checked. Emptying l too gives m (500), and emptying m as
// well leaves s (240).
const TEmptySlotCase kEmptySlots[] = {
    {"EmptyOriginal", {{"url_o", ""}, {"width_o", "1099511627776"}}, "_b.jpg", 1024},
    {"NoOriginal",
     {{"url_o", std::nullopt}, {"width_o", std::nullopt}, {"height_o", std::nullopt}},
     "_b.jpg",
     1024},
    {"EmptyOriginalAndLarge", {{"url_o", ""}, {"url_l", ""}}, "45.jpg", 500},
    {"OnlySmall", {{"url_o", ""}, {"url_l", ""}, {"url_m", ""}}, "_m.jpg", 240},
};

class EmptySizeSlot : public ::testing::TestWithParam<TEmptySlotCase> {};

TEST_P(EmptySizeSlot, CountsAsAbsent) {
    const TServiceAnswer answer = ReadServiceAnswer(AnswerXml(1, 1, 3, 1, PhotoXml(7, GetParam().Changes)));
    ASSERT_TRUE(answer.Ok) << answer.Reason.toStdString();
    ASSERT_EQ(answer.Photos.size(), 1u);
    TPhotoList list;
    // TPhotoList gets its own copy of the detail. GetURL and LargestWidth then choose the slot
    // themselves, so the reader and the list are tested together.
    list.Add(std::make_unique<TPhotoDetail>(answer.Photos[0].Detail));
    EXPECT_TRUE(list.GetURL(0).endsWith(QLatin1String(GetParam().LargestUrlEnd)))
        << list.GetURL(0).toStdString();
    EXPECT_EQ(list.LargestWidth(list.getRecord(0)), GetParam().LargestWidth);
}

INSTANTIATE_TEST_SUITE_P(Slots, EmptySizeSlot, ::testing::ValuesIn(kEmptySlots), TCaseName());

} // namespace
