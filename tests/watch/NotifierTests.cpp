/*
 * Tests TDesktopNotifier and TNoticePlan against a dbus-daemon that each test starts for itself.
 * PrivateBus registers a TStandIn through TNotificationsAdaptor as org.freedesktop.Notifications
 * on one connection and gives the notifier a second, client connection. The adaptor records every
 * Notify call, so the tests can check replace ids, summaries, bodies and urgency. Settle runs the
 * event loop between sends so that answers arrive before the next check. The NoticePlan suite
 * needs no bus: it feeds TNoticePlan alarms at set times and compares the keys, last summary and
 * flood line it yields.
 */
#include "AlarmNotifier.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// What the stand-in service was asked.
struct TCall
{
    // Zero asks for a new notification; any other value is the id of the notification to replace.
    uint ReplacesId;
    QString AppName, Summary, Body;
    // Read from the "urgency" hint; toInt gives 0 when the hint is absent. The tests expect 2 for
    // an alarm and 1 for a warning.
    int Urgency;
};

// The freedesktop notification service as a test needs it: records each Notify and answers ids
// as the real one does (a new id, or the one being replaced).
class TStandIn : public QObject
{
    Q_OBJECT
public:
    QList<TCall> Calls;
    // Each new notification takes this id and advances it, so a test's first notification is 100
    // and its second new one 101. The replace checks rely on this.
    uint NextId = 100;
    // Returned by GetCapabilities. With only "body" the service reads bodies as plain text; adding
    // "body-markup" tells the notifier that markup in bodies is read.
    QStringList Capabilities{QStringLiteral("body")};
};

// As a QDBusAbstractAdaptor whose parent is the TStandIn, it is owned and deleted with that
// object. Its public slots become the methods of the exported interface.
class TNotificationsAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit TNotificationsAdaptor(TStandIn *Parent) : QDBusAbstractAdaptor(Parent), FService(Parent) {}

public slots:
    uint Notify(const QString &AppName, uint ReplacesId, const QString &AppIcon, const QString &Summary,
                const QString &Body, const QStringList &Actions, const QVariantMap &Hints, int ExpireTimeout)
    {
        Q_UNUSED(AppIcon);
        Q_UNUSED(Actions);
        Q_UNUSED(ExpireTimeout);
        FService->Calls.append(
            {ReplacesId, AppName, Summary, Body, Hints.value(QStringLiteral("urgency")).toInt()});
        // An update keeps the id it names. A new notification gets NextId, so three new ones in a
        // row get 100, 101 and 102.
        return ReplacesId != 0 ? ReplacesId : FService->NextId++;
    }
    QStringList GetCapabilities() { return FService->Capabilities; }

private:
    TStandIn *FService;
};

// A session bus of the test's own, so that neither a real desktop's service nor its absence
// changes what is tested.
class PrivateBus : public ::testing::Test
{
protected:
    // Each test gets a fresh daemon. --print-address=1 writes the bus address to standard output,
    // so the first line read is that address.
    void SetUp() override
    {
        const QString Daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (Daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
        FDaemon = std::make_unique<QProcess>();
        FDaemon->start(Daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        ASSERT_TRUE(FDaemon->waitForStarted(5000));
        ASSERT_TRUE(FDaemon->waitForReadyRead(5000));
        Address = QString::fromUtf8(FDaemon->readLine()).trimmed();
        ASSERT_FALSE(Address.isEmpty());
        // Qt keeps named connections for the whole process, and connectToBus with a known name
        // returns the existing connection. The counter gives each test new names, so no test picks
        // up the previous test's dead connection.
        ++FCount;
        ClientName = QStringLiteral("client-%1").arg(FCount);
        ServiceName = QStringLiteral("service-%1").arg(FCount);
        // This first call creates the named client connection; later Client() calls in the same
        // test return it.
        ASSERT_TRUE(Client().isConnected());
    }
    // TearDown also runs after GTEST_SKIP, when FDaemon was never created; the null check covers
    // that case.
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(ClientName);
        QDBusConnection::disconnectFromBus(ServiceName);
        if (FDaemon) {
            FDaemon->kill();
            FDaemon->waitForFinished(5000);
        }
    }
    // Every call within one test yields the same shared connection, because the name is reused.
    QDBusConnection Client() { return QDBusConnection::connectToBus(Address, ClientName); }
    // Starts the stand-in service on the bus, on a connection of its own.
    TStandIn &StartService()
    {
        // Assigning here deletes any previous TStandIn together with its adaptor. The markup test
        // depends on this when it starts a second service in the same test.
        FService = std::make_unique<TStandIn>();
        // Not leaked: the TStandIn parent owns the adaptor.
        new TNotificationsAdaptor(FService.get());
        QDBusConnection Bus = QDBusConnection::connectToBus(Address, ServiceName);
        EXPECT_TRUE(Bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), FService.get()));
        EXPECT_TRUE(Bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        return *FService;
    }
    // Lets the event loop run until the notifier has had every answer it waits for.
    static void Settle(TDesktopNotifier &N, QSignalSpy &Delivered, int Expected)
    {
        // The spy counts every Delivered signal since it was made, so Expected is a running total.
        // The loop waits up to 100 × 50 ms, about five seconds. The extra 50 ms lets any surplus
        // calls arrive, so the count assertions can catch them.
        for (int I = 0; I < 100 && Delivered.size() < Expected; ++I)
            Delivered.wait(50);
        QTest::qWait(50);
        Q_UNUSED(N);
    }

    QString Address, ClientName, ServiceName;

private:
    std::unique_ptr<QProcess> FDaemon;
    std::unique_ptr<TStandIn> FService;
    static inline int FCount = 0;
};

// Every alarm belongs to test 42 and episode "mark:7". Calling this again with the same rule and a
// higher Count models later hits of the same alarm.
TAlarm Raised(const char *Rule, TRuleKind Kind, TAlarmLevel Level, int Count)
{
    TAlarm A;
    A.TestId = 42;
    A.RuleId = QString::fromLatin1(Rule);
    A.Kind = Kind;
    A.Level = Level;
    A.Episode = QStringLiteral("mark:7");
    A.Count = Count;
    A.Text = QStringLiteral("%1 hits reached the limit of 80.0 dB.").arg(Count);
    return A;
}

// The pair's flag is true where the test raises an alarm and false where it reports more hits.
// Four changes of "crack-high" should make one new notification (id 100) and three replacements of
// it. The "rapid" alarm should make its own notification.
TEST_F(PrivateBus, OneNotificationPerAlarmThatLaterHitsUpdate)
{
    TStandIn &Service = StartService();
    TDesktopNotifier N(Client());
    QSignalSpy Delivered(&N, &TDesktopNotifier::Delivered);
    const QString Title = QStringLiteral("Vessel V-12");

    NotifyChanges(N, {{Raised("crack-high", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, 1), true}}, Title);
    // Settle's Expected grows by one after each send (1, then 2 to 4, then 5), because Delivered
    // accumulates.
    Settle(N, Delivered, 1);
    for (int Count = 2; Count <= 4; ++Count) {
        NotifyChanges(N, {{Raised("crack-high", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, Count), false}},
                      Title);
        Settle(N, Delivered, Count);
    }
    NotifyChanges(N, {{Raised("rapid", TRuleKind::RapidIncrease, TAlarmLevel::Warning, 10), true}}, Title);
    Settle(N, Delivered, 5);

    ASSERT_EQ(Service.Calls.size(), 5);
    EXPECT_EQ(Service.Calls[0].ReplacesId, 0u);
    for (int I = 1; I < 4; ++I)
        EXPECT_EQ(Service.Calls[I].ReplacesId, 100u) << "an update replaces the alarm's notification";
    EXPECT_EQ(Service.Calls[4].ReplacesId, 0u) << "another alarm, another notification";
    EXPECT_TRUE(N.Reached());

    const TCall &First = Service.Calls[0];
    EXPECT_EQ(First.AppName, QStringLiteral("Corvane"));
    EXPECT_EQ(First.Summary, QStringLiteral("Test 42 \"Vessel V-12\": High-amplitude hit"));
    EXPECT_EQ(First.Body, QStringLiteral("1 hits reached the limit of 80.0 dB.\nRule crack-high, alarm."));
    EXPECT_EQ(First.Urgency, 2);
    EXPECT_EQ(Service.Calls[3].Body,
              QStringLiteral("4 hits reached the limit of 80.0 dB.\nRule crack-high, alarm."));
    EXPECT_EQ(Service.Calls[4].Summary, QStringLiteral("Test 42 \"Vessel V-12\": Rapid increase"));
    EXPECT_EQ(Service.Calls[4].Urgency, 1);
}

// All fifty Notify calls use one key and are made before any answer can arrive. Only the first is
// sent at once, with ReplacesId 0 and body "1 hits". When id 100 comes back, only the newest held
// notice ("50 hits") goes out, replacing 100. Counts 2 to 49 are never sent.
TEST_F(PrivateBus, HoldsChangesWhileTheServiceHasNotAnsweredAndSendsOnlyTheNewest)
{
    TStandIn &Service = StartService();
    TDesktopNotifier N(Client());
    QSignalSpy Delivered(&N, &TDesktopNotifier::Delivered);
    // Fifty reloads' worth of changes before the service's first answer comes back.
    for (int Count = 1; Count <= 50; ++Count)
        N.Notify(QStringLiteral("42/crack-high/start"),
                 NoticeFor(Raised("crack-high", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, Count),
                           QStringLiteral("V-12")));
    Settle(N, Delivered, 2);
    ASSERT_EQ(Service.Calls.size(), 2);
    EXPECT_EQ(Service.Calls[0].ReplacesId, 0u);
    EXPECT_TRUE(Service.Calls[0].Body.startsWith(QStringLiteral("1 hits")));
    EXPECT_EQ(Service.Calls[1].ReplacesId, 100u);
    EXPECT_TRUE(Service.Calls[1].Body.startsWith(QStringLiteral("50 hits")));
}

// No service is started here, so the call to org.freedesktop.Notifications fails and the notifier
// reports Failed.
TEST_F(PrivateBus, SaysSoWhenNoNotificationServiceRuns)
{
    TDesktopNotifier N(Client());
    QSignalSpy Failed(&N, &TDesktopNotifier::Failed);
    N.Notify(QStringLiteral("42/a/start"), {QStringLiteral("s"), QStringLiteral("b"), TAlarmLevel::Alarm});
    ASSERT_TRUE(Failed.wait(5000));
    EXPECT_FALSE(N.Reached());
    EXPECT_TRUE(N.LastError().startsWith(QStringLiteral("The desktop notification service did not answer")))
        << qPrintable(N.LastError());

    // A QDBusConnection built from a name that was never connected is not connected. The failure
    // is checked without waiting, so the test expects Failed to be emitted inside Notify.
    TDesktopNotifier NoBus(QDBusConnection(QStringLiteral("not-connected")));
    QSignalSpy NoBusFailed(&NoBus, &TDesktopNotifier::Failed);
    NoBus.Notify(QStringLiteral("42/a/start"), {});
    EXPECT_EQ(NoBusFailed.size(), 1);
    EXPECT_EQ(NoBus.LastError(), QStringLiteral("No desktop session bus: alarms show in the window only."));
}

// Mark and class texts reach the body as the person wrote them: escaped for a service that reads
// markup in bodies, plain for one that does not (where escapes would show as they are).
TEST_F(PrivateBus, UserTextsInTheBodyAreNeverReadAsMarkup)
{
    // The text contains <, >, & and double quotes. The markup row expects <, > and & to be escaped
    // and the quotes to be left as they are.
    const QString Text = QStringLiteral("3 hits of class <b>crack & leak</b> in \"Halt <25 bar>\".");
    struct TRow
    {
        QStringList Capabilities;
        QString Body;
    };
    const TRow Rows[] = {
        {{QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("3 hits of class &lt;b&gt;crack &amp; leak&lt;/b&gt; in \"Halt &lt;25 bar&gt;\".")},
        {{QStringLiteral("body")}, Text},
    };
    for (const TRow &R : Rows) {
        // Failures are labelled with the capability list of the row being run.
        SCOPED_TRACE(R.Capabilities.join(',').toStdString());
        TStandIn &Service = StartService();
        Service.Capabilities = R.Capabilities;
        TDesktopNotifier N(Client());
        QSignalSpy Delivered(&N, &TDesktopNotifier::Delivered);
        N.Notify(QStringLiteral("42/mark:7"), {QStringLiteral("Test 42"), Text, TAlarmLevel::Alarm});
        Settle(N, Delivered, 1);
        ASSERT_EQ(Service.Calls.size(), 1);
        EXPECT_EQ(Service.Calls[0].Body, R.Body);
        EXPECT_EQ(Service.Calls[0].Summary, QStringLiteral("Test 42"));
        // Dropping the service connection frees ServiceName and the bus name, so the next row's
        // StartService can register them again.
        QDBusConnection::disconnectFromBus(ServiceName);
    }
}

// Which notifications a run of new alarms makes: one per test and stretch, and one for a flood.
struct TPlanCase
{
    // Used as the parameterized test's name, so it may contain only letters, digits and
    // underscores.
    const char *Name;
    // Each new alarm: seconds from the start, its test, rule and episode.
    struct TNew
    {
        int AtS;
        qint64 Test;
        QString Rule, Episode;
    };
    std::vector<TNew> News;
    QStringList Keys; // the notifications sent, in order
    QString LastSummary;
    // Empty where no flood is expected to be in effect.
    QString FloodLine; // at the last alarm
};

// Count alarms, 30 s apart, each of its own stretch, over Tests tests; the flood's own key once
// more than ten came within ten minutes.
std::vector<TPlanCase::TNew> Spread(int Count, int Tests, int FirstAtS = 0)
{
    std::vector<TPlanCase::TNew> Out;
    for (int I = 0; I < Count; ++I)
        Out.push_back({FirstAtS + 30 * I, 5 + I % Tests, QStringLiteral("r%1").arg(I),
                       QStringLiteral("mark:%1").arg(I)});
    return Out;
}

// The first TNoticePlan::FloodCount alarms keep their own "test/episode" key; every alarm after
// them is expected under the shared "flood" key.
QStringList KeysOf(const std::vector<TPlanCase::TNew> &News)
{
    QStringList Out;
    for (const auto &N : News)
        Out << (Out.size() < TNoticePlan::FloodCount ? QStringLiteral("%1/%2").arg(N.Test).arg(N.Episode)
                                                     : QStringLiteral("flood"));
    return Out;
}

std::vector<TPlanCase> PlanCases()
{
    // The first case's channel alarm has episode "mark:1/ch:3" but is expected under "5/mark:1",
    // the key of its stretch. Its summary then counts all three alarms.
    std::vector<TPlanCase> Cases = {
        {"LaterRulesOfAStretchUpdateItsNotification",
         {{0, 5, "crack-high", "mark:1"}, {20, 5, "rapid", "mark:1"}, {25, 5, "channel", "mark:1/ch:3"}},
         {"5/mark:1", "5/mark:1", "5/mark:1"},
         "Test 5 \"Vessel\": 3 alarms in this stretch",
         ""},
        {"EachTestAndStretchHasItsOwn",
         {{0, 5, "crack-high", "mark:1"}, {20, 5, "crack-high", "mark:2"}, {25, 6, "crack-high", "mark:1"}},
         {"5/mark:1", "5/mark:2", "6/mark:1"},
         "Test 6 \"Vessel\": High-amplitude hit",
         ""},
    };
    // The 14 alarms fall within 390 s on four tests. The last summary and the flood line should be
    // the same counting sentence.
    TPlanCase Flood{"MoreThanTenInTenMinutesBecomeOne",
                    Spread(14, 4),
                    {},
                    "14 alarms in 10 min on 4 tests: open the list",
                    "14 alarms in 10 min on 4 tests: open the list"};
    Flood.Keys = KeysOf(Flood.News);
    Cases.push_back(Flood);
    // Eleven in five minutes, then one eleven minutes after the first: the rate has fallen.
    TPlanCase Falls{
        "TheFloodEndsWhenTheRateFalls", Spread(11, 2), {}, "Test 5 \"Vessel\": High-amplitude hit", ""};
    // This alarm comes 660 s after the first, which is eleven minutes, so the first alarms have
    // left the ten-minute window.
    Falls.News.push_back({660, 5, "crack-high", "mark:99"});
    // The keys are built from a fresh Spread, because Falls.News now holds the twelfth alarm and
    // KeysOf would give it "flood".
    Falls.Keys = KeysOf(Spread(11, 2)) << QStringLiteral("5/mark:99");
    Cases.push_back(Falls);
    return Cases;
}

class NoticePlan : public ::testing::TestWithParam<TPlanCase>
{
};

TEST_P(NoticePlan, TellsTheLabWithoutFloodingIt)
{
    const TPlanCase &C = GetParam();
    TNoticePlan Plan;
    // A fixed epoch in milliseconds; each alarm is sent at Start + AtS·1000.
    const qint64 Start = 1'800'000'000'000;
    QStringList Keys;
    QString Summary, Line;
    for (const auto &N : C.News) {
        // Only the test, rule and episode vary between alarms. Level, kind, count and text come
        // from Raised.
        TAlarm A = Raised("x", TRuleKind::HighAmplitude, TAlarmLevel::Alarm, 1);
        A.TestId = N.Test;
        A.RuleId = N.Rule;
        A.Episode = N.Episode;
        // Fresh may return no sends or several. Every key is recorded in order, and Summary keeps
        // the last one sent.
        for (const TNoticePlan::TSend &S :
             Plan.Fresh({A}, QStringLiteral("Vessel"), Start + N.AtS * 1000LL)) {
            Keys << S.Key;
            Summary = S.Notice.Summary;
        }
        // The flood line is read after each alarm, but only the value after the last alarm is
        // compared.
        Line = Plan.FloodLine(Start + N.AtS * 1000LL);
    }
    EXPECT_EQ(Keys, C.Keys);
    EXPECT_EQ(Summary, C.LastSummary);
    EXPECT_EQ(Line, C.FloodLine);
}

// The name generator turns each case's Name into its test name.
INSTANTIATE_TEST_SUITE_P(Cases, NoticePlan, ::testing::ValuesIn(PlanCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace

#include "NotifierTests.moc"
