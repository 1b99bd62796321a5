#include "AlarmBanner.h"
#include "AlarmList.h"
#include "AlarmLog.h"
#include "AlarmNotifier.h"
#include "AppFixture.h"
#include "EvaluationDialog.h"
#include "LiveChart.h"
#include "TestsPage.h"
#include "TestsModel.h"
#include "TestView.h"
#include "WatchPage.h"
#include "Watcher.h"
#include "WholeFile.h"

#include <QElapsedTimer>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>
#include <cerrno>
#include <cmath>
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

    // The notifications sent for the stretch of an alarm's test: one per test and stretch.
    QStringList NoticeKeys(const TAlarm &Alarm) const
    {
        QStringList Keys;
        for (const auto &N : Seam.Notices)
            if (N.Key == TNoticePlan::StretchKey(Alarm))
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
        return N.Key == QStringLiteral("%1/%2").arg(Test).arg(Raised->Key.section('/', 1, 1));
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
    // What the simulation raised before is read and acknowledged first: the banner shows the oldest
    // alarm of the highest level, and the burst's is to be that one.
    ASSERT_TRUE(ReadList());
    for (int Guard = 0; Window->pnlAlarm->isVisible() && Guard < 20; ++Guard)
        Window->pnlAlarm->btnAcknowledge->click();
    Server->AddBurst({Test, 1, "crack", 3, 97.5});
    ASSERT_TRUE(ReadList());
    ASSERT_TRUE(Window->pnlAlarm->isVisible());
    const TAlarmBanner::TItem Item = *Window->pnlAlarm->Shown();
    const QString Key = Item.Alarm.Key();
    const qint64 Shown = Item.Alarm.TestId;

    Window->pnlAlarm->btnShowAlarm->click();
    Settle();
    TTestView *View = Window->tsWatch->LeftView();
    EXPECT_EQ(Window->pcMain->currentWidget(), Window->tsWatch);
    ASSERT_EQ(View->TestId(), Shown);
    QTreeWidgetItem *Selected = View->lvEvents->currentItem();
    ASSERT_NE(Selected, nullptr) << "the alarm's hit is selected";
    EXPECT_EQ(Selected->text(1), QString::number(Item.Alarm.Hit.Channel));
    EXPECT_EQ(Selected->text(2), Item.Alarm.Hit.ClassText);
    EXPECT_EQ(Selected->text(4), QString::number(Item.Alarm.Hit.AmplitudeDb, 'f', 1));
    EXPECT_GE(View->LiveChart()->Highlighted(), 0) << "and ringed in the chart";

    // Several rules may fire on the one hit; acknowledge each as a person would.
    int Guard = 0;
    while (Window->pnlAlarm->isVisible() && ++Guard < 20)
        Window->pnlAlarm->btnAcknowledge->click();
    EXPECT_FALSE(Window->pnlAlarm->isVisible());
    const QList<TAlarmLogEntry> Log = Window->AlarmLog()->Entries(Shown);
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
    const QList<TAlarm> Raised = Window->Watcher()->Figures(Shown).Alarms;
    EXPECT_TRUE(std::any_of(Raised.begin(), Raised.end(), [&](const TAlarm &A) { return A.Key() == Key; }))
        << "the new window's watcher raised " << Raised.size() << " alarms, none of them "
        << Key.toStdString();
    const QList<TAlarmLogEntry> Again = Window->AlarmLog()->Entries(Shown);
    const auto Kept =
        std::find_if(Again.begin(), Again.end(), [&](const TAlarmLogEntry &E) { return E.Key == Key; });
    ASSERT_NE(Kept, Again.end());
    EXPECT_EQ(Kept->AckBy, "admin");
    EXPECT_EQ(Kept->AckMs, It->AckMs);
    EXPECT_TRUE(NoticeKeys(Item.Alarm).isEmpty());
    EXPECT_FALSE(Window->pnlAlarm->isVisible());
    EXPECT_EQ(Again.size(), Log.size());
}

// Acknowledging is for a role that may run tests: for a viewer the button is disabled with the reason,
// and the alarm stays unacknowledged in the log; for an approver it acknowledges the alarm shown.
TEST_F(TWatchWindow, OnlyARoleThatMayRunTestsAcknowledges)
{
    const qint64 Test = Running().first();
    Server->AddBurst({Test, 1, "crack", 3, 98});
    struct TRow
    {
        const char *User;
        bool May;
    };
    for (const TRow &R : {TRow{"viewer", false}, TRow{"approver", true}}) {
        SCOPED_TRACE(R.User);
        ASSERT_TRUE(SignInAs(R.User));
        ASSERT_TRUE(ReadList());
        ASSERT_TRUE(Window->pnlAlarm->isVisible()) << "the burst's alarm stands for " << R.User;
        const TAlarmBanner::TItem Item = *Window->pnlAlarm->Shown();
        EXPECT_EQ(Window->pnlAlarm->btnAcknowledge->isEnabled(), R.May);
        EXPECT_EQ(Window->pnlAlarm->btnAcknowledge->toolTip().contains(QStringLiteral("may run tests")),
                  !R.May)
            << Window->pnlAlarm->btnAcknowledge->toolTip().toStdString();
        EXPECT_TRUE(Window->pnlAlarm->btnShowAlarm->isEnabled());
        Window->pnlAlarm->btnAcknowledge->click();
        const QList<TAlarmLogEntry> Log = Window->AlarmLog()->Entries(Item.Alarm.TestId);
        const auto It = std::find_if(Log.begin(), Log.end(),
                                     [&](const TAlarmLogEntry &E) { return E.Key == Item.Alarm.Key(); });
        ASSERT_NE(It, Log.end());
        EXPECT_EQ(It->AckBy, R.May ? QString::fromLatin1(R.User) : QString());
    }
}

// The list holds every alarm with its state; Show goes to its test, and a shelved alarm leaves the
// banner with who, why and until when in the list, and comes back by itself: after 30 minutes on
// the window's clock, or when its test's stretch ends (here: the test stops).
TEST_F(TWatchWindow, TheListShowsAndShelvesAlarmsThatComeBackByThemselves)
{
    const QList<qint64> Ids = Running();
    QDateTime Now = QDateTime::currentDateTimeUtc();
    SetClock([&Now] { return Now; });
    struct TRow
    {
        const char *Name;
        QPushButton *TAlarmList::*Button;
        std::function<void(qint64 Test)> Pass; // what ends the shelving
    };
    const TRow Rows[] = {
        {"for 30 minutes", &TAlarmList::btnShelve, [&](qint64) { Now = Now.addSecs(31 * 60); }},
        {"until the next stretch", &TAlarmList::btnShelveStretch,
         [&](qint64 Test) {
             ASSERT_TRUE(Guarded([&] { Window->Conn()->TestService().Stop(Test); }, false));
         }},
    };
    TAlarmList *List = Window->tsAlarms;
    for (int I = 0; I < 2; ++I) {
        const TRow &R = Rows[I];
        SCOPED_TRACE(R.Name);
        const qint64 Test = Ids[I];
        const double Db = 96.5 + I;
        Server->AddBurst({Test, 1, "crack", 2, Db});
        ASSERT_TRUE(ReadList());
        const auto RowOf = [&]() -> int {
            const QList<TAlarmListRow> Shown = List->ShownRows();
            for (int Row = 0; Row < List->lvAlarms->topLevelItemCount(); ++Row) {
                const TAlarmListRow &A = Shown.at(Row);
                if (A.TestId == Test && A.Entry.RuleId == "crack-high-amplitude" &&
                    std::abs(A.Entry.Latest.AmplitudeDb - Db) < 0.05)
                    return Row;
            }
            return -1;
        };
        const auto StateOf = [&] {
            const int At = RowOf();
            return At < 0 ? QString() : List->lvAlarms->topLevelItem(At)->text(8);
        };
        const int Row = RowOf();
        ASSERT_GE(Row, 0) << "the burst's alarm is in the list";
        const TAlarmListRow Alarm = List->ShownRows()[Row];
        EXPECT_EQ(List->lvAlarms->topLevelItem(Row)->text(8), "new");
        EXPECT_EQ(List->lvAlarms->topLevelItem(Row)->text(9), "active");

        List->lvAlarms->clearSelection();
        List->lvAlarms->topLevelItem(Row)->setSelected(true);
        List->btnShow->click();
        Settle();
        EXPECT_EQ(Window->pcMain->currentWidget(), Window->tsWatch);
        EXPECT_EQ(Window->tsWatch->LeftView()->TestId(), Test);

        EXPECT_FALSE((List->*R.Button)->isEnabled()) << "a reason first";
        List->edShelveReason->setText(QStringLiteral("sensor re-glued"));
        (List->*R.Button)->click();
        const auto OnBanner = [&] { return Window->pnlAlarm->Holds(Test, Alarm.Entry.Key); };
        const auto Entry = [&] {
            for (const TAlarmLogEntry &E : Window->AlarmLog()->Entries(Test))
                if (E.Key == Alarm.Entry.Key)
                    return E;
            return TAlarmLogEntry();
        };
        EXPECT_TRUE(Entry().Shelved());
        EXPECT_EQ(Entry().ShelvedBy, "admin");
        EXPECT_EQ(Entry().ShelveReason, "sensor re-glued");
        EXPECT_TRUE(StateOf().startsWith("shelved here until ")) << StateOf().toStdString();
        // Quiet while shelved: later hits of its stretch update the log, not the banner.
        Server->AddBurst({Test, 1, "crack", 2, Db});
        ASSERT_TRUE(ReadList());
        EXPECT_TRUE(Entry().Shelved());
        EXPECT_FALSE(OnBanner());

        R.Pass(Test);
        ASSERT_TRUE(ReadList());
        EXPECT_FALSE(Entry().Shelved()) << "back by itself";
        EXPECT_NE(Entry().UnshelvedMs, NoTimeMs);
        EXPECT_EQ(Entry().ShelveReason, "sensor re-glued") << "the log keeps the record";
        EXPECT_TRUE(OnBanner());
        EXPECT_EQ(StateOf(), "new");
    }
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
    // The splitter hands the room back over a few layout passes; a busy machine may need more turns.
    EXPECT_TRUE(WaitUntil([&] {
        const auto [LeftAfter, RightAfter] = Widths();
        return LeftAfter >= Left - 2 && RightAfter >= Right - 2;
    })) << "the views have their room back: " << Widths().first << " and " << Widths().second << " of "
        << Left << " and " << Right;
    Page->btnCloseBeside->click();
    EXPECT_TRUE(WaitUntil([&] { return Page->LeftView()->width() >= Left + Right - 2; }))
        << "the left view takes the whole width: " << Page->LeftView()->width();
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
    // The banner shows the oldest open alarm of the highest level, which may be another test's.
    const qint64 Alarmed = Window->pnlAlarm->Shown()->Alarm.TestId;
    const QString Key = Window->pnlAlarm->Shown()->Alarm.Key();
    const int Shown = Window->pnlAlarm->Count();
    const QString LogPath = Window->AlarmLog()->PathOf(Alarmed);
    const QByteArray Before = ReadAll(LogPath);
    ASSERT_TRUE(Before.contains(Key.toUtf8()));
    const auto Entry = [&] {
        for (const TAlarmLogEntry &E : Window->AlarmLog()->Entries(Alarmed))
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
        QStringLiteral("The acknowledgement of the alarm of test %1 by admin was not saved: ").arg(Alarmed)))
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

namespace {

// Four tests running on the demo server, as a lab runs them.
class TFourTestsWindow : public TWatchWindow
{
protected:
    TDemoServer::TOptions ServerOptions() const override
    {
        TDemoServer::TOptions O;
        O.ExtraArgs = {"--running", "4", "--test-hooks"};
        return O;
    }
    void SetUp() override
    {
        TAppFixture::SetUp();
        ASSERT_TRUE(SignInAs("admin"));
        ASSERT_TRUE(ReadList());
        ASSERT_EQ(Running().size(), 4) << "the demo server runs four tests";
    }
    void TearDown() override
    {
        SetClock({});
        TAppFixture::TearDown();
    }
};

} // namespace

// Ten minutes of a lab's alarms, the clock driven by the test: every 30 s one of the four tests
// stores an alarm-worthy crack. The banner never moves to another alarm of the same or a lower level
// while it is read; each test and stretch has one notification at most, and past ten alarms in ten
// minutes one notification and one banner line stand for them all; the person acknowledges them
// all through the list. Prints the figures.
TEST_F(TFourTestsWindow, TenMinutesOfAlarmsStayStillAndAreAcknowledgedThroughTheList)
{
    QDateTime Now = QDateTime::currentDateTimeUtc();
    SetClock([&Now] { return Now; });
    Seam.Notices.clear();
    const QList<qint64> Tests = Running();
    int Moves = 0, Raises = 0, Rounds = 0;
    QList<qint64> ToRowMs;
    qint64 ShownTest = 0;
    QString ShownKey;
    int ShownLevel = -1;
    bool FloodSeen = false;
    for (int Round = 0; Round < 20; ++Round, ++Rounds) {
        const qint64 Test = Tests[Round % 4];
        const double Db = 90.0 + 0.5 * Round; // tells this round's hit apart in the list
        // The lab marks a step, and a crack comes in it: a new stretch, so a new alarm. Marks are
        // whole seconds: each in a second of its own, before the hit.
        const QString Second =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) !=
                       Second;
            },
            3000));
        const QString MarkTime =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        ASSERT_TRUE(Guarded(
            [&] {
                Window->Conn()->TestService().AddMark(Test, QStringLiteral("Step %1").arg(Round), MarkTime);
            },
            true));
        Server->AddBurst({Test, 1, "crack", 1 + Round % 4, Db});
        QElapsedTimer Clock;
        Clock.start();
        ASSERT_TRUE(ReadList());
        const auto InList = [&] {
            for (const TAlarmListRow &R : Window->tsAlarms->ShownRows())
                if (R.TestId == Test && std::abs(R.Entry.Latest.AmplitudeDb - Db) < 0.05)
                    return true;
            return false;
        };
        ASSERT_TRUE(WaitUntil(InList, 15000)) << "round " << Round;
        ToRowMs << Clock.elapsed();
        // What the banner shows now against what it showed: only a higher level may take the place.
        if (const TAlarmBanner::TItem *I = Window->pnlAlarm->Shown()) {
            if (!ShownKey.isEmpty() && (I->Alarm.TestId != ShownTest || I->Alarm.Key() != ShownKey)) {
                if (int(I->Alarm.Level) > ShownLevel)
                    ++Raises;
                else
                    ++Moves;
            }
            ShownTest = I->Alarm.TestId;
            ShownKey = I->Alarm.Key();
            ShownLevel = int(I->Alarm.Level);
        }
        FloodSeen = FloodSeen || Window->pnlAlarm->lblMore->text().contains("in 10 min");
        Now = Now.addSecs(30);
    }
    EXPECT_EQ(Moves, 0) << "banner changes not caused by the person";

    // One notification per test and stretch (later alarms of it replace it), or the flood's one.
    QMap<QString, int> PerKey;
    for (const auto &N : Seam.Notices)
        PerKey[N.Key]++;
    const QRegularExpression StretchKey(QStringLiteral("^[0-9]+/(start|mark:[0-9]+)$"));
    for (auto It = PerKey.cbegin(); It != PerKey.cend(); ++It)
        EXPECT_TRUE(It.key() == "flood" || StretchKey.match(It.key()).hasMatch()) << It.key().toStdString();
    const int NewAlarms = int(Window->tsAlarms->ShownRows().size());
    if (NewAlarms > 10) {
        EXPECT_TRUE(FloodSeen) << NewAlarms << " alarms in ten minutes make one banner line";
        EXPECT_TRUE(PerKey.contains("flood"));
    }

    // The person acknowledges everything shown, through the list.
    Window->pcMain->setCurrentWidget(Window->tsAlarms);
    Window->tsAlarms->btnAcknowledgeShown->click();
    Settle();
    EXPECT_FALSE(Window->pnlAlarm->isVisible());
    int Open = 0;
    for (const TAlarmListRow &R : Window->tsAlarms->ShownRows())
        Open += R.Entry.Acknowledged() ? 0 : 1;
    EXPECT_EQ(Open, 0);
    for (qint64 Test : Tests)
        for (const TAlarmLogEntry &E : Window->AlarmLog()->Entries(Test))
            EXPECT_EQ(E.AckBy, "admin") << Test << " " << E.Key.toStdString();

    std::sort(ToRowMs.begin(), ToRowMs.end());
    std::printf("[ figures ] %d rounds of 30 s simulated: %d alarms, %lld notifications under %d keys "
                "(flood: %s); banner: %d moves not caused by the person, %d higher-level takeovers; "
                "hit stored to its row in the list, the list read at once: p50 %lld ms, max %lld ms\n",
                Rounds, NewAlarms, qlonglong(Seam.Notices.size()), int(PerKey.size()),
                PerKey.contains("flood") ? "yes" : "no", Moves, Raises, ToRowMs[ToRowMs.size() / 2],
                ToRowMs.last());
    for (auto It = PerKey.cbegin(); It != PerKey.cend(); ++It)
        std::printf("[ figures ]   %s: %d notification call(s)\n", qPrintable(It.key()), It.value());
}
