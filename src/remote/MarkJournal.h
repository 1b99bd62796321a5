#pragma once

#include "AELabContract.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

#include <stdexcept>

// Marks given while Tavrin cannot be reached wait in a journal file in the data folder until they are
// sent. Every change of the journal is written to disk (atomically) before the call it prepares, so a
// mark survives a restart and a crash of the client, and each is sent exactly once: a mark whose
// sending may have reached the server is first looked for among the test's marks.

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
    explicit EJournalError(const QString &Message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

struct TJournalSendResult
{
    int Sent = 0;         // sent now
    int AlreadyThere = 0; // found among the test's marks: an earlier sending had reached the server
    int Refused = 0;      // refused by the server now (see TJournalMark::Refusal)
    // Sending stopped here: the message of the failure (the network, or a journal that cannot be written).
    QString StoppedBy;
    bool NetworkFailure = false;  // StoppedBy is a network failure: try again later
    QList<TJournalMark> Refusals; // the marks refused now, with the server's reason
};

// What became of a mark given in the window.
enum class TMarkGiven
{
    Sent, // the server has it
    Kept  // Tavrin could not be reached (or did not say): it waits in the journal
};

// Changes come from one thread at a time (the connection's worker); Marks and Waiting may be read from
// any other thread meanwhile.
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

    QString Path() const { return FPath; }
    QString Problem() const { return FProblem; } // empty, or a message for the person
    QList<TJournalMark> Marks() const;
    // The marks for TestId still to be sent to Server, oldest first (refused ones are not).
    QList<TJournalMark> Waiting(const QString &Server, qint64 TestId) const;
    // The marks User gave that wait to be sent to Server, refused ones not counted.
    int ToSend(const QString &Server, const QString &User) const;

    // Records a mark before it is sent (an empty TimeUtc: now). Throws EJournalError when it cannot be
    // written; the journal is then as before.
    TJournalMark Add(const QString &Server, const QString &User, qint64 TestId, const QString &TimeUtc,
                     const QString &Text);
    // A mark the person gives now: recorded, then sent at once unless Offline. Kept when Tavrin cannot
    // be reached or its answer is lost; any other failure is thrown as the server said it, and the mark
    // is not kept (the person sees why, with the text still in the dialog). A journal that cannot be
    // written does not stand in the way of a server that answers: the mark is then sent directly.
    TMarkGiven Give(const QString &Server, const QString &User, ITestService &Tests, qint64 TestId,
                    const QString &TimeUtc, const QString &Text, bool Offline);
    // Forgets a refused mark the person has seen (or any mark, by its key). Throws EJournalError.
    void Discard(const QString &Key);

    // Sends the marks User gave for Server through Tests, oldest first, until all are sent or one fails
    // for a reason that may pass (the network, an ended session). Refused marks stay without being
    // resent; Refusals lists them with the server's reason.
    TJournalSendResult SendWaiting(const QString &Server, const QString &User, ITestService &Tests);

private:
    void Save(const QList<TJournalMark> &Marks); // throws EJournalError; FMarks unchanged then
    void Load();
    // Changes the entry with Key (or removes it, for an empty Change), on disk first.
    void Commit(const QString &Key, const std::function<void(TJournalMark &)> &Change);

    QString FPath;
    QString FProblem;
    QList<TJournalMark> FMarks; // changed only under FLock, and only after the file holds the change
    mutable QMutex FLock;
    bool FWritable = true; // false when a damaged file could not be kept aside: it must not be overwritten
};
