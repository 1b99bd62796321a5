/*
 * Checks how TWatcher keeps, updates or closes a test's alarms when the rules of its procedure
 * change. A TClockAt sets the watcher's time through SetClock. Each case first raises three alarms
 * from four hits and a quiet spell, then applies one change to the rules. It compares the changes
 * reported through OnAlarms, and the alarms that Figures still lists, with the case's rows.
 */
#include "Watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr qint64 T0 = 1765620000000; // the test's start: 2025-12-13 10:00:00 UTC
// One minute in milliseconds.
constexpr qint64 Min = 60000;

QDateTime Clock(qint64 Ms)
{
    return QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC);
}

// The watcher reads the clock through the contract's seam.
class TClockAt
{
public:
    // The lambda captures this, so the object must outlive every read of the clock. In the loop,
    // At is declared before W, so the watcher is destroyed first.
    TClockAt()
    {
        SetClock([this] { return Clock(Now); });
    }
    // Passing an empty function puts back the clock SetClock uses by default.
    ~TClockAt() { SetClock({}); }
    qint64 Now = T0;
};

// A silence alarm's key carries the clock; the rows name it by its rule only.
QString NameOf(const TAlarm &A)
{
    return A.Kind == TRuleKind::Silence ? A.RuleId + QStringLiteral("/silence") : A.Key();
}

// Keeps only the high-amplitude and silence rules of DefaultProcedure. It then copies the first
// kept rule as "leak-high" for class "leak", so front() needs at least one rule kept.
TProcedure Rules()
{
    TProcedure P;
    for (const TRule &R : DefaultProcedure().Rules)
        if (R.Kind == TRuleKind::HighAmplitude || R.Kind == TRuleKind::Silence)
            P.Rules << R;
    TRule Leak = P.Rules.front();
    Leak.Id = QStringLiteral("leak-high");
    Leak.Classes = {QStringLiteral("leak")};
    P.Rules << Leak;
    return P;
}

TRule &RuleOf(TProcedure &P, const char *Id)
{
    // Dereferences the result without a check, so Id must name a rule in P.
    return *std::find_if(P.Rules.begin(), P.Rules.end(),
                         [Id](const TRule &R) { return R.Id == QLatin1String(Id); });
}

TEST(Watcher, KeepsARulesAlarmsAcrossAChangeOfItsSettingsAndClosesThoseOfARuleGone)
{
    const struct
    {
        const char *Name;
        std::function<void(TProcedure &)> Change;
        QStringList Said;     // what the change reports, sorted
        QStringList Standing; // the test's alarms after it, sorted, with their counts
    } Cases[] = {
        {"a limit raised keeps the alarm as it was raised",
         [](TProcedure &P) { RuleOf(P, "crack-high-amplitude").MinDb = 95; },
         {},
         {"crack-high-amplitude/start 2", "leak-high/start 1", "silence/silence 0"}},
        {"a limit lowered updates the same alarm",
         [](TProcedure &P) { RuleOf(P, "crack-high-amplitude").MinDb = 70; },
         {"crack-high-amplitude/start updated 3"},
         {"crack-high-amplitude/start 3", "leak-high/start 1", "silence/silence 0"}},
        {"a rule turned off keeps its alarms",
         [](TProcedure &P) { RuleOf(P, "leak-high").On = false; },
         {},
         {"crack-high-amplitude/start 2", "leak-high/start 1", "silence/silence 0"}},
        {"a rule removed closes its alarm",
         [](TProcedure &P) {
             P.Rules.removeIf([](const TRule &R) { return R.Id == QLatin1String("leak-high"); });
         },
         {"leak-high/start closed: rule removed"},
         {"crack-high-amplitude/start 2", "silence/silence 0"}},
        {"a rule renamed closes the old name's alarm and raises its own",
         [](TProcedure &P) { RuleOf(P, "leak-high").Id = QStringLiteral("leak-very-high"); },
         {"leak-high/start closed: rule removed", "leak-very-high/start new"},
         {"crack-high-amplitude/start 2", "leak-very-high/start 1", "silence/silence 0"}},
        {"a rule of another kind under the same name is a new rule",
         [](TProcedure &P) {
             TRule &R = RuleOf(P, "leak-high");
             R.Kind = TRuleKind::Stopped;
         },
         {"leak-high/start closed: rule removed"},
         {"crack-high-amplitude/start 2", "silence/silence 0"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TClockAt At;
        TWatcher W;
        W.SetProcedure(Rules());
        QStringList Said;
        W.OnAlarms = [&Said](const TTestRow &, const QList<TAlarmChange> &Changes) {
            for (const TAlarmChange &Ch : Changes)
                Said << NameOf(Ch.Alarm) +
                            (Ch.Alarm.Closure != TAlarmClosure::Open
                                 ? QStringLiteral(" closed: ") + ClosureCaption(Ch.Alarm.Closure)
                             : Ch.New ? QStringLiteral(" new")
                                      : QStringLiteral(" updated %1").arg(Ch.Alarm.Count));
        };

        TTestRow Row;
        Row.Id = 7;
        Row.Status = QStringLiteral("running");
        Row.StartedUtc = MsToUtcText(T0);
        Row.Hits = 4;
        auto Hit = [](int Seconds, int Channel, const char *Class, double Db) {
            return TEventView{
                MsToUtcText(T0 + Seconds * 1000), Channel, QString::fromLatin1(Class), 0.9, Db, 150, 20, 900};
        };
        // The crack hits are at 75, 90 and 85 dB, and the leak hit at 95 dB. The rows expect
        // crack-high-amplitude to count 2 of them under its default limit. Lowering MinDb to 70
        // lets the 75 dB hit in, which makes the count 3, while raising it to 95 leaves the raised
        // alarm at 2.
        const QList<TEventView> NewestFirst{Hit(13, 2, "crack", 75), Hit(12, 3, "leak", 95),
                                            Hit(11, 1, "crack", 90), Hit(10, 1, "crack", 85)};
        // The first read happens 7 s after the newest hit, too soon for the silence alarm.
        At.Now = T0 + 20000;
        W.ViewRead(Row, NewestFirst, 300, 4, {});
        ASSERT_TRUE(W.WaitIdle());
        At.Now += 5 * Min; // five quiet minutes raise the silence alarm
        W.ViewRead(Row, NewestFirst, 300, 4, {});
        ASSERT_TRUE(W.WaitIdle());
        // The three changes should be the crack alarm, the leak alarm and the silence alarm, all
        // new.
        ASSERT_EQ(Said.size(), 3) << Said.join(QStringLiteral("; ")).toStdString();

        Said.clear();
        At.Now += Min;
        TProcedure Changed = Rules();
        C.Change(Changed);
        // Only the procedure changes here; no new view is read, so every reported change comes
        // from SetProcedure.
        W.SetProcedure(Changed);
        ASSERT_TRUE(W.WaitIdle());
        QStringList Standing;
        for (const TAlarm &A : W.Figures(7).Alarms)
            Standing << NameOf(A) + QStringLiteral(" %1").arg(A.Count);
        // Sorting both lists makes the comparison ignore the order in which the watcher reports
        // and keeps alarms.
        Said.sort();
        Standing.sort();
        EXPECT_EQ(Said, C.Said) << Said.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(Standing, C.Standing) << Standing.join(QStringLiteral("; ")).toStdString();
    }
}

} // namespace
