#include "AlarmBanner.h"
#include "AlarmLog.h"
#include "AppFixture.h"
#include "EvaluationDialog.h"
#include "GermanTexts.h"
#include "LiveChart.h"
#include "PlotKinds.h"
#include "Settings.h"
#include "TestView.h"
#include "TestsModel.h"
#include "TestsPage.h"
#include "TranslationWalk.h"
#include "WatchPage.h"
#include "Watcher.h"

#include <QAbstractAxis>
#include <QAbstractSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTreeWidget>

#include <algorithm>

namespace {

// What a person reads of the live views and the Watch tab, and the texts in it that are the data's
// own rather than the window's.
struct TLiveReading
{
    QStringList Texts;
    QStringList Data;
};

// Two tests running on a demo server that takes bursts, watched; the window opens in each test.
class TLiveLanguage : public TAppFixture
{
protected:
    bool WatchTests() const override { return true; }
    bool OpenWindowInSetUp() const override { return false; }
    TDemoServer::TOptions ServerOptions() const override
    {
        TDemoServer::TOptions O;
        O.ExtraArgs = {"--running", "2", "--test-hooks"};
        return O;
    }

    // Signs in, raises an alarm with a loud crack on the first running test, shows that test in the
    // Tests tab's live view and on the Watch tab (the second test beside it, the summary open).
    // Returns the first running test, 0 when a step failed.
    qint64 OpenWithAlarm()
    {
        OpenWindow(true, "admin");
        if (!SignInAs("admin") || !ReadList() || Running().size() != 2)
            return 0;
        const qint64 Test = Running().first();
        Server->AddBurst({Test, 3, "crack", 2, 95});
        if (!ReadList() || !Window->pnlAlarm->isVisible())
            return 0;
        QAbstractItemModel *Model = Window->tsTests->lvTests->model();
        for (int Row = 0; Row < Model->rowCount(); ++Row)
            if (Model->index(Row, 0).data(TTestsModel::IdRole).toLongLong() == Test)
                Window->tsTests->lvTests->setCurrentIndex(Model->index(Row, 0));
        Settle();
        TWatchPage *Page = Window->tsWatch;
        Window->pcMain->setCurrentWidget(Page);
        Page->ShowTest(Test);
        Page->ShowBeside(Running().last());
        // The plot with the "All hits" line, on one view only.
        QComboBox *Plot = Page->RightView()->cbPlot;
        Plot->setCurrentIndex(Plot->findData(PlotKey(TPlotKind::Cumulative)));
        Page->btnSummary->click();
        if (!ReadList() || !WaitUntil([&] { return Page->btnSummaryHtml->isEnabled(); }, 20000))
            return 0;
        Settle();
        return Window->tsTests->pnlLive->TestId() == Test && Page->LeftView()->TestId() == Test ? Test : 0;
    }

    static void ReadView(TTestView *View, QStringList &Texts, QStringList &Data)
    {
        Texts << ShownTexts(View);
        for (int I = 0; I < View->cbPlot->count(); ++I)
            Texts << View->cbPlot->itemText(I);
        QTreeWidget *Hits = View->lvEvents;
        for (int C = 0; C < Hits->columnCount(); ++C)
            Texts << Hits->headerItem()->text(C);
        for (int R = 0; R < Hits->topLevelItemCount(); ++R)
            Data << Hits->topLevelItem(R)->text(2); // the class, as the server names it
        QChart *Chart = View->LiveChart()->Chart();
        Texts << Chart->title();
        for (QAbstractAxis *A : Chart->axes())
            if (A->isVisible())
                Texts << A->titleText();
        for (QAbstractSeries *S : Chart->series())
            Texts << S->name();
    }

    // Everything the live view of the Tests tab, the Watch tab and the alarm banner show, as read now.
    TLiveReading Read()
    {
        TLiveReading R;
        TWatchPage *Page = Window->tsWatch;
        for (TTestView *View : {Window->tsTests->pnlLive, Page->LeftView(), Page->RightView()})
            ReadView(View, R.Texts, R.Data);
        R.Texts << ShownTexts(Page) << ShownTexts(Window->pnlAlarm);
        QTreeWidget *Board = Page->lvBoard;
        for (int C = 0; C < Board->columnCount(); ++C)
            R.Texts << Board->headerItem()->text(C);
        for (int Row = 0; Row < Board->topLevelItemCount(); ++Row)
            for (int C = 0; C < Board->columnCount(); ++C)
                R.Texts << Board->topLevelItem(Row)->text(C) << Board->topLevelItem(Row)->toolTip(C);
        R.Texts << Page->tbSummary->toPlainText().replace(QChar::LineSeparator, u'\n').split(u'\n');
        R.Texts << Window->statusBar()->currentMessage();
        // The evaluation's dialog, as the Watch tab opens it (a file not written yet: the default).
        TEvaluationDialog Rules(QDir(ConfigHome()).filePath(QStringLiteral("none.json")), Window.get());
        R.Texts << Rules.windowTitle() << ShownTexts(&Rules);
        // What the mouse and screen readers are told.
        for (QWidget *Top : {static_cast<QWidget *>(Window->tsTests->pnlLive), static_cast<QWidget *>(Page),
                             static_cast<QWidget *>(Window->pnlAlarm), static_cast<QWidget *>(&Rules)})
            for (QWidget *W : Top->findChildren<QWidget *>())
                R.Texts << W->toolTip() << W->accessibleName() << W->accessibleDescription();

        // The data's own: the server's titles, names and classes, the mark texts, the procedure's
        // rule ids and settings, as the file writes them.
        for (const TTestRow &T : Window->tsTests->Tests())
            R.Data << T.Title << T.OperatorName;
        R.Data << "crack"
               << "leak"
               << "rub"
               << "noise"
               << "admin";
        for (const qint64 Id : Running()) {
            for (const TTestMark &M : Window->Watcher()->Marks(Id))
                R.Data << M.Text;
            for (const TAlarmLogEntry &E : Window->AlarmLog()->Entries(Id))
                R.Data << E.RuleId << E.Text;
        }
        for (const TRule &Rule : Window->Watcher()->Procedure().Rules) {
            R.Data << Rule.Id;
            for (const auto &[Key, Value] : RuleSettings(Rule))
                R.Data << Key + QStringLiteral(": ") + Value;
        }
        // What an alarm says happened, its rule's kind and why a test has no hits are the contract's
        // texts, made below the window and translated there.
        for (const TTestRow &T : Window->tsTests->Tests())
            R.Data << NoHitsReason(T);
        for (TRuleKind Kind :
             {TRuleKind::HighAmplitude, TRuleKind::HoldActivity, TRuleKind::ChannelConcentrated,
              TRuleKind::RapidIncrease, TRuleKind::Silence, TRuleKind::Stopped})
            R.Data << KindCaption(Kind);
        if (const TAlarmBanner::TItem *Shown = Window->pnlAlarm->Shown())
            R.Data << Shown->Alarm.Text;
        R.Texts.removeDuplicates();
        R.Texts.removeAll(QString());
        return R;
    }
};

} // namespace

// Under German, the live views with a running test, the board, the banner of a standing alarm and the
// summary show no English left over: only names, numbers, units and what the data says itself.
TEST_F(TLiveLanguage, TheLiveViewsAndTheWatchTabShowNoEnglishUnderGerman)
{
    const QList<TTsEntry> Entries = ReadTs(QString::fromUtf8(CORVANE_TS_FILE));
    ASSERT_NE(OpenWithAlarm(), 0);
    const TLiveReading English = Read();
    ASSERT_TRUE(English.Texts.contains(QStringLiteral("Whole test")))
        << English.Texts.join(" | ").toStdString();
    Window.reset();

    // A data folder of its own, so that the German window raises its alarms afresh instead of reading
    // back the texts the English one logged.
    qputenv("XDG_DATA_HOME", QDir(ConfigHome()).filePath(QStringLiteral("data-de")).toLocal8Bit());
    const TGermanTexts Texts;
    const qint64 Test = OpenWithAlarm();
    ASSERT_NE(Test, 0);
    const TLiveReading German = Read();
    for (const char *Shown :
         {"Ganze Prüfung", "Hitrate", "Alle Hits", "Quittieren", "Laufende Prüfungen überwachen"})
        EXPECT_TRUE(German.Texts.contains(QString::fromUtf8(Shown))) << Shown;
    // Only what the German window read is taken out as data: an English text read under English must
    // not excuse the same text shown under German.
    const QStringList Left = EnglishLeft(German.Texts, English.Texts, German.Data, Entries);
    EXPECT_TRUE(Left.isEmpty()) << Left.join(QStringLiteral("\n")).toStdString();

    // The contract's texts count among the data above, so they are checked here themselves.
    EXPECT_EQ(KindCaption(TRuleKind::HighAmplitude), QStringLiteral("Hit hoher Amplitude"));
    EXPECT_EQ(KindCaption(TRuleKind::Stopped), QString::fromUtf8("Prüfung gestoppt"));
    const QList<TAlarmLogEntry> Log = Window->AlarmLog()->Entries(Test);
    // The burst's alarm, or one the simulation's cracks raised beside it: the same words either way.
    const auto Loud = std::find_if(Log.begin(), Log.end(), [](const TAlarmLogEntry &E) {
        return E.RuleId == QStringLiteral("crack-high-amplitude");
    });
    ASSERT_NE(Loud, Log.end());
    EXPECT_TRUE(Loud->Text.contains(QStringLiteral("die Grenze von 80,0 dB erreicht")))
        << Loud->Text.toStdString();
    TTestRow Quiet;
    Quiet.AgentId = 7;
    Quiet.Status = QStringLiteral("running");
    EXPECT_EQ(NoHitsReason(Quiet),
              QString::fromUtf8("noch keine Hits von Ekovar 7: Prüfen Sie das Sensorsignal "
                                "(oder das Mikrofon, wenn das Ekovar eines abhört)"));
    Quiet.Status = QStringLiteral("stopped");
    EXPECT_EQ(
        NoHitsReason(Quiet),
        QString::fromUtf8("keine SE-Hits aufgezeichnet: Ekovar 7 hat während dieser Prüfung nichts gehört"));
}

// What German changes is what is shown: the plot setting, the exported hits, the alarm log, the
// summary's CSV and the file names stay in their fixed English words.
TEST_F(TLiveLanguage, UnderGermanWhatIsStoredOrExportedKeepsItsEnglishWords)
{
    const TGermanTexts Texts;
    const qint64 Test = OpenWithAlarm();
    ASSERT_NE(Test, 0);
    TTestView *View = Window->tsTests->pnlLive;
    const int Rate = View->cbPlot->findData(PlotKey(TPlotKind::Rate));
    ASSERT_GE(Rate, 0);
    EXPECT_EQ(View->cbPlot->itemText(Rate), "Hitrate");
    View->cbPlot->setCurrentIndex(Rate);
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("View/Plot").toString(), "rate");

    QTemporaryDir Dir;
    const auto FirstLine = [&Dir](const char *Name) {
        QFile F(Dir.filePath(QString::fromLatin1(Name)));
        return F.open(QIODevice::ReadOnly) ? QString::fromUtf8(F.readLine().trimmed())
                                           : QStringLiteral("(not saved)");
    };
    Seam.QueueFileName(Dir.filePath("hits.csv"));
    View->btnExportCsv->click();
    Seam.QueueFileName(Dir.filePath("alarms.csv"));
    Window->tsWatch->lvBoard->setCurrentItem(nullptr);
    Window->tsWatch->btnExportAlarms->click();
    Seam.QueueFileName(Dir.filePath("summary.csv"));
    Window->tsWatch->btnSummaryCsv->click();
    Seam.QueueFileName(Dir.filePath("summary.html"));
    Window->tsWatch->btnSummaryHtml->click();
    Settle();
    EXPECT_EQ(FirstLine("hits.csv"),
              "Time (UTC),Channel,Class,Probability,Amplitude (dB),Peak frequency (kHz),"
              "Rise time (us),Duration (us)");
    EXPECT_EQ(FirstLine("alarms.csv"), "Time (UTC),Rule,Kind,Level,Hit time (UTC),Channel,Class,dB,Hits,"
                                       "What happened,Acknowledged by,Acknowledged (UTC)");
    EXPECT_TRUE(
        FirstLine("summary.csv").startsWith("Section,Kind,Mark,Start (UTC),End (UTC),Duration (s),Hits,"))
        << FirstLine("summary.csv").toStdString();
    EXPECT_TRUE(FirstLine("summary.html").startsWith("<!DOCTYPE html>"));
    QFile Page(Dir.filePath("summary.html"));
    ASSERT_TRUE(Page.open(QIODevice::ReadOnly));
    const QByteArray Html = Page.readAll();
    EXPECT_TRUE(Html.contains("<html lang=\"de\">"));
    EXPECT_TRUE(Html.contains("Laststufe") || Html.contains("Haltephase"));
    EXPECT_EQ(Seam.SaveDefaults, QStringList({QStringLiteral("Test_%1_hits.csv").arg(Test),
                                              QStringLiteral("test-%1-alarms.csv").arg(Test),
                                              QStringLiteral("test-%1-evaluation.csv").arg(Test),
                                              QStringLiteral("test-%1-evaluation.html").arg(Test)}));

    // The alarm log keeps the level's own name, which a window in any language reads back.
    QDirIterator Files(DataFolder(), {QStringLiteral("alarms-%1.json").arg(Test)}, QDir::Files,
                       QDirIterator::Subdirectories);
    ASSERT_TRUE(Files.hasNext()) << DataFolder().toStdString();
    QFile Log(Files.next());
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly)) << Log.fileName().toStdString();
    const QByteArray Json = Log.readAll();
    EXPECT_TRUE(Json.contains("\"level\": \"alarm\"")) << Json.left(400).toStdString();
    EXPECT_FALSE(Json.contains("Alarm\"")) << "no shown word in the log";
}
