#pragma once

#include "AELabContract.h"
#include "HitSeries.h"
#include "Procedure.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// Live evaluation of one watched test against a procedure: fed the test's hit series, marks and
// row on every reload, it raises alarms. One alarm stands per rule and episode (a stretch between
// two marks, a hold, a silence, the stop); later hits of the same episode update it instead of
// raising another, so a burst makes one alarm, not thousands.

// The hit an alarm points at, as the window shows it and finds it again in the series.
struct TAlarmHit
{
    qsizetype Index = -1; // in the series; -1 for an alarm without a hit (silence, stopped)
    qint64 TimeMs = NoTimeMs;
    qint32 Channel = 0;
    QString ClassText;
    double AmplitudeDb = 0;

    bool operator==(const TAlarmHit &) const = default;
};

// Why an alarm no longer stands; Open while it does.
enum class TAlarmClosure
{
    Open,
    RuleRemoved, // its rule is gone from the procedure (removed, or renamed: a new rule)
};

// The closure as a person reads it: "rule removed"; empty while open.
QString ClosureCaption(TAlarmClosure Closure);

struct TAlarm
{
    qint64 TestId = 0;
    QString RuleId;
    TRuleKind Kind = TRuleKind::HighAmplitude;
    TAlarmLevel Level = TAlarmLevel::Alarm;
    // The episode within the rule: "start", "mark:<id>", "silence:<ms>", "stop"; the channel rule
    // adds its channel to the stretch's ("mark:<id>/channel:<n>").
    QString Episode;
    qint64 TimeMs = NoTimeMs; // when it fired: the firing hit's time, or the clock for silence and stop
    TAlarmHit Hit;            // the hit that fired it
    TAlarmHit Latest;         // the latest hit that counted for it (the firing one at first)
    int Count = 0;            // the hits that counted for it in its episode
    QString Text;             // what happened, for the banner, the notification and the log
    TAlarmClosure Closure = TAlarmClosure::Open;

    // Unique within a test: the rule and the episode.
    QString Key() const { return RuleId + QLatin1Char('/') + Episode; }
};

struct TAlarmChange
{
    TAlarm Alarm;
    bool New = false; // else an update of an alarm raised before: show it again, do not add one
};

class TTestEvaluator
{
public:
    explicit TTestEvaluator(TProcedure Procedure);
    // Takes over from Before under a changed procedure: the alarms of rules it still has (same id
    // and kind) stay, so that evaluating again updates them rather than raising them anew; those of
    // the other rules are closed as removed and reported by the next Evaluate.
    TTestEvaluator(TProcedure Procedure, const TTestEvaluator &Before);

    // Evaluates what is new since the last call: the hits appended to Series since then, the marks,
    // the row's state and the clock (NowMs, milliseconds since the epoch, UTC). Costs time in
    // proportion to the new hits; only marks that land before hits already evaluated, or a stop
    // time before them, make it evaluate the whole series again. Series must be the same series on
    // every call and only grow. Returns each alarm raised or changed by this call once.
    QList<TAlarmChange> Evaluate(const THitSeries &Series, const QList<TTestMark> &Marks, const TTestRow &Row,
                                 qint64 NowMs);

    const QList<TAlarm> &Alarms() const { return FAlarms; }
    // How many hits were evaluated in all, counting every pass again: what the reloads cost.
    qint64 HitsEvaluated() const { return FHitsEvaluated; }
    const TProcedure &Procedure() const { return FProcedure; }

private:
    struct TSegment
    {
        qint64 StartMs;
        qint64 MarkId;
        QString MarkText;
    };
    // The per-rule state that hits build up.
    struct TRuleState
    {
        std::vector<char> ClassMatch;               // per class index of the series: 1 when counted
        std::vector<int> PerSegment;                // hits counted per segment
        std::vector<QHash<qint32, int>> PerChannel; // channel rule: per segment, hits per channel
        std::vector<char> Holds;                    // per segment: 1 when a hold by the rule's word
        std::vector<qint64> Times;                  // rapid increase: the counted hits' times, ascending
        std::vector<qsizetype> AlarmOf;             // per segment: the alarm raised there, or -1
        std::vector<QHash<qint32, qsizetype>> ChannelAlarmOf; // channel rule: per segment, by channel
    };
    // An alarm this call raised or changed, and what it was before.
    struct TTouch
    {
        qsizetype Alarm;
        bool New;
        int Count;
        TAlarmHit Latest;
    };

    void SetContext(const QList<TTestMark> &Marks, const TTestRow &Row);
    void ResetHitRules();
    bool Matches(TRuleState &S, const TRule &R, const THitSeries &Series, quint16 Class);
    void EvaluateHit(const THitSeries &Series, qsizetype I);
    qsizetype SegmentOf(qint64 TimeMs) const;
    qint64 SegmentEnd(qsizetype Segment) const;
    QString EpisodeOf(qsizetype Segment) const;
    // Raises the rule's alarm of the hit's segment, or updates it: the texts wait for the end of
    // the call, so that a burst costs no formatting per hit. Alarm holds its index, -1 before; with a
    // Channel it is that channel's alarm.
    void RaiseForHit(qsizetype &Alarm, qsizetype Rule, qsizetype Segment, std::optional<qint32> Channel,
                     const THitSeries &Series, qsizetype I, int Count);
    qsizetype Raise(qsizetype Rule, const QString &Episode, qint64 TimeMs, const TAlarmHit &Hit, int Count);
    void Touch(qsizetype Alarm, bool New);
    QString TextOf(const TAlarm &A) const;
    TAlarmHit HitAt(const THitSeries &Series, qsizetype I) const;

    TProcedure FProcedure;
    std::vector<TRuleState> FStates; // one per rule of the procedure
    std::vector<TSegment> FSegments; // segment 0 starts before everything; segment i at mark i-1
    qint64 FStopMs = NoTimeMs;
    qint64 FStartMs = NoTimeMs;
    qint64 FTestId = 0;
    qsizetype FDone = 0; // hits of the series evaluated so far
    qint64 FMaxEvaluatedMs = NoTimeMs;
    qint64 FMinEvaluatedMs = NoTimeMs;
    qsizetype FSeenSize = -1; // the series' size at the last call; -1 before the first
    qint64 FLastGrowthMs = 0; // the clock when the series last grew, or when watching began
    bool FSeenRunning = false;
    qint64 FHitsEvaluated = 0;

    QList<TAlarm> FAlarms;
    QHash<QString, qsizetype> FAlarmIndex; // by key
    std::vector<qsizetype> FRuleOf;        // per alarm: its rule's index in the procedure
    std::vector<char> FTouchedFlag;        // per alarm: touched in this call
    std::vector<TTouch> FTouched;
    QList<TAlarm> FClosed; // closed when the procedure changed, not yet reported
};
