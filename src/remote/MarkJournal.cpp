#include "MarkJournal.h"

#include "LabRemote.h"
#include "WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>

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

} // namespace

EJournalError::EJournalError(const QString &Message, const QString &Reason)
    : std::runtime_error(Message.toStdString()), FMessage(Message),
      FReason(Reason.isEmpty() ? Message : Reason)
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
    const TFileRead Read = ReadWholeFile(FPath, MaxBytes);
    // A file where a folder of the path should be: no journal can be there (writing it says why).
    if (Read.Kind == TFileReadKind::Missing || Read.Errno == ENOTDIR)
        return;
    const QString Shown = QDir::toNativeSeparators(FPath);
    if (Read.Kind == TFileReadKind::Failed) {
        FWritable = false;
        FProblem = tr("The journal of marks not yet sent (%1) cannot be read: %2. New marks cannot "
                      "be kept while Tavrin is away; check the file's permissions.")
                       .arg(Shown, Read.Error);
        return;
    }
    // Anything else in the journal's place is moved aside whole and unread: a file this large was not
    // written by Corvane, and reading it would hold the start for long.
    if (Read.Kind != TFileReadKind::Read) {
        const TFileAside Aside = KeepDamagedAside(FPath, TAsideMode::Move);
        if (!Aside.Ok()) {
            FWritable = false;
            FProblem = tr("The journal of marks not yet sent (%1) cannot be read: %2, and it could not "
                          "be moved aside (%3). New marks cannot be kept while Tavrin is away; move it "
                          "elsewhere and start Corvane again.")
                           .arg(Shown, Read.Error, Aside.Error);
            return;
        }
        FProblem = tr("The journal of marks not yet sent (%1) cannot be read: %2. It was moved to %3; "
                      "new marks are kept in a new journal.")
                       .arg(Shown, Read.Error, QDir::toNativeSeparators(Aside.Path));
        return;
    }
    const auto KeepAside = [&](const QString &Why) {
        // A copy, not a move: until the rewrite below succeeds the original stays where it was.
        const TFileAside Aside = KeepDamagedAside(FPath, TAsideMode::Copy);
        if (!Aside.Ok()) {
            FWritable = false;
            FProblem = tr("The journal of marks not yet sent (%1) %2, and it could not be copied "
                          "aside. New marks cannot be kept while Tavrin is away; move the file "
                          "elsewhere and start Corvane again.")
                           .arg(Shown, Why);
            return;
        }
        FProblem = tr("The journal of marks not yet sent (%1) %2. It was kept as %3; the marks "
                      "that could be read will be sent.")
                       .arg(Shown, Why, QDir::toNativeSeparators(Aside.Path));
    };
    QJsonParseError Err;
    const QJsonDocument Doc = QJsonDocument::fromJson(Read.Bytes, &Err);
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
    QDir().mkpath(QFileInfo(FPath).absolutePath());
    QJsonArray List;
    for (const TJournalMark &M : Marks)
        List.append(ToJson(M));
    QJsonObject Top;
    Top.insert(QStringLiteral("Version"), FormatVersion);
    Top.insert(QStringLiteral("Marks"), List);
    // Whole or not at all: a crash leaves either the old journal or the new one.
    const TFileWrite Written = WriteWholeFile(FPath, QJsonDocument(Top).toJson(QJsonDocument::Indented));
    if (!Written.Ok())
        throw EJournalError(tr("The mark cannot be kept: the journal %1 cannot be written (%2). "
                               "Free some disk space or check the folder's permissions.")
                                .arg(QDir::toNativeSeparators(FPath), Written.Error),
                            Written.Error);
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

QList<TJournalMark> TMarkJournal::Marks(const QString &Server, const QString &User) const
{
    QMutexLocker Lock(&FLock);
    QList<TJournalMark> Out;
    for (const TJournalMark &M : FMarks)
        if (M.Server == Server && M.User == User)
            Out.append(M);
    return Out;
}

QString TMarkJournal::UnnotedWhy() const
{
    QMutexLocker Lock(&FLock);
    return FUnnoted;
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
    std::lock_guard Writing(FWrite);
    QList<TJournalMark> Next = Marks();
    if (Next.size() >= MaxMarks)
        throw EJournalError(tr("The mark cannot be kept: %n marks already wait for Tavrin. Sign in to "
                               "the server they are for, or discard marks it refused.",
                               nullptr, int(Next.size())));
    Next.append(M);
    Save(Next);
    QMutexLocker Lock(&FLock);
    FMarks = Next;
    return M;
}

void TMarkJournal::Discard(const QString &Key)
{
    Commit(Key, {});
}

void TMarkJournal::Retry(const QString &Key)
{
    Commit(Key, [](TJournalMark &M) { M.Refusal.clear(); });
}

void TMarkJournal::Commit(const QString &Key, const std::function<void(TJournalMark &)> &Change)
{
    std::lock_guard Writing(FWrite);
    QList<TJournalMark> Next = Marks();
    const auto It =
        std::find_if(Next.begin(), Next.end(), [&](const TJournalMark &M) { return M.Key == Key; });
    if (It == Next.end())
        return;
    if (Change)
        Change(*It);
    else
        Next.erase(It);
    Save(Next);
    QMutexLocker Lock(&FLock);
    FMarks = Next;
}

QString TMarkJournal::Delivered(const QString &Key)
{
    std::lock_guard Writing(FWrite);
    try {
        Commit(Key, {});
        return {};
    } catch (const EJournalError &E) {
        const QString Why = tr("Tavrin has the mark, but the journal %1 could not note so (%2). Free "
                               "some disk space or check the folder's permissions; the mark is not "
                               "sent again.")
                                .arg(QDir::toNativeSeparators(FPath), E.Reason());
        QMutexLocker Lock(&FLock);
        FMarks.removeIf([&](const TJournalMark &M) { return M.Key == Key; });
        FUnnoted = Why;
        return Why;
    }
}

namespace {

// No answer that can be read, or a call cut on purpose: the server may have stored the mark, or it
// never got it; either way the mark waits, and is looked for before it is sent again.
bool OutcomeUnknown(const ELabError &E)
{
    return (E.NetworkFailure && !E.NotSent) || E.Status == 0 || E.Status >= 500;
}

// Refusals of the session or of the pace, not of the mark: the server stored nothing and will take
// the mark later.
bool NotNow(const ELabError &E)
{
    return E.Status == 401 || E.Status == 408 || E.Status == 426 || E.Status == 429;
}

} // namespace

TMarkGiven TMarkJournal::Give(const QString &Server, const QString &User, ITestService &Tests, qint64 TestId,
                              const QString &TimeUtc, const QString &Text, bool Offline, std::stop_token Stop)
{
    const QString When = TimeUtc.isEmpty() ? NowUtcText() : TimeUtc;
    TJournalMark M;
    try {
        M = Add(Server, User, TestId, When, Text);
    } catch (const EJournalError &) {
        if (Offline)
            throw;
        std::lock_guard Sending(FSending);
        Tests.AddMark(TestId, Text, When);
        return TMarkGiven::Sent;
    }
    if (Offline)
        return TMarkGiven::Kept;
    std::lock_guard Sending(FSending);
    if (Stop.stop_requested())
        return TMarkGiven::Kept;
    // From here until the outcome is written the server may store the mark.
    Commit(M.Key, [](TJournalMark &E) { E.Attempted = true; });
    try {
        Tests.AddMark(TestId, M.Text, M.TimeUtc);
    } catch (const ELabError &E) {
        if (E.NetworkFailure && E.NotSent) {
            Commit(M.Key, [](TJournalMark &J) { J.Attempted = false; });
            return TMarkGiven::Kept;
        }
        // Cut by a sign-out or a close, or no answer: it waits as attempted, to be looked for.
        if (E.Cancelled || E.NetworkFailure || E.Status == 0)
            return TMarkGiven::Kept;
        Commit(M.Key, {});
        throw;
    }
    return Delivered(M.Key).isEmpty() ? TMarkGiven::Sent : TMarkGiven::SentUnnoted;
}

TJournalSendResult TMarkJournal::SendWaiting(const QString &Server, const QString &User, ITestService &Tests,
                                             std::stop_token Stop)
{
    TJournalSendResult Result;
    // A sending of a retired link may still be on its way: it ends before this one reads the journal.
    std::lock_guard Sending(FSending);
    const QList<TJournalMark> Todo = Marks();
    const auto Current = [this](const QString &Key) {
        const QList<TJournalMark> Now = Marks();
        const auto It =
            std::find_if(Now.begin(), Now.end(), [&](const TJournalMark &M) { return M.Key == Key; });
        return It == Now.end() ? std::optional<TJournalMark>() : std::optional<TJournalMark>(*It);
    };
    const auto Stopped = [&] {
        Result.Stopped = Stop.stop_requested();
        return Result.Stopped;
    };
    const auto Refuse = [&](const TJournalMark &M, const ELabError &E, bool Attempted) {
        Commit(M.Key, [&](TJournalMark &J) {
            J.Attempted = Attempted;
            J.Refusal = E.Message();
        });
        ++Result.Refused;
        TJournalMark Refused = M;
        Refused.Refusal = E.Message();
        Result.Refusals.append(Refused);
    };
    for (const TJournalMark &Listed : Todo) {
        if (Listed.Server != Server || Listed.User != User)
            continue;
        // Discarded or refused meanwhile, by the person or by an earlier sending.
        const std::optional<TJournalMark> Now = Current(Listed.Key);
        if (!Now || !Now->Refusal.isEmpty())
            continue;
        const TJournalMark &M = *Now;
        if (Stopped())
            return Result;
        try {
            if (M.Attempted) {
                QList<TTestMark> Stored;
                try {
                    Stored = Tests.Marks(M.TestId);
                } catch (const ELabError &E) {
                    // Whatever the look-up met, the earlier sending may have reached the server: the
                    // mark stays attempted. A refusal of the test itself sets it apart; the rest waits.
                    if (OutcomeUnknown(E) || NotNow(E)) {
                        Result.NetworkFailure = E.NetworkFailure;
                        Result.Stopped = E.Cancelled;
                        Result.StoppedBy = E.Message();
                        return Result;
                    }
                    Refuse(M, E, true);
                    continue;
                }
                if (std::any_of(Stored.begin(), Stored.end(),
                                [&](const TTestMark &S) { return SameMark(S, M); })) {
                    if (const QString Why = Delivered(M.Key); !Why.isEmpty())
                        Result.Unnoted = Why;
                    ++Result.AlreadyThere;
                    continue;
                }
                if (Stopped())
                    return Result;
            } else {
                // From here until the outcome is written the server may store the mark.
                Commit(M.Key, [](TJournalMark &E) { E.Attempted = true; });
            }
            try {
                Tests.AddMark(M.TestId, M.Text, M.TimeUtc);
            } catch (const ELabError &E) {
                if (E.NetworkFailure && E.NotSent) {
                    // Nothing left this client: the next sending need not look for it first.
                    Commit(M.Key, [](TJournalMark &J) { J.Attempted = false; });
                } else if (!OutcomeUnknown(E) && !NotNow(E)) {
                    // The mark's own refusal (the test stopped, its Ekovar not assigned): set apart with
                    // the reason, and the marks behind it go on.
                    Refuse(M, E, false);
                    continue;
                } else if (NotNow(E)) {
                    Commit(M.Key, [](TJournalMark &J) { J.Attempted = false; });
                }
                Result.NetworkFailure = E.NetworkFailure;
                Result.Stopped = E.Cancelled;
                Result.StoppedBy = E.Message();
                return Result;
            }
            ++Result.Sent;
            if (const QString Why = Delivered(M.Key); !Why.isEmpty())
                Result.Unnoted = Why;
        } catch (const EJournalError &E) {
            Result.StoppedBy = E.Message();
            return Result;
        }
    }
    return Result;
}
