#pragma once

#include "AlarmLog.h"
#include "Evaluation.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// A test's evaluation as a lab attaches it to its report: the test cut into stretches at its marks
// (load steps and holds), what each stretch recorded, what each rule of the procedure made of it,
// and the alarms with who acknowledged them. Plain data, built in one pass over the hit series, so
// that it can be made off the window's thread.

// What one rule came to within a stretch or over the whole test.
struct TRuleOutcome
{
    bool Raised = false;                     // false: "ok"
    TAlarmLevel Level = TAlarmLevel::Notice; // the worst level of the alarms it raised there
    int Alarms = 0;

    // "ok", "notice", "warning" or "alarm": the same words in every export, never translated.
    QString StateName() const;
    // The state with the number of alarms: "ok", "warning (1)", "alarm (3)", as the CSV writes it.
    QString StateText() const;
    // The same as the page shows it, in the language in use.
    QString StateCaption() const;
    bool operator==(const TRuleOutcome &) const = default;
};

struct TSummarySection
{
    enum TKind
    {
        LoadStep,
        Hold,
    };
    TKind Kind = LoadStep;
    qint64 MarkId = 0; // the mark that opens it; 0 for the stretch from the start to the first mark
    QString MarkText;
    qint64 StartMs = NoTimeMs; // UTC
    qint64 EndMs = NoTimeMs;   // the next mark, the stop, or the clock for a running test
    qint64 DurationMs = 0;
    qint64 Hits = 0;
    QList<qint64> ByClass;                  // one count per TEvaluationSummary::Classes
    QList<QPair<qint32, qint64>> ByChannel; // ascending by channel; channels without hits left out
    std::optional<double> MaxDb;            // none without hits
    QList<TRuleOutcome> Rules;              // one per TEvaluationSummary::Rules

    // "load step" or "hold", as the CSV writes it.
    QString KindName() const;
    // The same in the language in use.
    QString KindCaption() const;
};

struct TSummaryAlarm
{
    TAlarmLogEntry Entry;
    qsizetype Section = 0; // where it was raised, an index into TEvaluationSummary::Sections
};

struct TEvaluationSummary
{
    qint64 TestId = 0;
    bool Running = false;
    qint64 StartMs = NoTimeMs;
    qint64 EndMs = NoTimeMs;
    QStringList Classes; // the hit classes recorded, in the legends' order (crack, leak, rub, noise, others)
    QList<TRule> Rules;  // the procedure's rules that are on
    QList<TSummarySection> Sections;
    QList<TRuleOutcome> RuleTotals; // one per Rules, over the whole test
    QList<TSummaryAlarm> Alarms;    // by the time they were raised

    qint64 Hits = 0;
    QList<qint64> ByClass; // one count per Classes
    qint64 DurationMs = 0;
    std::optional<double> MaxDb;
    int AlarmsRaised = 0;
    int AlarmsAcknowledged = 0;
};

// Sections run from the test's start to the first mark, then from each mark (in time order, however
// they arrive) to the next, the last to the stop or, for a running test, to NowMs (NoTimeMs: the
// clock). A hit at a mark's very time belongs to the stretch that mark opens, and a hit without a
// readable time to the first, as the evaluation counts them. A stretch is a hold when its mark's
// text contains a hold word of the procedure's first hold-activity rule ("hold" without one).
// Alarms are placed by their episode: the stretch of their mark, else the one holding their time.
// Costs one pass over the series.
TEvaluationSummary Summarize(const THitSeries &Series, const QList<TTestMark> &Marks, const TTestRow &Row,
                             const TProcedure &Procedure, const QList<TAlarmLogEntry> &Alarms,
                             qint64 NowMs = NoTimeMs);

// The summary for a spreadsheet: the stretches as rows, a column per hit class and per rule, a
// total row; a blank line; then the alarms. UTF-8, UTC times, "." decimals.
QByteArray SummaryCsv(const TEvaluationSummary &Summary);
// One printable HTML page, self-contained (inline style, no scripts, nothing fetched): TestCaption
// as its heading, the procedure's rules, the stretches, the rule results and the alarms. A page for
// people: its words and numbers are in the language in use, unlike the CSV's.
QByteArray SummaryHtml(const TEvaluationSummary &Summary, const QString &TestCaption);
// The same for the pane beside a view, which may be a few hundred pixels wide: each stretch, rule and
// alarm stacked as a short block of "label: value" lines instead of wide tables, times that never
// break, and no colours but the state badges', chosen for a Dark or a light background, so that the
// text takes the pane's own palette.
QString SummaryPaneHtml(const TEvaluationSummary &Summary, const QString &TestCaption, bool Dark);
