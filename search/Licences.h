#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;
class TTransferService;

// The service's licences (flickr.photos.licenses.getInfo) and the groups a
// search can be limited to. A group is worked out from each licence's address,
// never from its id, so that a licence the service adds later falls into the
// groups its terms allow.
//
//     TLicenceTable& table = TLicenceTable::Shared();       // built-in until the service answered
//     parameters.Licences = table.Ids(TLicenceGroup::Commercial);   // {4, 5, 6, 7, 8, 9, 10, ...}
//     comboBox.addItem(LicenceGroupCaption(group));

struct TLicence {
    int Id = 0;
    QString Name;
    QString Url; // empty for "All Rights Reserved"
    friend bool operator==(const TLicence&, const TLicence&) = default;
};

// In the order a choice offers them; Any is the default.
enum class TLicenceGroup { Any, CreativeCommons, Commercial, Changes, CommercialChanges, PublicDomain };

// Every group, in that order.
QList<TLicenceGroup> LicenceGroups();
// "Any licence", "All Creative Commons", ...
QString LicenceGroupCaption(TLicenceGroup Group);
// The word the command line takes: any, cc, commercial, changes, commercial-changes, public.
QString LicenceGroupCode(TLicenceGroup Group);
std::optional<TLicenceGroup> LicenceGroupFromCode(const QString& Code);

// What a licence allows, read from its address.
struct TLicenceTerms {
    bool CreativeCommons = false; // a creativecommons.org licence or CC0
    bool PublicDomain = false;    // no known restrictions, public domain, a government work, CC0
    bool NonCommercial = false;   // "nc"
    bool NoDerivatives = false;   // "nd"
};
TLicenceTerms LicenceTermsOf(const TLicence& Licence);
bool IsInGroup(const TLicence& Licence, TLicenceGroup Group);

// The table as the service gave it on the day this was written, for when its
// own answer cannot be had.
QList<TLicence> BuiltInLicences();

// The ids of Licences in Group, ascending; empty for Any (no filter at all).
QList<int> LicenceIds(TLicenceGroup Group, const QList<TLicence>& Licences);

struct TLicencesAnswer {
    bool Ok = false;
    QString Reason; // why the answer cannot be used
    QList<TLicence> Licences;
};
// Reads an answer of flickr.photos.licenses.getInfo. A pure function over the bytes.
TLicencesAnswer ReadLicencesAnswer(const QByteArray& Body);
// The request for the licence list.
QString LicencesRequestURL(const QString& RestHost, const QString& ApiKey);

// The licence list of this run: the built-in one until the service's answer
// was taken, which is then kept (the list changes once in years). Not
// thread-safe: for the thread of the front end.
class TLicenceTable {
  public:
    TLicenceTable() : FLicences(BuiltInLicences()) {}

    static TLicenceTable& Shared();

    const QList<TLicence>& Licences() const { return FLicences; }
    // True once the service's own list has been taken.
    bool IsFromService() const { return FFromService; }
    // Takes the service's answer; its reason when the answer is unusable (the table stays).
    QString Take(const QByteArray& Body);

    QList<int> Ids(TLicenceGroup Group) const { return LicenceIds(Group, FLicences); }
    // The licence with Id; null when the table does not know it.
    const TLicence* Find(int Id) const;

  private:
    QList<TLicence> FLicences;
    bool FFromService = false;
};

// Asks the service for its licence list, once a run: after the first answer
// was taken, Done follows at once (from the event loop). Done gets the problem
// when the list could not be had; the table then keeps what it held, and the
// front end may go on with it. Context owns the request and hears the answer.
void LoadLicences(TTransferService& Service, const QString& RestHost, const QString& ApiKey, QObject* Context,
                  std::function<void(const QString& Problem)> Done);
