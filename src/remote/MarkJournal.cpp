#include "MarkJournal.h"

#include "LabRemote.h"
#include "WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace {

constexpr int FormatVersion = 1;

QJsonObject ToJson(const TJournalMark &M)
{
    QJsonObject O;
    O.insert(QStringLiteral("Key"), M.Key);
    O.insert(QStringLiteral("Server"), M.Server);
    O.insert(QStringLiteral("User"), M.User);
    // As text: a JSON number is a double, which holds ids only up to 2^53.
    O.insert(QStringLiteral("TestId"), QString::number(M.TestId));
    O.insert(QStringLiteral("TimeUtc"), M.TimeUtc);
    O.insert(QStringLiteral("Text"), M.Text);
    O.insert(QStringLiteral("Attempted"), M.Attempted);
    if (!M.Refusal.isEmpty())
        O.insert(QStringLiteral("Refusal"), M.Refusal);
    return O;
}

bool FromJson(const QJsonValue &V, TJournalMark &M)
{
    if (!V.isObject())
        return false;
    const QJsonObject O = V.toObject();
    const auto Text = [&](const char *Name, QString &Out) {
        const QJsonValue F = O.value(QLatin1String(Name));
        Out = F.toString();
        return F.isString();
    };
    QString Id;
    bool IdOk = false;
    if (!Text("Key", M.Key) || !Text("Server", M.Server) || !Text("User", M.User) || !Text("TestId", Id) ||
        !Text("TimeUtc", M.TimeUtc) || !Text("Text", M.Text))
        return false;
    M.TestId = Id.toLongLong(&IdOk);
    M.Attempted = O.value(QStringLiteral("Attempted")).toBool();
    M.Refusal = O.value(QStringLiteral("Refusal")).toString();
    return IdOk && !M.Key.isEmpty() && !M.Text.isEmpty();
}

// The server keeps a mark's text and time trimmed; a journal entry is compared as the server keeps it.
bool SameMark(const TTestMark &Stored, const TJournalMark &M)
{
    return Stored.TimeUtc.trimmed() == M.TimeUtc.trimmed() && Stored.Text.trimmed() == M.Text.trimmed();
}

// Far above any journal in use; a larger file is refused rather than read into memory.
constexpr qint64 MaxJournalBytes = qint64(256) << 20;

} // namespace

EJournalError::EJournalError(const QString &Message)
    : std::runtime_error(Message.toStdString()), FMessage(Message)
{
}

TMarkJournal::TMarkJournal(QString Path) : FPath(std::move(Path))
{
    Load();
}

QString TMarkJournal::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/marks-journal.json");
}

void TMarkJournal::Load()
{
    const TFileRead File = ReadWholeFile(FPath, MaxJournalBytes);
    if (File.Kind == TFileReadKind::Missing)
        return;
    const auto KeepAside = [&](const QString &Why) {
        // A copy, not a move: until the rewrite below succeeds the original stays where it was.
        const TFileAside Aside = KeepDamagedAside(FPath, TAsideMode::Copy);
        if (!Aside.Ok()) {
            FWritable = false;
            FProblem = tr("The journal of marks not yet sent (%1) %2, and it could not be copied "
                          "aside. New marks cannot be kept while Tavrin is away; move the file "
                          "elsewhere and start Corvane again.")
                           .arg(QDir::toNativeSeparators(FPath), Why);
            return;
        }
        FProblem = tr("The journal of marks not yet sent (%1) %2. It was kept as %3; the marks "
                      "that could be read will be sent.")
                       .arg(QDir::toNativeSeparators(FPath), Why, QDir::toNativeSeparators(Aside.Path));
    };
    if (File.Kind == TFileReadKind::NotAFile || File.Kind == TFileReadKind::TooLarge) {
        FWritable = false;
        FProblem = tr("The journal of marks not yet sent (%1) cannot be read: %2. New marks cannot "
                      "be kept while Tavrin is away; move it elsewhere and start Corvane again.")
                       .arg(QDir::toNativeSeparators(FPath), File.Error);
        return;
    }
    if (!File.Ok()) {
        FWritable = false;
        FProblem = tr("The journal of marks not yet sent (%1) cannot be read: %2. New marks cannot "
                      "be kept while Tavrin is away; check the file's permissions.")
                       .arg(QDir::toNativeSeparators(FPath), File.Error);
        return;
    }
    QJsonParseError Err;
    const QJsonDocument Doc = QJsonDocument::fromJson(File.Bytes, &Err);
    const QJsonObject Top = Doc.object();
    const QJsonValue List = Top.value(QStringLiteral("Marks"));
    if (Err.error != QJsonParseError::NoError || !Doc.isObject() || !List.isArray() ||
        Top.value(QStringLiteral("Version")).toInt() != FormatVersion) {
        KeepAside(tr("is damaged"));
        if (FWritable) {
            try {
                Save({});
            } catch (const EJournalError &) {
                FWritable = false;
            }
        }
        return;
    }
    int Damaged = 0;
    for (const QJsonValue &V : List.toArray()) {
        TJournalMark M;
        if (FromJson(V, M))
            FMarks.append(M);
        else
            ++Damaged;
    }
    if (Damaged == 0)
        return;
    KeepAside(Damaged == 1 ? tr("has a damaged entry") : tr("has %n damaged entries", nullptr, Damaged));
    if (FWritable) {
        try {
            Save(FMarks);
        } catch (const EJournalError &) {
            FWritable = false;
        }
    }
}

void TMarkJournal::Save(const QList<TJournalMark> &Marks)
{
    if (!FWritable)
        throw EJournalError(FProblem);
    const QString Folder = QFileInfo(FPath).absolutePath();
    QDir().mkpath(Folder);
    QJsonArray List;
    for (const TJournalMark &M : Marks)
        List.append(ToJson(M));
    QJsonObject Top;
    Top.insert(QStringLiteral("Version"), FormatVersion);
    Top.insert(QStringLiteral("Marks"), List);
    // Whole or not at all: a crash or a full disk leaves either the old journal or the new one.
    const TFileWrite W = WriteWholeFile(FPath, QJsonDocument(Top).toJson(QJsonDocument::Indented));
    if (!W.Ok())
        throw EJournalError(tr("The mark cannot be kept: the journal %1 cannot be written (%2). "
                               "Free some disk space or check the folder's permissions.")
                                .arg(QDir::toNativeSeparators(FPath), W.Error));
}

QList<TJournalMark> TMarkJournal::Marks() const
{
    QMutexLocker Lock(&FLock);
    return FMarks;
}

QList<TJournalMark> TMarkJournal::Waiting(const QString &Server, qint64 TestId) const
{
    QMutexLocker Lock(&FLock);
    QList<TJournalMark> Out;
    for (const TJournalMark &M : FMarks)
        if (M.Server == Server && M.TestId == TestId && M.Refusal.isEmpty())
            Out.append(M);
    return Out;
}

int TMarkJournal::ToSend(const QString &Server, const QString &User) const
{
    QMutexLocker Lock(&FLock);
    return int(std::count_if(FMarks.begin(), FMarks.end(), [&](const TJournalMark &M) {
        return M.Server == Server && M.User == User && M.Refusal.isEmpty();
    }));
}

TJournalMark TMarkJournal::Add(const QString &Server, const QString &User, qint64 TestId,
                               const QString &TimeUtc, const QString &Text)
{
    TJournalMark M;
    M.Key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    M.Server = Server;
    M.User = User;
    M.TestId = TestId;
    M.TimeUtc = TimeUtc.isEmpty() ? NowUtcText() : TimeUtc;
    M.Text = Text;
    QList<TJournalMark> Next = Marks();
    Next.append(M);
    Save(Next);
    QMutexLocker Lock(&FLock);
    FMarks = Next;
    return M;
}

void TMarkJournal::Discard(const QString &Key)
{
    QList<TJournalMark> Next = Marks();
    if (!Next.removeIf([&](const TJournalMark &M) { return M.Key == Key; }))
        return;
    Save(Next);
    QMutexLocker Lock(&FLock);
    FMarks = Next;
}

void TMarkJournal::Commit(const QString &Key, const std::function<void(TJournalMark &)> &Change)
{
    QList<TJournalMark> Next = Marks();
    for (qsizetype I = 0; I < Next.size(); ++I) {
        if (Next[I].Key != Key)
            continue;
        if (Change)
            Change(Next[I]);
        else
            Next.removeAt(I);
        break;
    }
    Save(Next);
    QMutexLocker Lock(&FLock);
    FMarks = Next;
}

namespace {

// No answer that can be read: the server may have stored the mark, or it never got it; either way
// the mark waits, and is looked for before it is sent again.
bool OutcomeUnknown(const ELabError &E)
{
    return E.NetworkFailure || (E.Status == 0 && !E.Cancelled);
}

} // namespace

TMarkGiven TMarkJournal::Give(const QString &Server, const QString &User, ITestService &Tests, qint64 TestId,
                              const QString &TimeUtc, const QString &Text, bool Offline)
{
    const QString When = TimeUtc.isEmpty() ? NowUtcText() : TimeUtc;
    TJournalMark M;
    try {
        M = Add(Server, User, TestId, When, Text);
    } catch (const EJournalError &) {
        if (Offline)
            throw;
        Tests.AddMark(TestId, Text, When);
        return TMarkGiven::Sent;
    }
    if (Offline)
        return TMarkGiven::Kept;
    Commit(M.Key, [](TJournalMark &E) { E.Attempted = true; });
    try {
        Tests.AddMark(TestId, M.Text, M.TimeUtc);
    } catch (const ELabError &E) {
        if (OutcomeUnknown(E)) {
            if (E.NetworkFailure && E.NotSent)
                Commit(M.Key, [](TJournalMark &J) { J.Attempted = false; });
            return TMarkGiven::Kept;
        }
        Discard(M.Key);
        throw;
    }
    Commit(M.Key, {});
    return TMarkGiven::Sent;
}

TJournalSendResult TMarkJournal::SendWaiting(const QString &Server, const QString &User, ITestService &Tests)
{
    TJournalSendResult Result;
    const QList<TJournalMark> Todo = Marks();
    for (const TJournalMark &M : Todo) {
        if (M.Server != Server || M.User != User || !M.Refusal.isEmpty())
            continue;
        try {
            if (M.Attempted) {
                bool There = false;
                for (const TTestMark &Stored : Tests.Marks(M.TestId))
                    There = There || SameMark(Stored, M);
                if (There) {
                    Commit(M.Key, {});
                    ++Result.AlreadyThere;
                    continue;
                }
            } else {
                // From here until the outcome is written the server may store the mark.
                Commit(M.Key, [](TJournalMark &E) { E.Attempted = true; });
            }
            Tests.AddMark(M.TestId, M.Text, M.TimeUtc);
            Commit(M.Key, {});
            ++Result.Sent;
        } catch (const EJournalError &E) {
            Result.StoppedBy = E.Message();
            return Result;
        } catch (const ELabError &E) {
            try {
                if (E.NetworkFailure) {
                    // Nothing left this client: the next sending need not look for it first.
                    if (E.NotSent)
                        Commit(M.Key, [](TJournalMark &J) { J.Attempted = false; });
                    Result.NetworkFailure = true;
                    Result.StoppedBy = E.Message();
                    return Result;
                }
                // No answer that can be read (the server may have stored it) or a fault of the server: the
                // mark waits, and is looked for first next time.
                if (OutcomeUnknown(E) || E.Cancelled || E.Status >= 500) {
                    Result.StoppedBy = E.Message();
                    return Result;
                }
                // A refusal of the session (signed out, password to change, client too old) is not the
                // mark's: the server stored nothing, and the mark waits.
                if (E.Status == 401 || E.Status == 403 || E.Status == 426) {
                    Commit(M.Key, [](TJournalMark &J) { J.Attempted = false; });
                    Result.StoppedBy = E.Message();
                    return Result;
                }
                Commit(M.Key, [&](TJournalMark &J) {
                    J.Attempted = false;
                    J.Refusal = E.Message();
                });
                ++Result.Refused;
                TJournalMark Refused = M;
                Refused.Refusal = E.Message();
                Result.Refusals.append(Refused);
            } catch (const EJournalError &J) {
                Result.StoppedBy = J.Message();
                return Result;
            }
        }
    }
    return Result;
}
