#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

// The records in which the client sees tests, hits, certificates and approvals, the small rules that
// belong to them, and the two service contracts through which the window reaches the server.
// Times and dates stay the server's UTC texts here; only the screens convert them.

struct TTestRow
{
    qint64 Id = 0;
    QString Company;
    qint32 AgentId = 0;
    QString Title;
    QString ObjectName;
    QString OperatorName;
    QString Notes;
    QString StartedUtc;
    QString StoppedUtc;
    QString Status;
    qint32 Hits = 0;
    qint32 Cracks = 0;
    qint32 Leaks = 0;
    qint32 Marks = 0;
    double MaxAmpDb = 0;
    QString Conclusion;
    QString ReportStatus;
    qint32 ReportRev = 0;
    QString ApprovedBy;

    // Exactly "running", whole and case-sensitive; anything else counts as stopped.
    bool Running() const;
};
// Implicitly shared texts and plain numbers only: a list of 100 000 rows moves a row by copying its
// bytes, which makes inserting or removing a few rows of a reload cheap.
Q_DECLARE_TYPEINFO(TTestRow, Q_RELOCATABLE_TYPE);

struct TTestMark
{
    qint64 Id = 0;
    QString TimeUtc;
    QString Text;
};

struct TEventView
{
    QString TimeUtc;
    qint32 Channel = 0;
    QString ClassText;
    double Probability = 0;
    double AmplitudeDb = 0;
    double PeakKHz = 0;
    double RiseUs = 0;
    double DurationUs = 0;
};

struct TStopResult
{
    qint64 TestId = 0;
    qint32 Hits = 0;
    qint32 WavesKept = 0;
    QString Note;
};

struct TLabCert
{
    qint64 Id = 0;
    QString Company;
    QString CertNo;
    QString Title;
    QString Issuer;
    QString Scope;
    QString IssuedDate;
    QString ValidUntil;
    QString Notes;
    QString FileName;
    bool Retired = false;
    qint32 UsedBy = 0;

    // "Active", "Review" (at most 30 days left, or issued for a later day), "Expired" or "Retired".
    // Throws EConvertError when the numeric pieces of ValidUntil form no calendar date.
    QString State() const;
    // The state in the window's language; State() stays the server's word, for filters and requests.
    QString StateShown() const;
    bool ValidOn(const QString &Day) const;
    QString Caption() const;
};

struct TApproval
{
    qint64 TestId = 0;
    qint32 Rev = 0;
    QString ApprovedBy;
    QString ApprovedRole;
    QString ApprovedUtc;
    qint64 LabCertId = 0;
    QString CertText;
    QString Note;
    QString RevisedUtc;
    QString RevisedBy;
    QString RevisedReason;
    // What the approver concluded; empty from a server that does not say.
    QString Conclusion;
};

struct TApproveRequest
{
    qint64 TestId = 0;
    qint64 LabCertId = 0; // 0: outside the scope of the laboratory's certificates
    QString Conclusion;
    QString Note;
};

// The rows of a list read, and whether the server said they are exactly those the previous read of the
// same list returned ("not modified"): a view that still shows those rows may skip refilling itself.
template <class T> struct TListRead
{
    QList<T> Rows;
    bool NotModified = false;
};

// A date that does not exist (month 13, 30 February) met where a date must be formed.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The clock every part of the client reads; tests replace it to pin "now".
using TClockFn = std::function<QDateTime()>;
void SetClock(TClockFn Clock); // an empty function restores the system clock
QDateTime NowLocal();          // the clock's current instant, in local time
QDateTime NowUtc();            // the same instant in UTC, whole seconds
QString NowUtcText();          // "yyyy-MM-dd hh:mm:ss", always 19 characters

// Days as the window shows them: ISO "yyyy-MM-dd" in every language, as every list beside them
// writes its times, so that a day reads the same on every tab.
QString ShownDayFormat();
// A server's day text ("yyyy-MM-dd", anything after the tenth character ignored) as ShownDayFormat
// writes it; a text that is no such day is shown as it came.
QString ShownDay(const QString &Day);

// What the lists show as a test's status: an approval first, then running or the draft's revision.
QString TestStatusText(const TTestRow &T);
// The running test a mark is for: the selected one when it runs, else the only running one. T is
// empty and the result false when neither holds.
bool MarkTarget(const QList<TTestRow> &Tests, qint64 SelectedId, TTestRow &T);
// Why a test shows no hits, for its live caption.
QString NoHitsReason(const TTestRow &T);

class ITestService
{
public:
    virtual ~ITestService() = default;
    virtual QList<qint32> Agents() = 0;
    virtual QList<TTestRow> Tests() = 0;
    virtual TListRead<TTestRow> TestsIfChanged() { return {Tests(), false}; }
    virtual bool Get(qint64 TestId, TTestRow &T) = 0;
    virtual qint64 Start(const QString &AgentText, const QString &Title, const QString &ObjectName,
                         const QString &OperatorName) = 0;
    virtual void AddMark(qint64 TestId, const QString &Text, const QString &TimeUtc) = 0;
    virtual QList<TTestMark> Marks(qint64 TestId) = 0;
    virtual QList<TEventView> Events(const TTestRow &T, qint32 Limit, qint32 &Total) = 0;
    virtual TStopResult Stop(qint64 TestId) = 0;
    virtual qint32 BackupWaves(qint64 TestId, QString &Note) = 0;
    virtual QString BuildReport(qint64 TestId) = 0;
};

class IQmsService
{
public:
    virtual ~IQmsService() = default;
    virtual bool MayApprove() = 0;
    virtual QList<TLabCert> LabCertificates(const QString &State, const QString &Search) = 0;
    virtual TListRead<TLabCert> LabCertificatesIfChanged(const QString &State, const QString &Search)
    {
        return {LabCertificates(State, Search), false};
    }
    virtual qint64 SaveLabCertificate(const TLabCert &C) = 0;
    virtual void SetRetired(qint64 CertId, bool Retired) = 0;
    virtual void DeleteLabCertificate(qint64 CertId) = 0;
    virtual void SetScan(qint64 CertId, const QString &FileName, const QByteArray &Data) = 0;
    virtual QByteArray Scan(qint64 CertId, QString &FileName) = 0;
    virtual QList<TLabCert> CertificatesFor(qint64 TestId) = 0;
    virtual qint32 Approve(const TApproveRequest &Req) = 0;
    virtual void Revise(qint64 TestId, const QString &Reason) = 0;
    virtual QList<TApproval> Approvals(qint64 TestId) = 0;
    virtual QString ApprovedReport(qint64 TestId, qint32 Rev) = 0;
};
