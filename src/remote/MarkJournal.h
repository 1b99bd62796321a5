#pragma once

#include "AELabContract.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <stop_token>

// Marks given while Tavrin cannot be reached wait in a journal file in the data folder until they are
// sent. Every change of the journal is written to disk (atomically) before the call it prepares, so a
// mark survives a restart and a crash of the client, and each is sent exactly once: a mark whose
// sending may have reached the server is first looked for among the test's marks. A mark leaves the
// journal once the server has it, so the file holds only what still waits or was refused.

struct TJournalMark
{
    QString Key;    // unique within the journal
    QString Server; // the address of the server it is meant for
    QString User;   // who gave it: it is sent only in that person's session
    qint64 TestId = 0;
    QString TimeUtc; // the instant the person gave it, "yyyy-MM-dd hh:mm:ss"
    QString Text;
    // A sending began and its outcome is unknown: the server may have stored the mark.
    bool Attempted = false;
    // The server refused it for good (the test stopped meanwhile, no permission): kept, never resent.
    QString Refusal;
};

// The journal file cannot be written: the mark was not taken.
class EJournalError : public std::runtime_error
{
public:
    // Reason: what failed, as a clause (the disk is full); the whole Message when not given.
    explicit EJournalError(const QString &Message, const QString &Reason = {});
    QString Message() const { return FMessage; }
    QString Reason() const { return FReason; }

private:
    QString FMessage;
    QString FReason;
};

struct TJournalSendResult
{
    int Sent = 0;         // sent now
    int AlreadyThere = 0; // found among the test's marks: an earlier sending had reached the server
    int Refused = 0;      // refused by the server now (see TJournalMark::Refusal)
    // Sending stopped here: the message of the failure (the network, or a journal that cannot be written).
    QString StoppedBy;
    bool NetworkFailure = false;  // StoppedBy is a network failure: try again later
    bool Stopped = false;         // the link was retired meanwhile: nothing more was sent
    QList<TJournalMark> Refusals; // the marks refused now, with the server's reason
    // The server has every mark counted in Sent, but the journal could not note so: why. They are
    // looked for, not sent again, should they still stand in the file.
    QString Unnoted;
};

// What became of a mark given in the window.
enum class TMarkGiven
{
    Sent,        // the server has it
    SentUnnoted, // the server has it, but the journal could not note so (see UnnotedWhy)
    Kept         // Tavrin could not be reached (or did not say): it waits in the journal
};

// Changes may come from any thread; they are made one at a time, each on disk before in memory. Only
// one sending (SendWaiting, or the post of Give) runs at a time: the worker of a link being retired
// finishes before the next link's worker sends.
class TMarkJournal
{
    Q_DECLARE_TR_FUNCTIONS(TMarkJournal)

public:
    // Reads the journal at Path (a missing file is an empty journal). A file that cannot be read as a
    // journal is kept aside under another name and Problem() says where; the marks it held that can be
    // read are kept, nothing is deleted.
    explicit TMarkJournal(QString Path);

    // The usual place: "marks-journal.json" in the application's data folder.
    static QString DefaultPath();
    // No more marks than this wait at once; a larger file is not a journal Corvane wrote and is set
    // aside unread.
    static constexpr int MaxMarks = 10000;
    static constexpr qint64 MaxBytes = 8 * 1024 * 1024;

    QString Path() const { return FPath; }
    QString Problem() const { return FProblem; } // empty, or a message for the person
    QList<TJournalMark> Marks() const;
    // The marks for TestId still to be sent to Server, oldest first (refused ones are not).
    QList<TJournalMark> Waiting(const QString &Server, qint64 TestId) const;
    // The marks User gave that wait to be sent to Server, refused ones not counted.
    int ToSend(const QString &Server, const QString &User) const;
    // The marks User gave for Server, waiting and refused, oldest first.
    QList<TJournalMark> Marks(const QString &Server, const QString &User) const;
    // Why the journal could not note the last mark the server accepted (TMarkGiven::SentUnnoted).
    QString UnnotedWhy() const;

    // Records a mark before it is sent (an empty TimeUtc: now). Throws EJournalError when it cannot be
    // written; the journal is then as before.
    TJournalMark Add(const QString &Server, const QString &User, qint64 TestId, const QString &TimeUtc,
                     const QString &Text);
    // A mark the person gives now: recorded, then sent at once unless Offline. Kept when Tavrin cannot
    // be reached, its answer is lost or the sending is cut (Stop); any other failure is thrown as the
    // server said it, and the mark is not kept (the person sees why, with the text still in the
    // dialog). A journal that cannot be written does not stand in the way of a server that answers:
    // the mark is then sent directly.
    TMarkGiven Give(const QString &Server, const QString &User, ITestService &Tests, qint64 TestId,
                    const QString &TimeUtc, const QString &Text, bool Offline, std::stop_token Stop = {});
    // Forgets a mark by its key, refused or waiting, at the person's word. Throws EJournalError.
    void Discard(const QString &Key);
    // A refused mark waits again, to be sent with the next sending. Throws EJournalError.
    void Retry(const QString &Key);

    // Sends the marks User gave for Server through Tests, oldest first, until all are sent or one fails
    // for a reason that may pass (the network, an ended session, a server fault). A mark the server
    // refuses is set apart with the reason and the others go on; Refusals lists them. No server call
    // starts once Stop is requested.
    TJournalSendResult SendWaiting(const QString &Server, const QString &User, ITestService &Tests,
                                   std::stop_token Stop = {});

private:
    void Save(const QList<TJournalMark> &Marks); // throws EJournalError; FMarks unchanged then
    void Load();
    // Changes the entry with Key (or removes it, for an empty Change), on disk first.
    void Commit(const QString &Key, const std::function<void(TJournalMark &)> &Change);
    // The server has the mark: it leaves the journal, in memory even when the file cannot say so (the
    // entry left on disk is marked attempted, so it is looked for, never sent again). Returns why the
    // file could not be written, or nothing.
    QString Delivered(const QString &Key);

    QString FPath;
    QString FProblem;
    QString FUnnoted;
    QList<TJournalMark> FMarks; // changed only under FLock, and only after the file holds the change
    mutable QMutex FLock;
    std::recursive_mutex FWrite; // one change at a time, from reading FMarks to storing the result
    std::mutex FSending;         // one sending at a time
    bool FWritable = true; // false when a damaged file could not be kept aside: it must not be overwritten
};
