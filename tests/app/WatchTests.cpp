#include "AlarmBanner.h"
#include "AlarmLog.h"
#include "AppFixture.h"
#include "EvaluationDialog.h"
#include "LiveChart.h"
#include "TestsPage.h"
#include "TestsModel.h"
#include "TestView.h"
#include "WatchPage.h"
#include "Watcher.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTreeView>

#include <algorithm>
#include <optional>

namespace {

// Two tests running on a demo server that takes bursts from tests.
class TWatchWindow : public TAppFixture
{
protected:
    bool WatchTests() const override { return true; }
    TDemoServer::TOptions ServerOptions() const override
    {
        TDemoServer::TOptions O;
        O.ExtraArgs = {"--running", "2", "--test-hooks"};
        return O;
    }

    void SetUp() override
    {
        TAppFixture::SetUp();
        ASSERT_TRUE(SignInAs("admin"));
        Window->pcMain->setCurrentWidget(Window->tsWatch);
        ASSERT_TRUE(ReadList());
        ASSERT_EQ(Running().size(), 2) << "the demo server runs two tests";
    }

    qint32 ServerHits(qint64 TestId)
    {
        TTestRow Row;
        bool Found = false;
        EXPECT_TRUE(Guarded([&] { Found = Window->Conn()->TestService().Get(TestId, Row); }, true));
        return Found ? Row.Hits : -1;
    }

    // The test's hit count the view's caption states ("Test 6: 11 hits, live", "... of 5,011 hits").
    static qint64 CaptionHits(const TTestView *View)
    {
        const QRegularExpressionMatch M =
            QRegularExpression(QStringLiteral("([0-9][0-9,.]*) hits?")).match(View->lblLive->text());
        return M.hasMatch() ? M.captured(1).remove(',').remove('.').toLongLong() : -1;
    }

    // The keys of the notifications sent for one test's alarms of a rule.
    QStringList NoticeKeys(qint64 TestId, const QString &Rule) const
    {
        QStringList Keys;
        for (const auto &N : Seam.Notices)
            if (N.Key.startsWith(QString::number(TestId) + "/" + Rule + "/"))
                Keys.append(N.Key);
        return Keys;
    }
};

// The "Max dB" cells of the summary's load steps and holds table: one per section, the whole test's
// last. From the CSV's first table by its header, or from the page's rows of that table (those headed
// by a right-aligned section number or by the whole test's wide cell, whose last number is the maximum).
QStringList MaxDbCells(const QByteArray &Bytes, bool Html)
{
    QStringList Cells;
    if (Html) {
        static const QRegularExpression Row(
            QStringLiteral("<tr>(?:<td class=\"n\">[0-9]+</td><td>|<th colspan=\"6\">)(.*)</tr>"));
        static const QRegularExpression Number(QStringLiteral("<td class=\"n\">([^<]*)</td>"));
        for (const auto &M : Row.globalMatch(QString::fromUtf8(Bytes))) {
            QStringList Numbers;
            for (const auto &N : Number.globalMatch(M.captured(1)))
                Numbers << N.captured(1);
            if (Numbers.size() >= 3) // duration, hits, per class, maximum; the rule results hold badges
                Cells << Numbers.last();
        }
        return Cells;
    }
    // Fields as the CSV writer quotes them.
    const auto Split = [](const QString &Line) {
        QStringList Fields{QString()};
        bool Quoted = false;
        for (qsizetype I = 0; I < Line.size(); ++I) {
            const QChar C = Line[I];
            if (C == u'"' && Quoted && I + 1 < Line.size() && Line[I + 1] == u'"')
                Fields.last() += Line[++I];
            else if (C == u'"')
                Quoted = !Quoted;
            else if (C == u',' && !Quoted)
                Fields << QString();
            else
                Fields.last() += C;
        }
        return Fields;
    };
    const QStringList Lines = QString::fromUtf8(Bytes).split(QStringLiteral("\r\n"));
    const qsizetype Column = Split(Lines.value(0)).indexOf(QStringLiteral("Max dB"));
    for (qsizetype L = 1; L < Lines.size() && Column >= 0 && !Lines[L].isEmpty(); ++L)
        Cells << Split(Lines[L]).value(Column);
    return Cells;
}

} // namespace

// A burst of thousands of hits between two reloads is held whole, and a crack at 95 dB raises one
// alarm that the banner, one notification, the tests list and the board all show; later hits of the
// same stretch update it instead of adding more.
TEST_F(TWatchWindow, ABurstIsCaughtWholeAndRaisesOneAlarmEverywhere)
{
    const qint64 Test = Running().first();
    Server->AddBurst({Test, 5000, "noise", 1, 40});
    const TDemoServer::TBurstResult Crack = Server->AddBurst({Test, 3, "crack", 2, 95});
    ASSERT_TRUE(ReadList());

    const TWatchFigures F = Window->Watcher()->Figures(Test);
    EXPECT_GE(F.Held, Crack.Hits) << "every hit up to the burst is held";
    EXPECT_EQ(F.Missed, 0);
    EXPECT_GE(F.MaxDb, 95.0);

    ASSERT_TRUE(Window->pnlAlarm->isVisible());
    const TAlarmBanner::TItem *Shown = Window->pnlAlarm->Shown();
    ASSERT_NE(Shown, nullptr);
    const QString Banner = Window->pnlAlarm->lblAlarm->text();
    EXPECT_TRUE(Banner.contains(QStringLiteral("test %1 ").arg(Test))) << Banner.toStdString();
    // The burst's alarm (the simulation may have raised others in earlier stretches): notified, with
    // the test named.
    const auto Find = [&](const std::function<bool(const TAlarmLogEntry &)> &Is) {
        const QList<TAlarmLogEntry> Log = Window->AlarmLog()->Entries(Test);
        const auto It = std::find_if(Log.begin(), Log.end(), Is);
        return It == Log.end() ? std::optional<TAlarmLogEntry>() : std::optional<TAlarmLogEntry>(*It);
    };
    const std::optional<TAlarmLogEntry> Raised = Find([](const TAlarmLogEntry &E) {
        return E.RuleId == "crack-high-amplitude" && E.Latest.Channel == 2 && E.Latest.AmplitudeDb == 95;
    });
    ASSERT_TRUE(Raised);
    const auto Notice = std::find_if(Seam.Notices.begin(), Seam.Notices.end(), [&](const auto &N) {
        return N.Key == QStringLiteral("%1/%2").arg(Test).arg(Raised->Key);
    });
    ASSERT_NE(Notice, Seam.Notices.end());
    EXPECT_TRUE(Notice->Summary.contains(QString::number(Test)));

    // More cracks in the same stretch: that alarm is updated, and no other is raised for them. The
    // simulation marks a new step now and then; when it did in between, the cracks open a new alarm.
    const qsizetype MarksBefore = Window->Watcher()->Marks(Test).size();
    Server->AddBurst({Test, 4, "crack", 2, 96});
    ASSERT_TRUE(ReadList());
    const auto Loud = [](const TAlarmLogEntry &E) {
        return E.RuleId == "crack-high-amplitude" && E.Hit.AmplitudeDb == 96;
    };
    if (Window->Watcher()->Marks(Test).size() == MarksBefore) {
        const std::optional<TAlarmLogEntry> Updated =
            Find([&](const TAlarmLogEntry &E) { return E.Key == Raised->Key; });
        ASSERT_TRUE(Updated);
        EXPECT_EQ(Updated->Count, Raised->Count + 4);
        EXPECT_EQ(Updated->Latest.AmplitudeDb, 96);
        EXPECT_FALSE(Find(Loud)) << "no second alarm for the same stretch";
    } else {
        const std::optional<TAlarmLogEntry> Next = Find(Loud);
        ASSERT_TRUE(Next) << "a new stretch raises its own alarm";
        EXPECT_NE(Next->Key, Raised->Key);
        EXPECT_GE(Next->Count, 4);
    }

    EXPECT_EQ(Window->tsWatch->BoardIds().first(), Test) << "the alarmed test heads the board";
    EXPECT_EQ(Window->tsWatch->lvBoard->topLevelItem(0)->text(0), "Alarm");
    EXPECT_EQ(Window->tsTests->AlarmLevel(Test), int(TAlarmLevel::Alarm));
}

// Show takes the person to the test with the hit selected and ringed; Acknowledge records who and
// when, clears the marks, and the log keeps it across a new window: nothing is announced again.
TEST_F(TWatchWindow, ShowAcknowledgeAndTheLogOutliveTheWindow)
{
    const qint64 Test = Running().last();
    Server->AddBurst({Test, 1, "crack", 3, 97.5});
    ASSERT_TRUE(ReadList());
    ASSERT_TRUE(Window->pnlAlarm->isVisible());
    const TAlarmBanner::TItem Item = *Window->pnlAlarm->Shown();
    const QString Key = Item.Alarm.Key();

    Window->pnlAlarm->btnShowAlarm->click();
    Settle();
    TTestView *View = Window->tsWatch->LeftView();
    EXPECT_EQ(Window->pcMain->currentWidget(), Window->tsWatch);
    ASSERT_EQ(View->TestId(), Test);
    QTreeWidgetItem *Selected = View->lvEvents->currentItem();
    ASSERT_NE(Selected, nullptr) << "the alarm's hit is selected";
    // The banner shows the worst, newest alarm: the burst's, or one the simulation raised beside it.
    EXPECT_EQ(Selected->text(1), QString::number(Item.Alarm.Hit.Channel));
    EXPECT_EQ(Selected->text(2), Item.Alarm.Hit.ClassText);
    EXPECT_EQ(Selected->text(4), QString::number(Item.Alarm.Hit.AmplitudeDb, 'f', 1));
    EXPECT_GE(View->LiveChart()->Highlighted(), 0) << "and ringed in the chart";

    // Several rules may fire on the one hit; acknowledge each as a person would.
    int Guard = 0;
    while (Window->pnlAlarm->isVisible() && ++Guard < 20)
        Window->pnlAlarm->btnAcknowledge->click();
    EXPECT_FALSE(Window->pnlAlarm->isVisible());
    const QList<TAlarmLogEntry> Log = Window->AlarmLog()->Entries(Test);
    const auto It =
        std::find_if(Log.begin(), Log.end(), [&](const TAlarmLogEntry &E) { return E.Key == Key; });
    ASSERT_NE(It, Log.end());
    EXPECT_EQ(It->AckBy, "admin");
    EXPECT_NE(It->AckMs, NoTimeMs);

    // A new window (as after a restart) watches the test again: the acknowledged alarm stays quiet.
    Window.reset();
    Seam.Notices.clear();
    OpenWindow(true, "admin");
    ASSERT_TRUE(SignInAs("admin"));
    ASSERT_TRUE(ReadList());
    // Quiet because the new watcher evaluated the test again and met the alarm acknowledged, not
    // because it never read the test.
    const QList<TAlarm> Raised = Window->Watcher()->Figures(Test).Alarms;
    EXPECT_TRUE(std::any_of(Raised.begin(), Raised.end(), [&](const TAlarm &A) { return A.Key() == Key; }))
        << "the new window's watcher raised " << Raised.size() << " alarms, none of them "
        << Key.toStdString();
    const QList<TAlarmLogEntry> Again = Window->AlarmLog()->Entries(Test);
    const auto Kept =
        std::find_if(Again.begin(), Again.end(), [&](const TAlarmLogEntry &E) { return E.Key == Key; });
    ASSERT_NE(Kept, Again.end());
    EXPECT_EQ(Kept->AckBy, "admin");
    EXPECT_EQ(Kept->AckMs, It->AckMs);
    EXPECT_TRUE(NoticeKeys(Test, Item.Alarm.RuleId).isEmpty());
    EXPECT_FALSE(Window->pnlAlarm->isVisible());
    EXPECT_EQ(Again.size(), Log.size());
}

// The summary beside the left view names the test's stretches and saves as CSV and as a page.
TEST_F(TWatchWindow, TheSummaryShowsBesideTheViewAndSaves)
{
    const qint64 Test = Running().first();
    // Louder than any hit the simulation makes (at most 100 dB): the section's maximum is the burst's.
    Server->AddBurst({Test, 2, "crack", 4, 104.5});
    TWatchPage *Page = Window->tsWatch;
    Page->ShowTest(Test);
    Page->btnSummary->click();
    ASSERT_TRUE(ReadList());
    ASSERT_TRUE(WaitUntil([&] { return Page->btnSummaryHtml->isEnabled(); }, 10000));
    EXPECT_TRUE(Page->tbSummary->toPlainText().contains(QStringLiteral("Test %1").arg(Test)))
        << Page->tbSummary->toPlainText().left(200).toStdString();
    QTemporaryDir Dir;
    for (const char *Name : {"s.csv", "s.html"}) {
        Seam.QueueFileName(Dir.filePath(Name));
        (QByteArray(Name).endsWith("csv") ? Page->btnSummaryCsv : Page->btnSummaryHtml)->click();
        QFile F(Dir.filePath(Name));
        ASSERT_TRUE(F.open(QIODevice::ReadOnly)) << Name;
        const QByteArray Bytes = F.readAll();
        const QStringList Max = MaxDbCells(Bytes, QByteArray(Name).endsWith("html"));
        ASSERT_GE(Max.size(), 2) << Name << "\n" << Bytes.left(3000).toStdString();
        EXPECT_EQ(Max.mid(0, Max.size() - 1).count(QStringLiteral("104.5")), 1)
            << Name
            << ": the burst's section has its amplitude as the maximum: " << Max.join(" | ").toStdString();
        EXPECT_EQ(Max.last(), "104.5") << Name << ": and so has the whole test";
    }
    EXPECT_EQ(Seam.SaveDefaults, QStringList({QStringLiteral("test-%1-evaluation.csv").arg(Test),
                                              QStringLiteral("test-%1-evaluation.html").arg(Test)}));

    // The test stops: it leaves the board, but the summary beside it stays, now of a stopped test.
    ASSERT_TRUE(Guarded([&] { Window->Conn()->TestService().Stop(Test); }, false));
    ASSERT_TRUE(ReadList());
    EXPECT_FALSE(Page->BoardIds().contains(Test));
    EXPECT_TRUE(Window->Watcher()->Watches(Test)) << "the summary holds the stopped test";
    // Made again: the stopped time stands where "running, as of" stood.
    static const QRegularExpression StoppedAt(
        QStringLiteral("stopped \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QString Text = Page->tbSummary->toPlainText();
            return StoppedAt.match(Text).hasMatch() && !Text.contains(QStringLiteral("running, as of"));
        },
        10000))
        << Page->tbSummary->toPlainText().left(300).toStdString();
}

// Two views side by side follow their own tests; closing the second leaves the first following.
TEST_F(TWatchWindow, TwoViewsFollowTheirOwnTests)
{
    const QList<qint64> Ids = Running();
    TWatchPage *Page = Window->tsWatch;
    Page->ShowTest(Ids[0]);
    Page->ShowBeside(Ids[1]);
    Settle();
    ASSERT_TRUE(Page->RightView()->isVisible());
    EXPECT_EQ(Page->LeftView()->TestId(), Ids[0]);
    EXPECT_EQ(Page->RightView()->TestId(), Ids[1]);
    EXPECT_EQ(Page->LeftView()->Cadence(), 2000);
    EXPECT_EQ(Page->RightView()->Cadence(), 2000);

    const qint32 Before = ServerHits(Ids[1]);
    Server->AddBurst({Ids[1], 7, "rub", 1, 50});
    ASSERT_TRUE(WaitUntil([&] { return CaptionHits(Page->RightView()) >= Before + 7; }, 8000))
        << Page->RightView()->lblLive->text().toStdString();
    EXPECT_TRUE(Page->LeftView()->lblLive->text().startsWith(QStringLiteral("Test %1").arg(Ids[0])));

    Page->btnCloseBeside->click();
    EXPECT_FALSE(Page->RightView()->isVisible());
    const qint32 LeftBefore = ServerHits(Ids[0]);
    Server->AddBurst({Ids[0], 5, "rub", 1, 50});
    EXPECT_TRUE(WaitUntil([&] { return CaptionHits(Page->LeftView()) >= LeftBefore + 5; }, 8000))
        << Page->LeftView()->lblLive->text().toStdString();
}

// The evaluation dialog refuses a bad rule with its name and keeps the text; a good one is saved and
// takes effect at once.
TEST_F(TWatchWindow, TheEvaluationDialogRefusesABadRuleAndSavesAGoodOne)
{
    Window->OpenEvaluation();
    auto *Dialog = Window->findChild<TEvaluationDialog *>();
    ASSERT_NE(Dialog, nullptr);
    const QString Shipped = Dialog->edProcedure->toPlainText();
    ASSERT_TRUE(Shipped.contains("high-amplitude"));

    QString Bad = Shipped;
    Bad.replace("\"high-amplitude\"", "\"very-loud\"");
    Dialog->edProcedure->setPlainText(Bad);
    EXPECT_FALSE(Dialog->Save());
    EXPECT_TRUE(Dialog->lblProcedureError->isVisibleTo(Dialog));
    EXPECT_TRUE(Dialog->lblProcedureError->text().contains("very-loud"))
        << Dialog->lblProcedureError->text().toStdString();
    EXPECT_EQ(Dialog->edProcedure->toPlainText(), Bad) << "what was typed stays";
    EXPECT_FALSE(QFile::exists(TfrmCorvane::ProcedurePath()));

    Dialog->edProcedure->setPlainText(QString(Shipped).replace("\"minDb\": 80", "\"minDb\": 99"));
    ASSERT_TRUE(Dialog->Save()) << Dialog->lblProcedureError->text().toStdString();
    EXPECT_TRUE(QFile::exists(TfrmCorvane::ProcedurePath()));
    const TRule &Amp = Window->Watcher()->Procedure().Rules.first();
    EXPECT_EQ(Amp.Kind, TRuleKind::HighAmplitude);
    EXPECT_EQ(Amp.MinDb, 99);
    Dialog->close();
}
