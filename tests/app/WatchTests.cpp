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

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <functional>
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

// WCAG's contrast ratio of two colours: 1 to 21.
double Contrast(const QColor &A, const QColor &B)
{
    auto Luminance = [](const QColor &C) {
        auto Channel = [](double V) { return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
        return 0.2126 * Channel(C.redF()) + 0.7152 * Channel(C.greenF()) + 0.0722 * Channel(C.blueF());
    };
    const double L1 = Luminance(A), L2 = Luminance(B);
    return (std::max(L1, L2) + 0.05) / (std::min(L1, L2) + 0.05);
}

// What a reader of the laid-out page would stumble on: a line that ends inside a word, a date and
// time cut over two lines, a text too faint on its background, a page that ignores the palette.
QStringList ReadingFaults(QTextBrowser *Browser)
{
    QStringList Faults;
    QTextDocument *Doc = Browser->document();
    Doc->documentLayout()->documentSize(); // lays out the whole page
    const QRegularExpression Time(QStringLiteral("\\d{4}-\\d{2}-\\d{2}.\\d{2}:\\d{2}:\\d{2}"));
    const QColor Base = Browser->palette().color(QPalette::Base);
    const QBrush Page = Doc->rootFrame()->frameFormat().background();
    if (Page.style() != Qt::NoBrush && Page.color() != Base)
        Faults << QStringLiteral("the page is %1 on a %2 pane").arg(Page.color().name(), Base.name());
    for (QTextBlock B = Doc->begin(); B.isValid(); B = B.next()) {
        const QString Text = B.text();
        QTextLayout *L = B.layout();
        for (int I = 1; L && I < L->lineCount(); ++I) {
            const int At = L->lineAt(I).textStart();
            if (At > 0 && At < Text.size() && Text[At - 1].isLetterOrNumber() && Text[At].isLetterOrNumber())
                Faults << QStringLiteral("word broken: %1|%2").arg(Text.mid(At - 8, 8), Text.mid(At, 8));
            for (auto M = Time.globalMatch(Text); M.hasNext();) {
                const QRegularExpressionMatch T = M.next();
                if (T.capturedStart() < At && At < T.capturedEnd())
                    Faults << QStringLiteral("time broken: %1").arg(T.captured());
            }
        }
        for (auto F = B.begin(); !F.atEnd(); ++F) {
            const QTextCharFormat Format = F.fragment().charFormat();
            const QColor Ink = Format.foreground().style() != Qt::NoBrush
                                   ? Format.foreground().color()
                                   : Browser->palette().color(QPalette::Text);
            const QColor Under = Format.background().style() != Qt::NoBrush ? Format.background().color()
                                 : Page.style() != Qt::NoBrush              ? Page.color()
                                                                            : Base;
            if (!F.fragment().text().trimmed().isEmpty() && Contrast(Ink, Under) < 4.5)
                Faults << QStringLiteral("faint: %1 (%2 on %3)")
                              .arg(F.fragment().text().left(20), Ink.name(), Under.name());
        }
    }
    return Faults;
}

} // namespace

// The summary beside a view reads well in a pane of 360 px, in a light and a dark palette: lines
// break between words, times stay whole, every text stands out from what is under it.
TEST_F(TWatchWindow, TheSummaryReadsInANarrowPaneInTheDesktopsPalette)
{
    const qint64 Test = Running().first();
    Server->AddBurst({Test, 4, "crack", 3, 91});
    ASSERT_TRUE(Guarded(
        [&] { Window->Conn()->TestService().AddMark(Test, QStringLiteral("Hold at 75 bar"), NowUtcText()); },
        false));
    QPalette Dark;
    for (const auto &[Role, Colour] :
         {std::pair(QPalette::Window, "#2b2b2b"), std::pair(QPalette::Base, "#1e1e1e"),
          std::pair(QPalette::Text, "#e6e6e6"), std::pair(QPalette::WindowText, "#e6e6e6"),
          std::pair(QPalette::Button, "#353535"), std::pair(QPalette::ButtonText, "#e6e6e6")})
        Dark.setColor(Role, QColor(QLatin1String(Colour)));
    const struct
    {
        const char *Name;
        QPalette Palette;
    } Cases[] = {{"light", QApplication::palette()}, {"dark", Dark}};
    TWatchPage *Page = Window->tsWatch;
    Page->ShowTest(Test);
    Page->tbSummary->setFixedWidth(360);
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        Window->setPalette(C.Palette);
        Page->btnSummary->setChecked(true);
        ASSERT_TRUE(ReadList());
        ASSERT_TRUE(WaitUntil(
            [&] {
                const QString Text = Page->tbSummary->toPlainText();
                return Text.contains(QStringLiteral("crack-high-amplitude")) &&
                       Text.contains(QStringLiteral("Hold at 75"));
            },
            10000))
            << Page->tbSummary->toPlainText().left(300).toStdString();
        const QStringList Faults = ReadingFaults(Page->tbSummary);
        EXPECT_TRUE(Faults.isEmpty()) << Faults.mid(0, 8).join(QStringLiteral("\n")).toStdString();
        Page->btnSummary->setChecked(false);
    }
    Window->setPalette(QPalette());
}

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

// A summary asked for just before the watcher starts again (watching turned off and on, a new
// sign-in) is not waited for: the summary goes on following its test's new hits.
TEST_F(TWatchWindow, TheSummaryKeepsUpdatingAfterTheWatcherStartsAgain)
{
    TWatchPage *Page = Window->tsWatch;
    const struct
    {
        const char *Name;
        std::function<void()> Restart;
    } Cases[] = {
        {"watching turned off and on",
         [&] {
             Page->cbWatchTests->setChecked(false);
             Page->cbWatchTests->setChecked(true);
         }},
        {"signed out and in again",
         [&] {
             ASSERT_TRUE(SignInAs("admin"));
             Window->pcMain->setCurrentWidget(Page);
         }},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const qint64 Test = Running().first();
        Page->ShowTest(Test);
        ASSERT_TRUE(ReadList());
        ASSERT_TRUE(Window->Watcher()->Watches(Test));
        // Asked for with the test watched: the request is under way when the watcher resets.
        Page->btnSummary->setChecked(true);
        C.Restart();
        Page->ShowTest(Test);
        ASSERT_TRUE(ReadList());
        const int Stored = Server->AddBurst({Test, 3, "rub", 2, 50}).Hits;
        // The whole test's count, as the summary's facts state it ("1,234 hits, highest ...").
        auto SummaryHits = [&] {
            const QRegularExpressionMatch M = QRegularExpression(QStringLiteral("([0-9][0-9,.]*) hits?, "))
                                                  .match(Page->tbSummary->toPlainText());
            return M.hasMatch() ? M.captured(1).remove(',').remove('.').toLongLong() : -1;
        };
        EXPECT_TRUE(WaitUntil(
            [&] {
                ReadList();
                return SummaryHits() >= Stored;
            },
            15000))
            << Stored << " stored; " << Page->tbSummary->toPlainText().left(300).toStdString();
        Page->btnSummary->setChecked(false);
    }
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

// The board holds still under the pointer: an alarm that would move its test to the top marks the
// row instead, and the order changes once the pointer leaves.
TEST_F(TWatchWindow, TheBoardKeepsItsOrderUnderThePointer)
{
    // Only a leak far above anything the demo draws raises an alarm: nothing else moves a row.
    TProcedure P;
    TRule Loud = DefaultProcedure().Rules.first();
    Loud.Classes = {QStringLiteral("leak")};
    Loud.MinDb = 110;
    P.Rules << Loud;
    Window->Watcher()->SetProcedure(P);
    TWatchPage *Page = Window->tsWatch;
    ASSERT_TRUE(ReadList());
    const QList<qint64> Before = Page->BoardIds();
    ASSERT_EQ(Before.size(), 2);
    const qint64 Last = Before.last();
    auto Bold = [&](int Row) { return Page->lvBoard->topLevelItem(Row)->font(1).bold(); };
    EXPECT_FALSE(Bold(1));

    QEvent Enter(QEvent::Enter), Leave(QEvent::Leave);
    QCoreApplication::sendEvent(Page->lvBoard->viewport(), &Enter);
    Server->AddBurst({Last, 1, "leak", 2, 115});
    ASSERT_TRUE(WaitUntil(
        [&] {
            ReadList();
            return Window->Watcher()->Figures(Last).Worst() == int(TAlarmLevel::Alarm);
        },
        10000));
    Page->Refresh();
    EXPECT_EQ(Page->BoardIds(), Before) << "no row moves under the pointer";
    EXPECT_TRUE(Bold(1)) << "the alarmed row is marked";
    EXPECT_FALSE(Bold(0));

    QCoreApplication::sendEvent(Page->lvBoard->viewport(), &Leave);
    EXPECT_EQ(Page->BoardIds(), QList<qint64>({Last, Before.first()})) << "the alarm goes first";
    EXPECT_FALSE(Bold(0)) << "ordered again, the mark has done its work";
}

// "Show beside" never shows the test on the left a second time: with that test selected it asks
// for another one on the board, and the click that answers shows it beside. Closing the summary and
// then the second view gives the views left their room back.
TEST_F(TWatchWindow, ShowBesideTakesAnotherTestAndClosingGivesTheRoomBack)
{
    const QList<qint64> Ids = Running();
    TWatchPage *Page = Window->tsWatch;
    Window->resize(1024, 768);
    ASSERT_TRUE(ReadList());
    auto RowOf = [&](qint64 Id) { return Page->lvBoard->topLevelItem(int(Page->BoardIds().indexOf(Id))); };
    auto Click = [&](qint64 Id) { emit Page->lvBoard->itemClicked(RowOf(Id), 0); };

    Click(Ids[0]);
    Page->lvBoard->setCurrentItem(RowOf(Ids[0]));
    ASSERT_TRUE(WaitUntil([&] { return Page->LeftView()->TestId() == Ids[0]; }));
    ASSERT_TRUE(Page->btnShowBeside->isEnabled());
    Page->btnShowBeside->click();
    EXPECT_FALSE(Page->RightView()->isVisible()) << "the same test is not shown twice";
    EXPECT_TRUE(Page->lblBoard->text().contains(QStringLiteral("Click the test")))
        << Page->lblBoard->text().toStdString();
    Page->Refresh();
    EXPECT_TRUE(Page->lblBoard->text().contains(QStringLiteral("Click the test"))) << "the question stays";
    Click(Ids[0]);
    EXPECT_FALSE(Page->RightView()->isVisible()) << "the left test does not answer it";
    Click(Ids[1]);
    Settle();
    ASSERT_TRUE(Page->RightView()->isVisible());
    EXPECT_EQ(Page->LeftView()->TestId(), Ids[0]);
    EXPECT_EQ(Page->RightView()->TestId(), Ids[1]);

    auto Widths = [&] { return std::pair(Page->LeftView()->width(), Page->RightView()->width()); };
    const auto [Left, Right] = Widths();
    Page->btnSummary->setChecked(true);
    Settle();
    EXPECT_GT(Page->pnlSummary->width(), 100);
    Page->btnSummary->setChecked(false);
    Settle();
    const auto [LeftAfter, RightAfter] = Widths();
    EXPECT_GE(LeftAfter, Left - 2) << "the views have their room back";
    EXPECT_GE(RightAfter, Right - 2) << "the views have their room back";
    Page->btnCloseBeside->click();
    Settle();
    EXPECT_GE(Page->LeftView()->width(), Left + Right - 2) << "the left view takes the whole width";
}

// A rule saved away takes its open alarm off the banner and the tests list; under a new name it
// raises its own alarm in place of the old one's.
TEST_F(TWatchWindow, ARuleGoneTakesItsAlarmsOffTheBannerAndTheList)
{
    // Only a hit far above anything the demo draws raises an alarm: nothing else is on the banner.
    // Each row watches another class, so that the first row's hit stays quiet in the second.
    auto Loud = [](const char *Id, const char *Class) {
        TRule R = DefaultProcedure().Rules.first();
        R.Id = QString::fromLatin1(Id);
        R.Classes = {QString::fromLatin1(Class)};
        R.MinDb = 110;
        return R;
    };
    const struct
    {
        const char *Name;
        const char *Class;
        QList<TRule> After;
        QString Shown; // the rule of the alarm the banner shows after the change, or empty
    } Cases[] = {
        {"removed", "leak", {}, QString()},
        {"renamed", "crack", {Loud("crack-above-110", "crack")}, QStringLiteral("crack-above-110")},
    };
    int Row = 0;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const qint64 Test = Running()[Row++];
        Window->Watcher()->SetProcedure(TProcedure{{Loud("very-loud", C.Class)}});
        Server->AddBurst({Test, 1, C.Class, 2, 115});
        ASSERT_TRUE(WaitUntil(
            [&] {
                ReadList();
                return Window->pnlAlarm->Count() == 1;
            },
            10000));
        ASSERT_EQ(Window->pnlAlarm->Shown()->Alarm.RuleId, QStringLiteral("very-loud"));
        ASSERT_EQ(Window->tsTests->AlarmLevel(Test), int(TAlarmLevel::Alarm));

        Window->Watcher()->SetProcedure(TProcedure{C.After});
        ASSERT_TRUE(Window->Watcher()->WaitIdle());
        if (C.Shown.isEmpty()) {
            EXPECT_EQ(Window->pnlAlarm->Count(), 0);
            EXPECT_NE(Window->tsTests->AlarmLevel(Test), int(TAlarmLevel::Alarm));
        } else {
            EXPECT_EQ(Window->pnlAlarm->Count(), 1) << "the old name's alarm is gone";
            ASSERT_NE(Window->pnlAlarm->Shown(), nullptr);
            EXPECT_EQ(Window->pnlAlarm->Shown()->Alarm.RuleId, C.Shown);
        }
    }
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
