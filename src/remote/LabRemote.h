#pragma once

#include "AELabContract.h"

#include <QList>
#include <QString>

#include <any>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>

class TServiceClient;

// The one error of the remote layer: a message for the user and the HTTP status of the refusal,
// 0 when no answer came or the answer was unreadable.
class ELabError : public std::runtime_error
{
public:
    ELabError(int AStatus, const QString &Msg);
    static ELabError CreateStatus(int AStatus, const QString &Msg) { return ELabError(AStatus, Msg); }
    int Status;
    // The call was cancelled on purpose (TServiceClient::Abort); Status is then 0, the message "Cancelled.".
    bool Cancelled = false;
    // No answer for want of the network (connect, reset, time-out): worth trying again later.
    bool NetworkFailure = false;
    // Only for a network failure: true when no byte of the request left, so the server cannot have acted.
    bool NotSent = false;
    // The technical account behind Message (the HTTP or JSON library's words), for a tooltip or a
    // box's details; empty when Message says it all.
    QString Detail;
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// What a failure that brought no usable answer means, in the person's words and the window's language;
// the technical account goes into ELabError::Detail.
QString FailureWords(const std::exception &E);

// Turns any failure of a server call into the ELabError the user sees, and throws it.
[[noreturn]] void RaiseLabError(const std::exception &E);
// The same for the exception currently being handled (use inside catch (...)).
[[noreturn]] void RaiseCurrentLabError();

struct TLabSession
{
    QString Url;
    QString User;
    QString Company;
    QString Role;
    QString ExpiresUtc;
    QString FullName;
    QString RoleName;
    bool CanTest = false;
    bool MayApprove = false;
    bool CanUsers = false;
    bool MustChange = false;

    bool CanWrite() const { return CanTest; }
    bool CanApprove() const { return MayApprove; }
};

struct TClientRole
{
    QString Code;
    QString Name;
    bool CanTest = false;
    bool CanApprove = false;
    bool CanUsers = false;
    bool BuiltIn = false;
    qint32 UserCount = 0;
};

struct TClientUser
{
    QString Name;
    QString FullName;
    QString Company;
    QString Role;
    QString RoleName;
    QString Agents; // "*" or "in:" followed by agent ids joined by ","
    bool Disabled = false;
    QString CreatedUtc;
    QString LastLoginUtc;
};

struct TClientAgent
{
    qint32 AgentId = 0;
    QString Company;
    QString Name;
};

// The identification every request carries in "X-Vorn-Client"; set once by the window.
QString ClientId();
void SetClientId(const QString &Id);

class TLabConnection
{
public:
    explicit TLabConnection(const QString &AUrl); // makes no server call
    ~TLabConnection();
    TLabConnection(const TLabConnection &) = delete;
    TLabConnection &operator=(const TLabConnection &) = delete;

    void Login(const QString &User, const QString &Password);
    void Logout();
    bool SignedIn() const { return !FToken.isEmpty(); }
    // Signs this connection in under Signed's session (its token, as the server issued it at sign-in),
    // with the same trust: a second connection for reads that must not wait behind the first.
    // Makes no server call.
    void ShareSession(const TLabConnection &Signed);
    QString ServerInfo();

    TLabSession Session() const { return FSession; }
    ITestService &TestService() { return *FTests; }
    IQmsService &QmsService() { return *FQms; }

    // The user directory.
    QList<TClientRole> Roles();
    QList<TClientUser> Users();
    TListRead<TClientRole> RolesIfChanged();
    TListRead<TClientUser> UsersIfChanged();
    void SaveUser(const TClientUser &U, bool IsNew, const QString &Password);
    void SetPassword(const QString &Name, const QString &Password);
    void DeleteUser(const QString &Name);
    void ChangeMyPassword(const QString &OldPassword, const QString &NewPassword);
    QList<TClientAgent> AgentsDirectory();

    // The transport, for the remote services and for tests that give it a CA of their own.
    TServiceClient &Client() { return *FClient; }

    // The rows of each list last read with a validator, by request address, so that a "not modified"
    // answer can hand them back. Emptied whenever the session changes: another user sees other rows.
    struct TMemo
    {
        QByteArray ETag;
        std::any Rows; // QList<row type of the list>
    };
    std::map<QByteArray, TMemo> &ListMemo() { return FListMemo; }

private:
    std::map<QByteArray, TMemo> FListMemo;
    std::unique_ptr<TServiceClient> FClient;
    QString FToken;
    TLabSession FSession;
    std::unique_ptr<ITestService> FTests;
    std::unique_ptr<IQmsService> FQms;
};

// Base of both remote services: a plain reference back to the connection that owns them.
class TRemoteBase
{
public:
    explicit TRemoteBase(TLabConnection &AConn) : FConn(AConn) {}

protected:
    TLabConnection &FConn;
};

class TRemoteTestService : public TRemoteBase, public ITestService
{
public:
    using TRemoteBase::TRemoteBase;
    QList<qint32> Agents() override;
    QList<TTestRow> Tests() override;
    TListRead<TTestRow> TestsIfChanged() override;
    bool Get(qint64 TestId, TTestRow &T) override;
    qint64 Start(const QString &AgentText, const QString &Title, const QString &ObjectName,
                 const QString &OperatorName) override;
    void AddMark(qint64 TestId, const QString &Text, const QString &TimeUtc) override;
    QList<TTestMark> Marks(qint64 TestId) override;
    QList<TEventView> Events(const TTestRow &T, qint32 Limit, qint32 &Total) override;
    TStopResult Stop(qint64 TestId) override;
    qint32 BackupWaves(qint64 TestId, QString &Note) override;
    QString BuildReport(qint64 TestId) override;
};

class TRemoteQmsService : public TRemoteBase, public IQmsService
{
public:
    using TRemoteBase::TRemoteBase;
    bool MayApprove() override;
    QList<TLabCert> LabCertificates(const QString &State, const QString &Search) override;
    TListRead<TLabCert> LabCertificatesIfChanged(const QString &State, const QString &Search) override;
    qint64 SaveLabCertificate(const TLabCert &C) override;
    void SetRetired(qint64 CertId, bool Retired) override;
    void DeleteLabCertificate(qint64 CertId) override;
    void SetScan(qint64 CertId, const QString &FileName, const QByteArray &Data) override;
    QByteArray Scan(qint64 CertId, QString &FileName) override;
    QList<TLabCert> CertificatesFor(qint64 TestId) override;
    qint32 Approve(const TApproveRequest &Req) override;
    void Revise(qint64 TestId, const QString &Reason) override;
    QList<TApproval> Approvals(qint64 TestId) override;
    QString ApprovedReport(qint64 TestId, qint32 Rev) override;
};
