#pragma once

#include "AELabContract.h"

#include <QList>
#include <QString>

#include <stdexcept>

// Marks given while Tavrin cannot be reached wait in a journal file in the data folder until they are
// sent. Every change of the journal is written to disk (atomically) before the call it prepares, so a
// mark survives a restart and a crash of the client, and each is sent exactly once: a mark whose
// sending may have reached the server is first looked for among the test's marks.

struct TJournalMark
{
    QString Key;    // unique within the journal
    QString Server; // the address of the server it is meant for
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
    bool NetworkFailure = false; // StoppedBy is a network failure: try again later
};

class TMarkJournal
{
public:
    // Reads the journal at Path (a missing file is an empty journal). A file that cannot be read as a
    // journal is kept aside under another name and Problem() says where; the marks it held that can be
    // read are kept, nothing is deleted.
    explicit TMarkJournal(QString Path);

    // The usual place: "marks-journal.json" in the application's data folder.
    static QString DefaultPath();

    QString Path() const { return FPath; }
    QString Problem() const { return FProblem; } // empty, or a message for the person
    QList<TJournalMark> Marks() const { return FMarks; }
    // The marks still to be sent to Server for TestId, refused ones included, oldest first.
    QList<TJournalMark> Waiting(const QString &Server, qint64 TestId) const;

    // Records a mark before it is sent (an empty TimeUtc: now). Throws EJournalError when it cannot be
    // written; the journal is then as before.
    TJournalMark Add(const QString &Server, qint64 TestId, const QString &TimeUtc, const QString &Text);
    // Forgets a refused mark the person has seen (or any mark, by its key). Throws EJournalError.
    void Discard(const QString &Key);

    // Sends the marks meant for Server through Tests, oldest first, until all are sent or one fails for a
    // reason that may pass (the network, an ended session). Refused marks stay without being resent.
    TJournalSendResult SendWaiting(const QString &Server, ITestService &Tests);

private:
    void Save(const QList<TJournalMark> &Marks); // throws EJournalError; FMarks unchanged then
    void Load();

    QString FPath;
    QString FProblem;
    QList<TJournalMark> FMarks;
    bool FWritable = true; // false when a damaged file could not be kept aside: it must not be overwritten
};
