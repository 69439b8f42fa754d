/*
 * Unit tests for TPhotoList and TPhotoDetail. They check that the list owns its records and frees
 * them on replace, clear and destruction; that bad indexes throw EOutOfRange; that file names are
 * safe and fit the system's length limit; that the largest size is picked and the minimum-size
 * filter applied; and that image and thumbnail URLs are built correctly. Record lifetime is
 * observed through TWitness, whose text shares its data with a record's Title until that record is
 * freed. Each test builds its own list, and no state is shared between tests.
 */
#include "search/uPhotoList.h"

#include "platform/OrvoExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Tells whether a record is still alive without a leak checker: the record's
// Title shares the witness's text, so the text is shared exactly as long as
// the record exists.
class TWitness {
  public:
    explicit TWitness(int number) : FText(QStringLiteral("witness %1").arg(number)) {}
    // isDetached is true while FText is the only holder of its data. A copy held in a record's
    // Title makes it false, because QString copies share their data until one is written.
    bool RecordAlive() const { return !FText.isDetached(); }
    const QString& Text() const { return FText; }

  private:
    QString FText;
};

// Only Title is set, copied from the witness so that the two share data.
std::unique_ptr<TPhotoDetail> WitnessedPhoto(const TWitness& witness) {
    auto photo = std::make_unique<TPhotoDetail>();
    photo->Title = witness.Text();
    return photo;
}

// Fills Secret, Server and Farm, which the thumbnail URL is built from; with id 123 this gives
// .../77/123_abc_<letter>.jpg.
std::unique_ptr<TPhotoDetail> Photo(const QString& id, const QString& title = QString()) {
    auto photo = std::make_unique<TPhotoDetail>();
    photo->ID = id;
    photo->Title = title;
    photo->Secret = QStringLiteral("abc");
    photo->Server = QStringLiteral("77");
    photo->Farm = QStringLiteral("5");
    return photo;
}

// Only the original-size fields are set, for the size and filter tests.
std::unique_ptr<TPhotoDetail> Sized(int widthO, int heightO) {
    auto photo = std::make_unique<TPhotoDetail>();
    photo->WidthO = widthO;
    photo->HeightO = heightO;
    return photo;
}

// A default record has empty strings and all eight size fields zero.
TEST(PhotoDetail, StartsZeroed) {
    const TPhotoDetail photo;
    EXPECT_TRUE(photo.ID.isEmpty() && photo.Title.isEmpty() && photo.URLo.isEmpty() && photo.URLs.isEmpty());
    EXPECT_EQ(photo.WidthO + photo.HeightO + photo.WidthL + photo.HeightL + photo.WidthM + photo.HeightM +
                  photo.WidthS + photo.HeightS,
              0);
}

// Checks the witness itself first: no sharing before a record exists, sharing while it lives, and
// none after the unique_ptr frees it.
TEST(PhotoListOwnership, WitnessSeesTheRecordLive) {
    TWitness witness(0);
    EXPECT_TRUE(witness.RecordAlive() == false);
    {
        auto photo = WitnessedPhoto(witness);
        EXPECT_TRUE(witness.RecordAlive());
    }
    EXPECT_FALSE(witness.RecordAlive());
}

// Add takes either a raw pointer or a unique_ptr and returns the new index; the list deletes both
// records when it goes out of scope.
TEST(PhotoListOwnership, AddGetCountAndDestroy) {
    TWitness first(1), second(2);
    {
        TPhotoList list;
        // A new list starts with the thumbnail size and both minimum filters at 0.
        EXPECT_EQ(list.ThumbSize, 0);
        EXPECT_EQ(list.MinWidthFilter, 0);
        EXPECT_EQ(list.MinHeightFilter, 0);
        // release hands the record over, so from here on the list, not this test, must free it.
        PPhotoDetail raw = WitnessedPhoto(first).release();
        EXPECT_EQ(list.Add(raw), 0);
        EXPECT_EQ(list.Add(WitnessedPhoto(second)), 1);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.getRecord(0), raw);
        EXPECT_EQ(list.getRecord(1)->Title, second.Text());
        EXPECT_TRUE(first.RecordAlive() && second.RecordAlive());
    }
    EXPECT_FALSE(first.RecordAlive());
    EXPECT_FALSE(second.RecordAlive());
}

TEST(PhotoListOwnership, SetRecordFreesOnlyAReplacedRecord) {
    TWitness old(1), replacement(2);
    TPhotoList list;
    list.Add(WitnessedPhoto(old));
    // Storing the pointer a slot already holds must not delete it, or the slot would point to
    // freed memory.
    list.setRecord(0, list.getRecord(0));
    EXPECT_TRUE(old.RecordAlive());

    PPhotoDetail fresh = WitnessedPhoto(replacement).release();
    list.setRecord(0, fresh);
    EXPECT_FALSE(old.RecordAlive());
    EXPECT_TRUE(replacement.RecordAlive());
    EXPECT_EQ(list.getRecord(0), fresh);

    // nullptr frees the current record but keeps the slot, so Count stays 1.
    list.setRecord(0, nullptr);
    EXPECT_FALSE(replacement.RecordAlive());
    EXPECT_EQ(list.getRecord(0), nullptr);
    EXPECT_EQ(list.Count(), 1);
}

TEST(PhotoListOwnership, ClearFreesEveryRecord) {
    TPhotoList list;
    // Clear on an empty list must be harmless.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);

    TWitness a(1), b(2);
    list.Add(WitnessedPhoto(a));
    // A null slot is allowed, and Clear must pass over it.
    list.Add(PPhotoDetail(nullptr));
    list.Add(WitnessedPhoto(b));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(a.RecordAlive());
    EXPECT_FALSE(b.RecordAlive());
    // After Clear, indexes start again from 0.
    EXPECT_EQ(list.Add(Photo(QStringLiteral("9"))), 0);
}

TEST(PhotoListOwnership, IndexErrors) {
    TPhotoList list;
    list.Add(Photo(QStringLiteral("1")));
    // Checks both sides of the range: -1 below it, 1 (equal to Count) and 100 above it.
    for (int index : {-1, 1, 100}) {
        EXPECT_THROW(list.getRecord(index), EOutOfRange) << index;
        EXPECT_THROW(list.GetName(index), EOutOfRange) << index;
        EXPECT_THROW(list.GetURL(index), EOutOfRange) << index;
        EXPECT_THROW(list.GetThumbURL(index), EOutOfRange) << index;
    }
    // A record handed to setRecord belongs to the list even when the index is wrong.
    TWitness refused(3);
    EXPECT_THROW(list.setRecord(1, WitnessedPhoto(refused).release()), EOutOfRange);
    EXPECT_FALSE(refused.RecordAlive());
    EXPECT_EQ(list.Count(), 1);
}

TEST(PhotoListNames, TitleDashIdJpg) {
    TPhotoList list;
    list.Add(Photo(QStringLiteral("123"), QStringLiteral("Sunset")));
    list.Add(Photo(QStringLiteral("456")));
    // The name is Title, " - ", ID and ".jpg"; an empty title still keeps the separator.
    EXPECT_EQ(list.GetName(0), QStringLiteral("Sunset - 123.jpg"));
    EXPECT_EQ(list.GetName(1), QStringLiteral(" - 456.jpg"));
}

TEST(PhotoListNames, NamesStayInsideTheirFolder) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Canonical form, so the comparison below is not thrown off by a temporary path that goes
    // through a symbolic link.
    const QString folder = QDir(temp.path()).canonicalPath();
    TPhotoList list;
    // Titles that the cleaning can leave behind, and identifiers as the service sent them.
    list.Add(Photo(QStringLiteral("1"), QStringLiteral(".")));
    list.Add(Photo(QStringLiteral("2"), QStringLiteral("..")));
    list.Add(Photo(QStringLiteral("3"), QString()));
    list.Add(Photo(QStringLiteral("../../escape"), QStringLiteral("t")));
    list.Add(Photo(QStringLiteral("a/b"), QStringLiteral("t")));
    list.Add(Photo(QStringLiteral(".."), QString()));
    // Each name is created as a real file and must land in folder itself, neither above nor below
    // it.
    for (int i = 0; i < list.Count(); ++i) {
        const QString name = list.GetName(i);
        EXPECT_FALSE(name.contains(QLatin1Char('/'))) << name.toStdString();
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.close();
        const QFileInfo info(file.fileName());
        EXPECT_TRUE(info.isFile()) << name.toStdString();
        EXPECT_EQ(info.canonicalPath(), folder) << name.toStdString();
    }
    // Leading dots go: "." and ".." no longer make hidden files.
    EXPECT_EQ(list.GetName(0), QStringLiteral(" - 1.jpg"));
    EXPECT_EQ(list.GetName(1), QStringLiteral(" - 2.jpg"));
    // Counting hidden files too: equal to Count means no two names collided. The second count,
    // without hidden files, being equal means no name starts with a dot.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), list.Count());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), list.Count()) << "a name was hidden";
}

// The extension follows the size the file is fetched at, and the title keeps
// nothing that would hide the file or make its name display reversed.
TEST(PhotoListNames, ExtensionFollowsTheUrlAndTheTitleIsMadeSafe) {
    struct TCase {
        const char* Name;
        QString Title;
        QString Url;
        QString Expected;
    };
    const QString rlo = QString(QChar(0x202E));
    const QString isolate = QString(QChar(0x2066));
    // The extension comes from the URL's path alone. A query, a dot in a folder name, or a missing
    // extension all fall back to .jpg, while .GIF is lowered and .jpeg becomes .jpg. Leading dots
    // and the blank after them are removed, and bidirectional controls (U+202E, U+2066 and U+2069)
    // are dropped from the title.
    const TCase cases[] = {
        {"jpeg original", "Sea", "https://live.staticflickr.com/1/7_ab_o.jpg", "Sea - 7.jpg"},
        {"png original", "Sea", "https://live.staticflickr.com/1/7_ab_o.png", "Sea - 7.png"},
        {"gif original", "Sea", "https://live.staticflickr.com/1/7_ab_o.GIF", "Sea - 7.gif"},
        {"jpeg spelled long", "Sea", "http://h/1/7_ab_o.jpeg", "Sea - 7.jpg"},
        {"no extension", "Sea", "http://h/1/7_ab_o", "Sea - 7.jpg"},
        {"query after the path", "Sea", "http://h/1/7_ab_o.png?x=1.gif", "Sea - 7.png"},
        {"no url", "Sea", QString(), "Sea - 7.jpg"},
        {"dot in the folder only", "Sea", "http://h/a.b/7_ab_o", "Sea - 7.jpg"},
        {"leading dots", "...hidden", "http://h/1/7_ab_o.png", "hidden - 7.png"},
        {"dot then blank", ". x", "", "x - 7.jpg"},
        {"inner dots stay", "a.b..c", "", "a.b..c - 7.jpg"},
        {"right-to-left override", "gpj." + rlo + "exe", "", "gpj.exe - 7.jpg"},
        {"isolate", isolate + "abc" + QString(QChar(0x2069)), "", "abc - 7.jpg"},
    };
    for (const TCase& c : cases) {
        TPhotoList list;
        list.Add(Photo(QStringLiteral("7"), c.Title));
        // The second argument is the URL whose extension the name takes.
        EXPECT_EQ(list.GetName(0, c.Url), c.Expected) << c.Name;
    }
}

TEST(PhotoListNames, LongTitlesAreCutToAFileNameTheSystemAccepts) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TPhotoList list;
    // The titles are made of one-, four- and two-byte UTF-8 characters, so the cut has to respect
    // a different character width each time.
    list.Add(Photo(QStringLiteral("31415926535"), QString(300, QLatin1Char('x'))));
    list.Add(Photo(QStringLiteral("27182818284"), QStringLiteral("😀").repeated(100)));
    list.Add(Photo(QStringLiteral("1"), QStringLiteral("é").repeated(200)));
    for (int i = 0; i < list.Count(); ++i) {
        const QString name = list.GetName(i);
        EXPECT_LE(name.toUtf8().size(), MaxFileNameBytes) << i;
        EXPECT_TRUE(name.endsWith(QStringLiteral(" - ") + list.getRecord(i)->ID + QStringLiteral(".jpg")))
            << i;
        // A round trip through UTF-8 gives back the same name only if no character or surrogate
        // pair was cut in half.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "a character was split: " << i;
        QFile file(temp.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << i;
        // The name a file has while it is written next to its target fits as well.
        QFile part(temp.filePath(name + QStringLiteral(".part-Ab12Cd")));
        EXPECT_TRUE(part.open(QIODevice::WriteOnly)) << i;
    }
    // The title gives way no more than it must.
    EXPECT_EQ(list.GetName(0).toUtf8().size(), MaxFileNameBytes);
    // A title that fits is never touched.
    list.Add(Photo(QStringLiteral("2"), QString(200, QLatin1Char('y'))));
    EXPECT_EQ(list.GetName(3), QString(200, QLatin1Char('y')) + QStringLiteral(" - 2.jpg"));
    // Blanks the cut leaves at the title's end go with it.
    const QString tail = QStringLiteral(" - 5.jpg");
    // room is what a title may take: the limit less the 8 bytes of " - 5.jpg". The title is room-6
    // z's, 30 blanks and "end"; the cut at room keeps the z's and 6 blanks, and trimming those
    // blanks leaves only the z's.
    const qsizetype room = MaxFileNameBytes - tail.size();
    list.Add(Photo(QStringLiteral("5"), QString(room - 6, QLatin1Char('z')) + QString(30, QLatin1Char(' ')) +
                                            QStringLiteral("end")));
    EXPECT_EQ(list.GetName(4), QString(room - 6, QLatin1Char('z')) + tail);
}

// Each largest value is the maximum over the O, L, M and S slots; a null record gives 0.
TEST(PhotoListSizes, LargestOfTheFourSlots) {
    TPhotoList list;
    auto onlyO = Sized(1024, 768);
    EXPECT_EQ(list.LargestWidth(onlyO.get()), 1024);
    EXPECT_EQ(list.LargestHeight(onlyO.get()), 768);

    // The widest slot (M) and the tallest slot (L) differ, so width and height are each taken on
    // their own.
    TPhotoDetail mixed;
    mixed.WidthL = 500;
    mixed.HeightL = 900;
    mixed.WidthM = 640;
    mixed.HeightM = 10;
    mixed.WidthS = 3;
    mixed.HeightS = 4;
    EXPECT_EQ(list.LargestWidth(&mixed), 640);
    EXPECT_EQ(list.LargestHeight(&mixed), 900);

    const TPhotoDetail none;
    EXPECT_EQ(list.LargestWidth(&none), 0);
    EXPECT_EQ(list.LargestHeight(&none), 0);
    EXPECT_EQ(list.LargestWidth(nullptr), 0);
}

// A photo passes when its largest width and height both reach the minimums; equal values pass, as
// 800x600 shows.
TEST(PhotoListSizes, PassFilterBoundsAreInclusive) {
    struct {
        int Width, Height;
        bool Passes;
    } const cases[] = {
        {800, 600, true}, {1024, 599, false}, {799, 1200, false}, {0, 0, false}, {4000, 3000, true},
    };
    TPhotoList list;
    list.MinWidthFilter = 800;
    list.MinHeightFilter = 600;
    for (const auto& c : cases) {
        const auto photo = Sized(c.Width, c.Height);
        EXPECT_EQ(list.PassFilter(photo.get()), c.Passes) << c.Width << "x" << c.Height;
    }
    EXPECT_FALSE(list.PassFilter(nullptr));

    // With both minimums at 0, even a 0x0 photo passes.
    list.MinWidthFilter = 0;
    list.MinHeightFilter = 0;
    for (const auto& c : cases)
        EXPECT_TRUE(list.PassFilter(Sized(c.Width, c.Height).get())) << c.Width << "x" << c.Height;
}

// URLo is preferred over URLl; when only URLm or only URLs is set, that one is returned.
TEST(PhotoListURLs, GetURLTakesTheFirstKnownSlot) {
    TPhotoList list;
    auto both = Photo(QStringLiteral("1"));
    both->URLo = QStringLiteral("http://o");
    both->URLl = QStringLiteral("http://l");
    list.Add(std::move(both));
    auto medium = Photo(QStringLiteral("2"));
    medium->URLm = QStringLiteral("http://m");
    list.Add(std::move(medium));
    auto small = Photo(QStringLiteral("3"));
    small->URLs = QStringLiteral("http://s");
    list.Add(std::move(small));
    list.Add(Photo(QStringLiteral("4")));
    list.Add(PPhotoDetail(nullptr));

    EXPECT_EQ(list.GetURL(0), QStringLiteral("http://o"));
    EXPECT_EQ(list.GetURL(1), QStringLiteral("http://m"));
    EXPECT_EQ(list.GetURL(2), QStringLiteral("http://s"));
    // Index 3 has no URL at all and 4 is a null slot; both must throw an EOrvoError carrying this
    // message.
    for (int index : {3, 4}) {
        try {
            list.GetURL(index);
            ADD_FAILURE() << index << ": no exception";
        } catch (const EOrvoError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid image URL!"));
        }
    }
}

// ThumbSize 1 to 5 picks s, t, q, m or n. 0 and any value outside 1 to 5 give no letter, which
// leaves "_" right before ".jpg".
TEST(PhotoListURLs, ThumbnailLetterFollowsThumbSize) {
    const struct {
        int ThumbSize;
        const char* Letter;
    } cases[] = {{0, ""}, {1, "s"}, {2, "t"}, {3, "q"}, {4, "m"}, {5, "n"}, {6, ""}, {-1, ""}};
    TPhotoList list;
    list.Add(Photo(QStringLiteral("123")));
    for (const auto& c : cases) {
        list.ThumbSize = c.ThumbSize;
        EXPECT_EQ(list.GetThumbURL(0), QStringLiteral("https://live.staticflickr.com/77/123_abc_%1.jpg")
                                           .arg(QString::fromLatin1(c.Letter)))
            << c.ThumbSize;
    }
}

// {farm} in the pattern becomes the record's Farm (5); a pattern without it is used as is. Server
// and file name follow after a slash.
TEST(PhotoListURLs, ImageHostIsConfigurable) {
    TPhotoList list;
    list.Add(Photo(QStringLiteral("123")));
    list.ThumbSize = 4;
    list.ImageHostPattern = QStringLiteral("http://127.0.0.1:8080/farm{farm}");
    EXPECT_EQ(list.GetThumbURL(0), QStringLiteral("http://127.0.0.1:8080/farm5/77/123_abc_m.jpg"));
    list.ImageHostPattern = QStringLiteral("http://static.example");
    EXPECT_EQ(list.GetThumbURL(0), QStringLiteral("http://static.example/77/123_abc_m.jpg"));
    // The service's former hosts, one a farm.
    list.ImageHostPattern = QStringLiteral("https://farm{farm}.staticflickr.com");
    EXPECT_EQ(list.GetThumbURL(0), QStringLiteral("https://farm5.staticflickr.com/77/123_abc_m.jpg"));
}

// GetThumbURL and GetName report a null record as EOutOfRange even though index 0 is below Count.
TEST(PhotoListURLs, MissingRecordHasNoThumbnailOrName) {
    TPhotoList list;
    list.Add(PPhotoDetail(nullptr));
    EXPECT_THROW(list.GetThumbURL(0), EOutOfRange);
    EXPECT_THROW(list.GetName(0), EOutOfRange);
}

} // namespace
