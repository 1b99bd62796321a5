#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A laboratory's evaluation procedure as data: the rules that watch a test's hits and marks, read
// from and written to a small JSON file. The shipped default lives in evaluation-default.json.

enum class TAlarmLevel
{
    Notice,
    Warning,
    Alarm,
};

enum class TRuleKind
{
    HighAmplitude,       // a hit of the classes at or above MinDb
    HoldActivity,        // after settling in a hold, more than MaxHits hits of the classes
    ChannelConcentrated, // MinHits or more hits of the classes on one channel within one hold
    RapidIncrease,       // the classes' rate over the last window more than Factor times the one before
    Silence,             // a running test with no new hit for Minutes
    Stopped,             // a watched test stopped
};

struct TRule
{
    QString Id;
    TRuleKind Kind = TRuleKind::HighAmplitude;
    TAlarmLevel Level = TAlarmLevel::Alarm;
    bool On = true;
    // The parameters; each kind uses its own (see the file's keys in Procedure.cpp).
    QStringList Classes;
    double MinDb = 80;
    QStringList HoldWords{QStringLiteral("hold")}; // a mark with any of these words begins a hold
    double SettlingMinutes = 2;
    int MaxHits = 5;
    int MinHits = 6;
    double WindowMinutes = 2;
    double Factor = 3;
    double Minutes = 5;

    bool operator==(const TRule &) const = default;
};

struct TProcedure
{
    QList<TRule> Rules;

    bool operator==(const TProcedure &) const = default;
};

// What reading a procedure gave: the procedure to use, and when the text was refused, why (the
// procedure is then the default).
struct TProcedureRead
{
    TProcedure Procedure;
    QString Error;
};

// The kind's name in the file ("high-amplitude", ...) and back; false for an unknown name.
QString KindName(TRuleKind Kind);
bool KindFromName(const QString &Name, TRuleKind &Kind);
QString LevelName(TAlarmLevel Level);
bool LevelFromName(const QString &Name, TAlarmLevel &Level);
// The kind as a person reads it: "High-amplitude hit", ...
QString KindCaption(TRuleKind Kind);

TProcedure DefaultProcedure();
QByteArray DefaultProcedureJson();
// A refused text names the rule and what is wrong with it; nothing of it is then used.
TProcedureRead ReadProcedure(const QByteArray &Json);
QByteArray WriteProcedure(const TProcedure &P);
// The settings of the rule's kind as the file names them, each with its value as text ("classes",
// "crack, leak"), in the file's order: what a report shows of a rule.
QList<QPair<QString, QString>> RuleSettings(const TRule &R);

// A procedure is a few hundred bytes; a file larger than this is not one.
constexpr qint64 MaxProcedureBytes = 1024 * 1024;

// A missing file is the default without an error: the laboratory has not written one yet.
TProcedureRead LoadProcedureFile(const QString &Path);
// The empty text on success, else what went wrong; the file is replaced whole or not at all.
QString SaveProcedureFile(const QString &Path, const TProcedure &P);

// Text as a hold word is compared: accents dropped, case folded, split into words of letters and
// digits. "Hold at 75 bar" gives hold, at, 75, bar.
QStringList FoldedWords(const QString &Text);
// Whether the words of Phrase stand one after another among the words of Text, ignoring case and
// accents.
bool ContainsWords(const QString &Text, const QString &Phrase);
// Whether Text holds any of the phrases, as ContainsWords reads them.
bool ContainsAnyWords(const QString &Text, const QStringList &Phrases);
