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
#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTreeView>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<unreadable>");
}

// Every write of a whole file fails as on a full disk, until the scope ends.
struct TFullDisk
{
    TFullDisk()
    {
        TWholeFileCalls C;
        C.Write = [](int, const char *, size_t) -> qint64 {
            errno = ENOSPC;
            return -1;
        };
        SetWholeFileCalls(C);
    }
    ~TFullDisk() { SetWholeFileCalls(SystemWholeFileCalls()); }
};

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
    EXPECT_TRUE(NoticeKeys(Test, Item.Alarm.RuleId).isEmpty());
    EXPECT_FALSE(Window->pnlAlarm->isVisible());
    EXPECT_EQ(Window->AlarmLog()->Entries(Test).size(), Log.size());
}

// The summary beside the left view names the test's stretches and saves as CSV and as a page.
TEST_F(TWatchWindow, TheSummaryShowsBesideTheViewAndSaves)
{
    const qint64 Test = Running().first();
    Server->AddBurst({Test, 2, "crack", 4, 91});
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
        EXPECT_TRUE(Bytes.contains("91")) << Name << " holds the burst's amplitude";
    }
    EXPECT_EQ(Seam.SaveDefaults, QStringList({QStringLiteral("test-%1-evaluation.csv").arg(Test),
                                              QStringLiteral("test-%1-evaluation.html").arg(Test)}));

    // The test stops: it leaves the board, but the summary beside it stays, now of a stopped test.
    ASSERT_TRUE(Guarded([&] { Window->Conn()->TestService().Stop(Test); }, false));
    ASSERT_TRUE(ReadList());
    EXPECT_FALSE(Page->BoardIds().contains(Test));
    EXPECT_TRUE(Window->Watcher()->Watches(Test)) << "the summary holds the stopped test";
    EXPECT_TRUE(WaitUntil([&] { return Page->tbSummary->toPlainText().contains("stopped"); }, 10000))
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

// On a full disk the lab's rules stay on disk as they were, the text typed stays in the dialog, and
// the person is told the evaluation was not saved.
TEST_F(TWatchWindow, AFullDiskKeepsTheLabsEvaluationAndWhatWasTyped)
{
    TProcedure Lab = DefaultProcedure();
    Lab.Rules[0].MinDb = 85;
    ASSERT_EQ(SaveProcedureFile(TfrmCorvane::ProcedurePath(), Lab), QString());
    const QByteArray Before = ReadAll(TfrmCorvane::ProcedurePath());
    Window->OpenEvaluation();
    auto *Dialog = Window->findChild<TEvaluationDialog *>();
    ASSERT_NE(Dialog, nullptr);
    const QString Typed = Dialog->edProcedure->toPlainText().replace("\"minDb\": 85", "\"minDb\": 60");
    ASSERT_TRUE(Typed.contains("\"minDb\": 60"));
    Dialog->edProcedure->setPlainText(Typed);
    {
        TFullDisk Full;
        EXPECT_FALSE(Dialog->Save());
    }
    const QString Said = Dialog->lblProcedureError->text();
    EXPECT_TRUE(Said.startsWith("The evaluation was not saved to ")) << Said.toStdString();
    EXPECT_TRUE(Said.contains("the disk is full")) << Said.toStdString();
    EXPECT_TRUE(Dialog->lblProcedureError->isVisibleTo(Dialog));
    EXPECT_EQ(Dialog->edProcedure->toPlainText(), Typed);
    EXPECT_EQ(ReadAll(TfrmCorvane::ProcedurePath()), Before);
    EXPECT_NE(Window->Watcher()->Procedure().Rules.first().MinDb, 60) << "nothing unsaved is in force";

    ASSERT_TRUE(Dialog->Save()) << Dialog->lblProcedureError->text().toStdString();
    EXPECT_EQ(LoadProcedureFile(TfrmCorvane::ProcedurePath()).Procedure.Rules.first().MinDb, 60);
    EXPECT_EQ(Window->Watcher()->Procedure().Rules.first().MinDb, 60);
    delete Dialog;
}

// A link to a device or a FIFO where the rules should be: the dialog opens at once with the default
// rules and says what is there; saving puts a file in its place.
TEST_F(TWatchWindow, TheEvaluationDialogNamesWhatStandsInTheFilesPlace)
{
    const QString Path = TfrmCorvane::ProcedurePath();
    const struct
    {
        const char *Name;
        std::function<void()> Make;
        const char *Said;
    } Cases[] = {
        {"a link to /dev/zero", [&] { ::symlink("/dev/zero", QFile::encodeName(Path).constData()); },
         "it is a link to a device, not a file"},
        {"a FIFO", [&] { ::mkfifo(QFile::encodeName(Path).constData(), 0600); },
         "it is a named pipe (FIFO), not a file"},
    };
    for (const auto &C : Cases) {
        QFile::remove(Path);
        C.Make();
        Window->OpenEvaluation();
        auto *Dialog = Window->findChild<TEvaluationDialog *>();
        ASSERT_NE(Dialog, nullptr) << C.Name;
        EXPECT_EQ(Dialog->edProcedure->toPlainText(), QString::fromUtf8(DefaultProcedureJson())) << C.Name;
        const QString Said = Dialog->lblProcedureError->text();
        EXPECT_TRUE(Said.contains(QString::fromUtf8(C.Said))) << C.Name << ": " << Said.toStdString();
        ASSERT_TRUE(Dialog->Save()) << C.Name << ": " << Dialog->lblProcedureError->text().toStdString();
        EXPECT_TRUE(QFileInfo(Path).isFile() && !QFileInfo(Path).isSymLink()) << C.Name;
        EXPECT_EQ(LoadProcedureFile(Path).Error, QString()) << C.Name;
        delete Dialog;
    }
}

// An acknowledgement the disk refuses is said with whose it was; the alarm stays in the banner and in
// the log as not acknowledged, and the log keeps its bytes.
TEST_F(TWatchWindow, AnAcknowledgementThatIsNotSavedIsSaidAndTheAlarmStays)
{
    const qint64 Test = Running().last();
    Server->AddBurst({Test, 1, "crack", 3, 97.5});
    ASSERT_TRUE(ReadList());
    ASSERT_TRUE(Window->pnlAlarm->isVisible());
    const QString Key = Window->pnlAlarm->Shown()->Alarm.Key();
    const int Shown = Window->pnlAlarm->Count();
    const QString LogPath = Window->AlarmLog()->PathOf(Test);
    const QByteArray Before = ReadAll(LogPath);
    ASSERT_TRUE(Before.contains(Key.toUtf8()));
    const auto Entry = [&] {
        for (const TAlarmLogEntry &E : Window->AlarmLog()->Entries(Test))
            if (E.Key == Key)
                return E;
        return TAlarmLogEntry();
    };

    Seam.Boxes.clear();
    {
        TFullDisk Full;
        Window->pnlAlarm->btnAcknowledge->click();
    }
    const QStringList Warnings = Seam.Texts(TUserSeam::TBoxKind::Warning);
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings.first().startsWith(
        QStringLiteral("The acknowledgement of the alarm of test %1 by admin was not saved: ").arg(Test)))
        << Warnings.first().toStdString();
    EXPECT_TRUE(Warnings.first().contains("the disk is full")) << Warnings.first().toStdString();
    EXPECT_EQ(Window->pnlAlarm->Count(), Shown);
    ASSERT_NE(Window->pnlAlarm->Shown(), nullptr);
    EXPECT_EQ(Window->pnlAlarm->Shown()->Alarm.Key(), Key);
    EXPECT_FALSE(Entry().Acknowledged());
    EXPECT_EQ(ReadAll(LogPath), Before);

    Window->pnlAlarm->btnAcknowledge->click();
    EXPECT_EQ(Entry().AckBy, "admin");
    EXPECT_EQ(Window->pnlAlarm->Count(), Shown - 1);
}
