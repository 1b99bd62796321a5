/*
 * Evaluates a test's hits against a procedure's alarm rules, turning new hits, marks, the test row
 * and the client's clock into alarm changes. Evaluate is the single entry per refresh: SetContext
 * rebuilds the stretches between marks and decides whether earlier work stays, EvaluateHit counts
 * each new hit into every rule's per-stretch state, and the time rules (silence, stop) are checked
 * afterwards. Alarms are found by rule id and episode in FAlarmIndex, so later hits update the
 * same alarm; Touch snapshots each alarm once per pass, and only alarms that really changed, plus
 * those closed by a procedure change, are returned.
 */
#include "Evaluation.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr qint64 MsPerMinute = 60 * 1000;
// Stands for an open end: the last stretch of a running test.
constexpr qint64 Forever = std::numeric_limits<qint64>::max();

qint64 MinutesMs(double Minutes)
{
    // Rounded, not truncated: 0.5 minutes gives 30000 ms, and 1.00001 minutes gives 60001 ms.
    return qint64(std::llround(Minutes * double(MsPerMinute)));
}

QString FoldedClass(const QString &Text)
{
    // Rule classes and hit classes are compared in the form FoldedWords gives, joined by single
    // spaces.
    return FoldedWords(Text).join(QLatin1Char(' '));
}

// In the reader's own decimals (95,7 in German), as every other number the window shows.
QString Db(double V)
{
    return QLocale().toString(V, 'f', 1);
}

} // namespace

QString ClosureCaption(TAlarmClosure Closure)
{
    switch (Closure) {
    case TAlarmClosure::Open:
        return {};
    case TAlarmClosure::RuleRemoved:
        return QCoreApplication::translate("TTestEvaluator", "rule removed");
    }
    // Reached only for a value outside the enumerators handled above.
    return {};
}

TTestEvaluator::TTestEvaluator(TProcedure Procedure) : FProcedure(std::move(Procedure))
{
    // One state per rule, at the rule's index; segment 0 is the stretch before any mark, with no
    // start time and mark id 0.
    FStates.resize(size_t(FProcedure.Rules.size()));
    FSegments.push_back({NoTimeMs, 0, {}});
}

// Rebuilds for a changed procedure: states start fresh and FDone is not carried over, while alarms
// whose rule survives keep their key.
TTestEvaluator::TTestEvaluator(TProcedure Procedure, const TTestEvaluator &Before)
    : TTestEvaluator(std::move(Procedure))
{
    // The quiet spell and the stop seen go on: a silence alarm keeps its key, a stop is not news.
    FSeenSize = Before.FSeenSize;
    FLastGrowthMs = Before.FLastGrowthMs;
    FSeenRunning = Before.FSeenRunning;
    FClosed = Before.FClosed;
    for (qsizetype I = 0; I < Before.FAlarms.size(); ++I) {
        const TAlarm &A = Before.FAlarms[I];
        qsizetype Rule = -1;
        // Id and kind must both match, so a rule id reused for another kind closes the old alarm.
        for (qsizetype R = 0; R < FProcedure.Rules.size() && Rule < 0; ++R)
            if (FProcedure.Rules[R].Id == A.RuleId && FProcedure.Rules[R].Kind == A.Kind)
                Rule = R;
        if (Rule < 0) {
            // Closed alarms are handed out once, as not new, by the next Evaluate.
            FClosed.append(A);
            FClosed.back().Closure = TAlarmClosure::RuleRemoved;
            continue;
        }
        // Surviving alarms are reindexed in their old order, and FRuleOf stays in step with
        // FAlarms as alarm index to rule index.
        FAlarmIndex.insert(A.Key(), FAlarms.size());
        FAlarms.append(A);
        FRuleOf.push_back(Rule);
    }
}

void TTestEvaluator::ResetHitRules()
{
    // Counts and per-stretch alarm slots restart, and FDone 0 makes Evaluate rerun every hit;
    // FAlarms stays, so a rerun reaches the existing alarms through Raise by key instead of adding
    // duplicates.
    for (TRuleState &S : FStates) {
        S.PerSegment.assign(FSegments.size(), 0);
        S.PerChannel.assign(FSegments.size(), {});
        S.AlarmOf.assign(FSegments.size(), -1);
        S.ChannelAlarmOf.assign(FSegments.size(), {});
        S.Times.clear();
    }
    FDone = 0;
    FMaxEvaluatedMs = NoTimeMs;
    FMinEvaluatedMs = NoTimeMs;
}

void TTestEvaluator::SetContext(const QList<TTestMark> &Marks, const TTestRow &Row)
{
    // Segment 0 is the sentinel before every mark; marks whose time does not parse are left out.
    std::vector<TSegment> Segments{{NoTimeMs, 0, {}}};
    for (const TTestMark &M : Marks) {
        const qint64 Ms = UtcTextToMs(M.TimeUtc);
        if (Ms != NoTimeMs)
            Segments.push_back({Ms, M.Id, M.Text});
    }
    // Marks may come in any order; a hold runs from its mark to the next one in time.
    std::sort(Segments.begin() + 1, Segments.end(), [](const TSegment &A, const TSegment &B) {
        // Ties on time fall back to mark id, so equal-time marks keep one order between reads.
        return A.StartMs != B.StartMs ? A.StartMs < B.StartMs : A.MarkId < B.MarkId;
    });
    // A running test has no stop, so its last stretch runs on to Forever.
    const qint64 StopMs = Row.Running() ? NoTimeMs : UtcTextToMs(Row.StoppedUtc);
    FStartMs = UtcTextToMs(Row.StartedUtc);
    FTestId = Row.Id;

    // Hits already evaluated keep their segments and hold ends when the marks only grew by marks
    // after the newest of them, and the stop came after it too: the usual case of a live test.
    auto Same = [](const TSegment &A, const TSegment &B) {
        return A.StartMs == B.StartMs && A.MarkId == B.MarkId && A.MarkText == B.MarkText;
    };
    // The old segments must be an unchanged prefix of the new ones.
    bool Keeps = Segments.size() >= FSegments.size() &&
                 std::equal(FSegments.begin(), FSegments.end(), Segments.begin(), Same);
    for (size_t I = FSegments.size(); Keeps && I < Segments.size(); ++I)
        Keeps = FMaxEvaluatedMs == NoTimeMs || Segments[I].StartMs > FMaxEvaluatedMs;
    // A new stop at or before an evaluated hit cuts the last stretch under hits already counted.
    if (StopMs != FStopMs && StopMs != NoTimeMs && FMaxEvaluatedMs != NoTimeMs && StopMs <= FMaxEvaluatedMs)
        Keeps = false;
    const bool Changed = Segments.size() != FSegments.size() || !Keeps || StopMs != FStopMs;
    FSegments = std::move(Segments);
    FStopMs = StopMs;
    // With nothing evaluated yet (FDone 0) there is nothing to reset.
    if (!Keeps && FDone > 0)
        ResetHitRules();
    // Holds is sized only by the loop below, so a matching size shows the states already fit these
    // segments and the mark texts need no second look.
    if (!Changed && !FStates.empty() && FStates.front().Holds.size() == FSegments.size())
        return;
    for (qsizetype R = 0; R < FProcedure.Rules.size(); ++R) {
        TRuleState &S = FStates[size_t(R)];
        const TRule &Rule = FProcedure.Rules[R];
        // Resizing keeps the counts of kept segments; added segments start at 0 and slot -1.
        S.PerSegment.resize(FSegments.size(), 0);
        S.PerChannel.resize(FSegments.size());
        S.AlarmOf.resize(FSegments.size(), -1);
        S.ChannelAlarmOf.resize(FSegments.size());
        // Holds is rebuilt whole; segment 0 is never a hold, since it has no mark text.
        S.Holds.assign(FSegments.size(), 0);
        if (Rule.Kind == TRuleKind::HoldActivity || Rule.Kind == TRuleKind::ChannelConcentrated)
            for (size_t I = 1; I < FSegments.size(); ++I)
                S.Holds[I] = ContainsAnyWords(FSegments[I].MarkText, Rule.HoldWords);
    }
}

qsizetype TTestEvaluator::SegmentOf(qint64 TimeMs) const
{
    // A hit at a mark's very time belongs to the stretch that mark begins.
    const auto It = std::upper_bound(FSegments.begin() + 1, FSegments.end(), TimeMs,
                                     [](qint64 T, const TSegment &S) { return T < S.StartMs; });
    return qsizetype(It - FSegments.begin()) - 1;
}

qint64 TTestEvaluator::SegmentEnd(qsizetype Segment) const
{
    // A stretch ends where the next mark starts, else at the stop, else never.
    if (size_t(Segment) + 1 < FSegments.size())
        return FSegments[size_t(Segment) + 1].StartMs;
    return FStopMs != NoTimeMs ? FStopMs : Forever;
}

QString TTestEvaluator::EpisodeOf(qsizetype Segment) const
{
    // The episode names the stretch, e.g. "start" or "mark:7"; it becomes part of the alarm's key.
    return Segment == 0 ? QStringLiteral("start")
                        : QStringLiteral("mark:%1").arg(FSegments[size_t(Segment)].MarkId);
}

bool TTestEvaluator::Matches(TRuleState &S, const TRule &R, const THitSeries &Series, quint16 Class)
{
    // ClassMatch caches, per class index, whether the class is one the rule wants; it grows to
    // ClassCount when a new index shows up, so each class text is folded once per rule.
    if (Class >= S.ClassMatch.size()) {
        const size_t From = S.ClassMatch.size();
        S.ClassMatch.resize(size_t(Series.ClassCount()), 0);
        for (size_t C = From; C < S.ClassMatch.size(); ++C) {
            const QString Folded = FoldedClass(Series.ClassText(quint16(C)));
            for (const QString &Want : R.Classes)
                S.ClassMatch[C] = S.ClassMatch[C] || Folded == FoldedClass(Want);
        }
    }
    return Class < S.ClassMatch.size() && S.ClassMatch[Class];
}

TAlarmHit TTestEvaluator::HitAt(const THitSeries &Series, qsizetype I) const
{
    const THit &H = Series.At(I);
    return {I, H.TimeMs(), H.Channel, Series.ClassText(H.Class), double(H.AmplitudeDb)};
}

void TTestEvaluator::Touch(qsizetype Alarm, bool New)
{
    // FTouchedFlag has one flag per alarm index and grows on demand.
    if (size_t(Alarm) >= FTouchedFlag.size())
        FTouchedFlag.resize(size_t(Alarm) + 1, 0);
    // Only the first touch in a pass is kept, so the saved Count and Latest are those before the
    // pass, and Evaluate compares against them.
    if (FTouchedFlag[size_t(Alarm)])
        return;
    FTouchedFlag[size_t(Alarm)] = 1;
    const TAlarm &A = FAlarms[Alarm];
    FTouched.push_back({Alarm, New, A.Count, A.Latest});
}

qsizetype TTestEvaluator::Raise(qsizetype Rule, const QString &Episode, qint64 TimeMs, const TAlarmHit &Hit,
                                int Count)
{
    const TRule &R = FProcedure.Rules[Rule];
    // The same key form Evaluate checks for its silence and stop alarms.
    const QString Key = R.Id + QLatin1Char('/') + Episode;
    const auto It = FAlarmIndex.constFind(Key);
    // An existing alarm keeps its first time and first hit; only its count and latest hit move.
    if (It != FAlarmIndex.constEnd()) {
        Touch(*It, false);
        TAlarm &A = FAlarms[*It];
        A.Latest = Hit;
        A.Count = Count;
        return *It;
    }
    TAlarm A;
    A.TestId = FTestId;
    A.RuleId = R.Id;
    A.Kind = R.Kind;
    A.Level = R.Level;
    A.Episode = Episode;
    A.TimeMs = TimeMs;
    A.Hit = Hit;
    A.Latest = Hit;
    A.Count = Count;
    // The index is taken before the append, so it is the new alarm's position.
    const qsizetype Index = FAlarms.size();
    FAlarmIndex.insert(Key, Index);
    FAlarms.append(A);
    FRuleOf.push_back(Rule);
    Touch(Index, true);
    return Index;
}

void TTestEvaluator::RaiseForHit(qsizetype &Alarm, qsizetype Rule, qsizetype Segment,
                                 std::optional<qint32> Channel, const THitSeries &Series, qsizetype I,
                                 int Count)
{
    // Alarm is the caller's slot for this stretch (or stretch and channel); -1 means none yet, and
    // Raise may still find an alarm kept from an earlier run.
    if (Alarm < 0) {
        QString Episode = EpisodeOf(Segment);
        // A channel alarm's episode reads like "mark:7/channel:3".
        if (Channel)
            Episode += QStringLiteral("/channel:%1").arg(*Channel);
        Alarm = Raise(Rule, Episode, Series.At(I).TimeMs(), HitAt(Series, I), Count);
        return;
    }
    Touch(Alarm, false);
    TAlarm &A = FAlarms[Alarm];
    A.Latest = HitAt(Series, I);
    A.Count = Count;
}

QString TTestEvaluator::TextOf(const TAlarm &A) const
{
    // The alarm must already be in FAlarmIndex, since its rule is found through its index.
    const TRule &R = FProcedure.Rules[FRuleOf[size_t(FAlarmIndex.value(A.Key()))]];
    // Takes "mark:7" out of "mark:7/channel:3"; "start" and "silence:..." match no mark, leaving
    // Mark empty.
    const QString Stretch = A.Episode.section(QLatin1Char('/'), 0, 0);
    QString Mark;
    for (const TSegment &S : FSegments)
        if (Stretch == QStringLiteral("mark:%1").arg(S.MarkId))
            Mark = S.MarkText;
    const TAlarmHit &H = A.Latest;
    // Every argument in one pass: a class or mark text holding "%1" stays as written.
    const QString Count = QString::number(A.Count), Channel = QString::number(H.Channel);
    switch (A.Kind) {
    case TRuleKind::HighAmplitude:
        if (A.Count == 1)
            return QCoreApplication::translate("TTestEvaluator",
                                               "A %1 hit of %2 dB on channel %3 reached the limit of %4 dB.")
                .arg(H.ClassText, Db(H.AmplitudeDb), Channel, Db(R.MinDb));
        return QCoreApplication::translate(
                   "TTestEvaluator",
                   "%1 hits reached the limit of %2 dB; the latest: %3, %4 dB on channel %5.")
            .arg(Count, Db(R.MinDb), H.ClassText, Db(H.AmplitudeDb), Channel);
    case TRuleKind::HoldActivity:
        return QCoreApplication::translate(
                   "TTestEvaluator",
                   "%1 hits during the hold \"%2\" after it settled; more than %3 are not allowed.")
            .arg(Count, Mark, QString::number(R.MaxHits));
    case TRuleKind::ChannelConcentrated:
        return QCoreApplication::translate("TTestEvaluator",
                                           "%1 hits on channel %2 during the hold \"%3\"; the limit is %4.")
            .arg(Count, Channel, Mark, QString::number(R.MinHits));
    case TRuleKind::RapidIncrease:
        return QCoreApplication::translate("TTestEvaluator", "Rapid increase: hold the pressure.");
    case TRuleKind::Silence:
        return QCoreApplication::translate("TTestEvaluator",
                                           "No new hit for %1 minutes: a sensor or the Ekovar may be lost.")
            .arg(QString::number(R.Minutes, 'g', 6));
    case TRuleKind::Stopped:
        return QCoreApplication::translate("TTestEvaluator", "The test stopped.");
    }
    return {};
}

void TTestEvaluator::EvaluateHit(const THitSeries &Series, qsizetype I)
{
    const THit &H = Series.At(I);
    const qint64 T = H.TimeMs();
    // An untimed hit goes to segment 0 and can count only for the amplitude rule, since every
    // other case below needs a time.
    const bool Timed = T != NoTimeMs;
    if (Timed) {
        // The newest and oldest evaluated times are what SetContext and the rapid-increase origin
        // rely on.
        FMaxEvaluatedMs = FMaxEvaluatedMs == NoTimeMs ? T : std::max(FMaxEvaluatedMs, T);
        FMinEvaluatedMs = FMinEvaluatedMs == NoTimeMs ? T : std::min(FMinEvaluatedMs, T);
    }
    const qsizetype Seg = Timed ? SegmentOf(T) : 0;
    const size_t S = size_t(Seg);
    for (qsizetype K = 0; K < FProcedure.Rules.size(); ++K) {
        const TRule &R = FProcedure.Rules[K];
        TRuleState &St = FStates[size_t(K)];
        // Silence and stop are judged in Evaluate; rules that are off or whose classes this hit
        // lacks are skipped.
        if (!R.On || R.Kind == TRuleKind::Silence || R.Kind == TRuleKind::Stopped ||
            !Matches(St, R, Series, H.Class))
            continue;
        switch (R.Kind) {
        case TRuleKind::HighAmplitude:
            // At float precision on both sides, so that a hit written exactly at the limit counts.
            if (H.AmplitudeDb >= float(R.MinDb))
                RaiseForHit(St.AlarmOf[S], K, Seg, std::nullopt, Series, I, ++St.PerSegment[S]);
            break;
        case TRuleKind::HoldActivity: {
            // With 2 settling minutes and a mark at 10:00, hits from 10:02 until the next mark
            // count; with MaxHits 5 the sixth raises.
            if (!Timed || !St.Holds[S] || T < FSegments[S].StartMs + MinutesMs(R.SettlingMinutes) ||
                T >= SegmentEnd(Seg))
                break;
            const int N = ++St.PerSegment[S];
            if (N > R.MaxHits)
                RaiseForHit(St.AlarmOf[S], K, Seg, std::nullopt, Series, I, N);
            break;
        }
        case TRuleKind::ChannelConcentrated: {
            // No settling time here: every hit of the hold counts toward its channel.
            if (!Timed || !St.Holds[S] || T >= SegmentEnd(Seg))
                break;
            const int N = ++St.PerChannel[S][H.Channel];
            // One alarm per channel: another channel's count never takes over this one's.
            if (N >= R.MinHits) {
                QHash<qint32, qsizetype> &Of = St.ChannelAlarmOf[S];
                auto It = Of.find(H.Channel);
                if (It == Of.end())
                    It = Of.insert(H.Channel, -1);
                RaiseForHit(*It, K, Seg, H.Channel, Series, I, N);
            }
            break;
        }
        case TRuleKind::RapidIncrease: {
            if (!Timed)
                break;
            std::vector<qint64> &Times = St.Times;
            // Times is kept sorted; hits in order are just appended, later-arriving earlier ones
            // are inserted.
            if (Times.empty() || Times.back() <= T)
                Times.push_back(T);
            else
                Times.insert(std::upper_bound(Times.begin(), Times.end(), T), T);
            const qint64 W = MinutesMs(R.WindowMinutes);
            // The window before must lie within the test, or every start would look like an increase.
            const qint64 Origin = FStartMs != NoTimeMs ? FStartMs : FMinEvaluatedMs;
            // With a 1-minute window and a start at 10:00, a hit at 10:01:30 is skipped; from
            // 10:02 on, both windows lie within the test.
            if (T - 2 * W < Origin)
                break;
            auto UpTo = [&Times](qint64 Ms) { return std::upper_bound(Times.begin(), Times.end(), Ms); };
            // Last counts hits in (T−W, T], Before those in (T−2W, T−W]; with MinHits 5 and Factor
            // 2, Last 6 raises against Before 2 but not against Before 3.
            const auto Last = UpTo(T) - UpTo(T - W);
            const auto Before = UpTo(T - W) - UpTo(T - 2 * W);
            if (Last >= R.MinHits && double(Last) > R.Factor * double(Before))
                RaiseForHit(St.AlarmOf[S], K, Seg, std::nullopt, Series, I, int(Last));
            break;
        }
        case TRuleKind::Silence:
        case TRuleKind::Stopped:
            break;
        }
    }
}

QList<TAlarmChange> TTestEvaluator::Evaluate(const THitSeries &Series, const QList<TTestMark> &Marks,
                                             const TTestRow &Row, qint64 NowMs)
{
    FTouched.clear();
    SetContext(Marks, Row);
    // Counts every hit handled, reruns after a reset included; SetContext may have set FDone back
    // to 0.
    FHitsEvaluated += Series.Size() - FDone;
    for (; FDone < Series.Size(); ++FDone)
        EvaluateHit(Series, FDone);

    // Silence is measured on this client's clock from when the series last grew (or watching
    // began), so that a server clock running ahead or behind raises nothing by itself.
    if (FSeenSize < 0 || Series.Size() > FSeenSize)
        FLastGrowthMs = NowMs;
    FSeenSize = Series.Size();
    if (Row.Running())
        FSeenRunning = true;
    for (qsizetype K = 0; K < FProcedure.Rules.size(); ++K) {
        const TRule &R = FProcedure.Rules[K];
        if (!R.On)
            continue;
        if (R.Kind == TRuleKind::Silence && Row.Running() && NowMs - FLastGrowthMs >= MinutesMs(R.Minutes)) {
            // Keyed by the time of last growth, so each quiet spell raises one alarm and a new hit
            // opens the way for another.
            const QString Episode = QStringLiteral("silence:%1").arg(FLastGrowthMs);
            if (!FAlarmIndex.contains(R.Id + QLatin1Char('/') + Episode))
                Raise(K, Episode, NowMs, {}, 0);
        }
        // Only a stop seen happening: a test watched after it ended has nothing to report.
        if (R.Kind == TRuleKind::Stopped && !Row.Running() && FSeenRunning &&
            !FAlarmIndex.contains(R.Id + QStringLiteral("/stop")))
            Raise(K, QStringLiteral("stop"), FStopMs != NoTimeMs ? FStopMs : NowMs, {}, 0);
    }

    QList<TAlarmChange> Changes;
    // Closed alarms come first and are reported once.
    for (const TAlarm &A : std::as_const(FClosed))
        Changes.append({A, false});
    FClosed.clear();
    for (const TTouch &T : FTouched) {
        // The flag is cleared so the next pass snapshots this alarm again.
        FTouchedFlag[size_t(T.Alarm)] = 0;
        TAlarm &A = FAlarms[T.Alarm];
        // A touch that ended at the same count and latest hit, as after a rerun, is no change.
        if (!T.New && T.Count == A.Count && T.Latest == A.Latest)
            continue;
        // The text is rebuilt only for alarms that are reported.
        A.Text = TextOf(A);
        Changes.append({A, T.New});
    }
    return Changes;
}
