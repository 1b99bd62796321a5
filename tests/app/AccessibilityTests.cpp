// What a screen reader and the keyboard find in the window: names, mnemonics, the focus order, the
// chart by keys and in words, announcements, and a hits list that keeps its row across reloads.
#include "AccessWalk.h"
#include "Accessible.h"
#include "AppFixture.h"
#include "ApprovalHistory.h"
#include "ChartView.h"
#include "GermanTexts.h"
#include "EvaluationDialog.h"
#include "HitPlots.h"
#include "LiveChart.h"
#include "RecordedWindow.h"
#include "TestsModel.h"
#include "TestsPage.h"
#include "WatchPage.h"

#include <QAccessible>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QGraphicsEllipseItem>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace {

// The tests drive the whole window through fixtures. WindowAccess, on TAppFixture, is handed every
// field form that opens and records its title, object name and any naming or mnemonic faults
// before the fixture cancels it. WindowAccessIn repeats its tests once in English and once in
// German by making TGermanTexts before the window. ChartAccess, on TRecordedWindow, queues canned
// answers for test 42 and reloads the live view to check the chart's description, keys, current
// hit and focus drawing. Fault lists are joined with Lines and compared with "", so one failure
// prints every fault at once.
QString Lines(const QStringList &L)
{
    return L.join(QLatin1Char('\n'));
}

// The frame's captioned controls (the top bar, the alarm band, the status bar) and one page's.
QList<QWidget *> PageScope(TfrmCorvane &W, QWidget *Page)
{
    // Controls under pcMain are left out so that no other page's controls enter the scope; the
    // result is the frame's controls followed by the page's.
    QList<QWidget *> Scope;
    for (QWidget *C : a11y::CaptionedControls(&W))
        if (!W.pcMain->isAncestorOf(C))
            Scope.append(C);
    return Scope + a11y::CaptionedControls(Page);
}

// No letter twice among all the controls of a scope, and a letter on every one shown.
QString MnemonicFaults(const QList<QWidget *> &Scope)
{
    // Duplicate letters are checked among all controls of the scope, hidden ones included, but a
    // missing mnemonic only among those shown; both filters depend on the wording of accesswalk's
    // messages.
    QList<QWidget *> Shown;
    for (QWidget *C : Scope)
        if (C->isVisible())
            Shown.append(C);
    return Lines(accesswalk::MnemonicFaults(Scope).filter(QStringLiteral("letter ")) +
                 accesswalk::MnemonicFaults(Shown).filter(QStringLiteral("no mnemonic")));
}

// Every field form that opens is walked before the fixture cancels it.
class WindowAccess : public TAppFixture
{
protected:
    void FormOpened(TFieldsForm &Form) override
    {
        // A set, so forms opened more than once, such as frmSignIn and frmCertificate, count once
        // in Walked but each time in Opened.
        Walked.insert(Form.windowTitle());
        Opened << Form.objectName();
        for (const QString &F : accesswalk::NamingFaults(&Form))
            Faults << Form.windowTitle() + ": " + F;
        for (const QString &F : accesswalk::MnemonicFaults(a11y::CaptionedControls(&Form)))
            Faults << Form.windowTitle() + ": " + F;
    }

    void SelectFirst(QTreeWidget *List)
    {
        // An empty list leaves no current item; Pump runs either way.
        if (List->topLevelItemCount() > 0)
            List->setCurrentItem(List->topLevelItem(0));
        Pump();
    }

    std::set<QString> Walked;
    QStringList Opened; // the forms' names, in the order they opened
    QStringList Faults;
};

// The same walks in each language the window speaks: a translation must not give two controls of
// one window the same letter, nor leave a control without one.
class WindowAccessIn : public WindowAccess, public ::testing::WithParamInterface<const char *>
{
protected:
    WindowAccessIn()
    {
        // Only German needs texts loaded; English runs with none.
        if (QLatin1String(GetParam()) == QLatin1String(language::GermanKey))
            German.emplace();
    }

    std::optional<TGermanTexts> German; // made before the window, which then speaks German
};

// Each TEST_P below runs once per language key.
INSTANTIATE_TEST_SUITE_P(Languages, WindowAccessIn,
                         ::testing::Values(language::EnglishKey, language::GermanKey));

} // namespace

TEST_P(WindowAccessIn, EveryControlOnEveryPageIsNamedAndEveryPageHasItsOwnMnemonics)
{
    ASSERT_TRUE(SignInAs("admin"));
    Settle();
    // Makes a test current, so the pages are walked with a test selected.
    Window->tsTests->lvTests->setCurrentIndex(Window->tsTests->lvTests->model()->index(0, 0));
    Settle();
    int Pages = 0;
    // Hidden tabs are skipped and not counted, so the administrator's count of 6 covers only tabs
    // shown.
    for (int I = 0; I < Window->pcMain->count(); ++I) {
        if (!Window->pcMain->isTabVisible(I))
            continue;
        ++Pages;
        QWidget *Page = Window->pcMain->widget(I);
        Window->pcMain->setCurrentIndex(I);
        Settle();
        const QString Tab = Window->pcMain->tabText(I);
        // Naming is checked across the whole window, mnemonics only within the frame and this
        // page, since different pages may reuse a letter.
        EXPECT_EQ(Lines(accesswalk::NamingFaults(Window.get())).toStdString(), "") << Tab.toStdString();
        EXPECT_EQ(MnemonicFaults(PageScope(*Window, Page)).toStdString(), "") << Tab.toStdString();
    }
    EXPECT_EQ(Pages, 6) << "the administrator sees every tab";

    // A test followed in a window of its own.
    TTestView *View = Window->OpenTestView(Window->tsTests->Tests().first().Id, 0);
    Settle();
    EXPECT_EQ(Lines(accesswalk::NamingFaults(View->window())).toStdString(), "");
    EXPECT_EQ(MnemonicFaults(a11y::CaptionedControls(View->window())).toStdString(), "");
}

TEST_P(WindowAccessIn, EveryFormDialogIsNamedAndHasMnemonics)
{
    // Signed out, this opens the sign-in form, which the fixture walks and cancels.
    Window->btnSignIn->click(); // signed out: the sign-in form
    Settle();
    ASSERT_TRUE(SignInAs("admin"));
    Settle();
    // A disabled button is skipped; the Opened check below then fails, since its form never
    // appears.
    const auto Press = [this](QPushButton *B) {
        if (B->isEnabled()) {
            B->click();
            Settle();
        }
    };
    Press(Window->btnPassword);
    // Each test action is enabled only for a test in its own state: a running test, a stopped draft
    // and an approved test are selected in turn.
    const auto Select = [this](const std::function<bool(const TTestRow &)> &Is) {
        // Model rows need not follow the order of Tests(), so each matching test's row is found by
        // IdRole; false when no match is shown.
        QAbstractItemModel *Model = Window->tsTests->lvTests->model();
        for (const TTestRow &T : Window->tsTests->Tests())
            if (Is(T))
                for (int Row = 0; Row < Model->rowCount(); ++Row)
                    if (Model->index(Row, 0).data(TTestsModel::IdRole).toLongLong() == T.Id) {
                        Window->tsTests->lvTests->setCurrentIndex(Model->index(Row, 0));
                        Settle();
                        return true;
                    }
        return false;
    };
    // A running test enables the new-test and mark buttons pressed next.
    ASSERT_TRUE(Select([](const TTestRow &T) { return T.Running(); }));
    Press(Window->tsTests->btnNewTest);
    Press(Window->tsTests->btnMark);
    ASSERT_TRUE(Select([](const TTestRow &T) { return !T.Running() && T.ReportStatus == "Draft"; }));
    Press(Window->tsTests->btnApprove);
    ASSERT_TRUE(Select([](const TTestRow &T) { return T.ReportStatus == "Approved"; }));
    Press(Window->tsTests->btnRevise);
    Window->pcMain->setCurrentWidget(Window->tsQms);
    Settle();
    // Edit needs a selected certificate, so the first row is made current before Add and Edit are
    // pressed.
    SelectFirst(Window->tsQms->lvCerts);
    Press(Window->tsQms->btnCertAdd);
    Press(Window->tsQms->btnCertEdit);
    Window->pcMain->setCurrentWidget(Window->tsUsers);
    Settle();
    SelectFirst(Window->tsUsers->lvUsers);
    for (QPushButton *B :
         {Window->tsUsers->btnUserAdd, Window->tsUsers->btnUserEdit, Window->tsUsers->btnUserPassword})
        Press(B);

    EXPECT_EQ(Lines(Faults).toStdString(), "");
    // The first sign-in at start, then the one asked for and the one that signs in; then one form per
    // button pressed.
    EXPECT_EQ(Opened, QStringList({"frmSignIn", "frmSignIn", "frmSignIn", "frmChangePassword", "frmNewTest",
                                   "frmMark", "frmApprove", "frmRevise", "frmCertificate", "frmCertificate",
                                   "frmUser", "frmUser", "frmResetPassword"}));
    // At least 8 distinct titles must have been walked.
    EXPECT_GE(Walked.size(), 8u) << "too few forms opened to say much";

    // The two dialogs that are not field forms.
    TApproval A;
    A.TestId = 12;
    A.Rev = 1;
    A.ApprovedBy = QStringLiteral("approver");
    A.ApprovedUtc = QStringLiteral("2025-05-01T10:00:00Z");
    // Two copies of one approval give the history dialog more than a single row to show.
    TApprovalHistory History(12, {A, A}, {}, Window.get());
    History.show();
    EXPECT_EQ(Lines(accesswalk::NamingFaults(&History)).toStdString(), "");
    EXPECT_EQ(Lines(accesswalk::MnemonicFaults(a11y::CaptionedControls(&History))).toStdString(), "");
    // The evaluation dialog gets a path in a fresh, empty directory, which is removed when the
    // test ends.
    QTemporaryDir Dir;
    TEvaluationDialog Evaluation(Dir.filePath(QStringLiteral("procedure.json")), Window.get());
    Evaluation.show();
    EXPECT_EQ(Lines(accesswalk::NamingFaults(&Evaluation)).toStdString(), "");
    EXPECT_EQ(Lines(accesswalk::MnemonicFaults(a11y::CaptionedControls(&Evaluation))).toStdString(), "");
}

TEST_F(WindowAccess, AWrongPasswordIsAnnouncedAndTiedToTheUserAndPasswordFields)
{
    QList<std::pair<QWidget *, QString>> Said;
    // Records every announcement with the widget it came from.
    a11y::SetAnnounceHook([&Said](QWidget *Source, const QString &Text) { Said.append({Source, Text}); });
    QString User, Password, Address;
    bool Told = false;
    ScriptForm([&](TFieldsForm &Form) {
        // Inputs 0, 1 and 2 are the address, the user and the password.
        FillAndOk({{0, BaseUrl()}, {1, "lab"}, {2, "not-the-password"}})(Form);
        // Waits for the sign-in attempt to finish before the descriptions and announcements are
        // read.
        WaitForCommit(Form);
        const auto Description = [&Form](int I) {
            return QAccessible::queryAccessibleInterface(Form.Input(I))->text(QAccessible::Description);
        };
        User = Description(1);
        Password = Description(2);
        Address = Description(0);
        // Counts only an announcement whose source is the status label and whose text equals the
        // form's status text.
        for (const auto &[Source, Text] : Said)
            Told = Told || (Source == Form.findChild<QLabel *>(QStringLiteral("status")) &&
                            Text == Form.StatusText());
        Form.PressCancel();
    });
    Window->btnSignIn->click();
    Settle();
    // Cleared before Said goes out of scope, since the hook holds a reference to it.
    a11y::SetAnnounceHook({});
    EXPECT_EQ(User, "Wrong user name or password.");
    EXPECT_EQ(Password, "Wrong user name or password.");
    // The error belongs to the user and password fields only, not the address.
    EXPECT_NE(Address, "Wrong user name or password.");
    EXPECT_TRUE(Told) << "the error was not announced";
}

TEST_F(WindowAccess, TheTopBarComesFirstWhenTabbing)
{
    QList<QWidget *> Order;
    // Walks the focus chain from the window, keeping only Tab-focusable widgets, and stops after
    // three or on returning to the window.
    for (QWidget *W = Window->nextInFocusChain(); W && W != Window.get() && Order.size() < 3;
         W = W->nextInFocusChain())
        if (W->focusPolicy() & Qt::TabFocus)
            Order.append(W);
    ASSERT_GE(Order.size(), 2);
    EXPECT_EQ(Order[0], Window->btnPassword);
    EXPECT_EQ(Order[1], Window->btnSignIn);
}

namespace {

using wire::SecondHits;

class ChartAccess : public TRecordedWindow
{
protected:
    void OpenWith(int Count)
    {
        const QJsonObject T = wire::Test(42, "running", Count, 90);
        // The list and live answers are queued before Open, which reads them.
        PushList({T}, T, SecondHits(Count));
        Open();
        Window->resize(1180, 720);
        Pump();
    }
    void Reload(int Count)
    {
        // Queues a live answer with Count hits, then reloads only the live view.
        PushLive(wire::Test(42, "running", Count, 90), SecondHits(Count));
        Window->tsTests->LoadLive();
        Settle();
    }
    TTestView *View() const { return Window->tsTests->pnlLive; }
    TLiveChart *Live() const { return View()->LiveChart(); }
    QString ChartSays() const
    {
        return QAccessible::queryAccessibleInterface(View()->FChartView)->text(QAccessible::Description);
    }
    void Key(int K, Qt::KeyboardModifiers Mods = Qt::NoModifier)
    {
        QTest::keyClick(View()->FChartView, Qt::Key(K), Mods);
    }
};

} // namespace

TEST_F(ChartAccess, TheChartIsNamedAndSaysWhatItShowsAfterEveryReload)
{
    OpenWith(30);
    QAccessibleInterface *Chart = QAccessible::queryAccessibleInterface(View()->FChartView);
    EXPECT_EQ(Chart->text(QAccessible::Name), "Chart");
    bool Reached = false;
    for (const accesswalk::TControl &C : accesswalk::FocusableControls(Window.get()))
        Reached = Reached || C.Widget == View()->FChartView;
    EXPECT_TRUE(Reached) << "Tab does not reach the chart";
    // 30 hits one second apart span 10:00:00 to 10:00:29; after Reload(62) they span 10:00:00 to
    // 10:01:01.
    EXPECT_EQ(ChartSays(), "Amplitude over time: 30 hits from 10:00:00 to 10:00:29 UTC, highest 69.0 dB");
    Reload(62);
    EXPECT_EQ(ChartSays(), "Amplitude over time: 62 hits from 10:00:00 to 10:01:01 UTC, highest 89.0 dB");
    // Changing the plot kind alone, with no reload, must change the description's caption.
    View()->cbPlot->setCurrentIndex(View()->cbPlot->findData(PlotKey(TPlotKind::Cumulative)));
    EXPECT_TRUE(ChartSays().startsWith(PlotCaption(TPlotKind::Cumulative) + ": 62 hits"))
        << ChartSays().toStdString();
}

TEST_F(ChartAccess, TheArrowsPanPlusAndMinusZoomAndHomeFits)
{
    OpenWith(60);
    View()->FChartView->setFocus();
    const QRectF Fitted = Live()->ViewRange();
    struct TCase
    {
        int Key;
        Qt::KeyboardModifiers Mods;
        const char
            *Moves; // what changes: "later", "earlier", "higher", "lower", "narrower", "wider", "flatter"
    };
    const std::vector<TCase> Cases = {
        {Qt::Key_Right, Qt::NoModifier, "later"},       {Qt::Key_Left, Qt::NoModifier, "earlier"},
        {Qt::Key_Up, Qt::NoModifier, "higher"},         {Qt::Key_Down, Qt::NoModifier, "lower"},
        {Qt::Key_Plus, Qt::NoModifier, "narrower"},     {Qt::Key_Minus, Qt::NoModifier, "wider"},
        {Qt::Key_Plus, Qt::ControlModifier, "flatter"},
    };
    for (const TCase &C : Cases) {
        // Home before each key, so every case is measured from the fitted range; ASSERT stops the
        // loop if Home does not restore it.
        Key(Qt::Key_Home);
        ASSERT_EQ(Live()->ViewRange(), Fitted);
        Key(C.Key, C.Mods);
        const QRectF R = Live()->ViewRange();
        const std::string Moves = C.Moves;
        EXPECT_TRUE(Live()->Zoomed()) << Moves;
        if (Moves == "later" || Moves == "earlier") {
            EXPECT_EQ(R.left() > Fitted.left(), Moves == "later") << Moves;
            EXPECT_NEAR(R.width(), Fitted.width(), 1e-6) << Moves;
            EXPECT_EQ(R.top(), Fitted.top()) << Moves;
        } else if (Moves == "higher" || Moves == "lower") {
            EXPECT_EQ(R.top() > Fitted.top(), Moves == "higher") << Moves;
            EXPECT_EQ(R.left(), Fitted.left()) << Moves;
        } else if (Moves == "narrower" || Moves == "wider") {
            EXPECT_EQ(R.width() < Fitted.width(), Moves == "narrower") << Moves;
            // Zoom keeps the center within a hundredth of the fitted width and leaves the height
            // alone.
            EXPECT_NEAR(R.center().x(), Fitted.center().x(), Fitted.width() / 100) << Moves;
            EXPECT_EQ(R.height(), Fitted.height()) << Moves;
        } else {
            // Ctrl+Plus zooms the height only.
            EXPECT_LT(R.height(), Fitted.height()) << Moves;
            EXPECT_EQ(R.width(), Fitted.width()) << Moves;
        }
    }
    Key(Qt::Key_Home);
    EXPECT_FALSE(Live()->Zoomed());
    EXPECT_EQ(Live()->ViewRange(), Fitted);
}

TEST_F(ChartAccess, CtrlArrowsStepThroughTheHitsInTimeAndShowTheirValues)
{
    OpenWith(20);
    QTreeWidget *List = View()->lvEvents;
    View()->FChartView->setFocus();
    // From none selected, Ctrl+Right takes the oldest hit: the list's last row (newest first).
    Key(Qt::Key_Right, Qt::ControlModifier);
    // 20 hits fill rows 0 to 19, and the oldest sits in row 19.
    EXPECT_EQ(SelectedRow(List), 19);
    EXPECT_EQ(Live()->Highlighted(), 19);
    const hitplots::THitTable &H = Live()->Hits();
    EXPECT_EQ(View()->PlotView()->HoverText(), hitplots::HitText(H.Rows[19], H.Ms[19]));
    EXPECT_TRUE(ChartSays().startsWith("Selected hit: 2025-05-01 10:00:00.250 UTC, Channel 1"))
        << ChartSays().toStdString();
    Key(Qt::Key_Right, Qt::ControlModifier);
    Key(Qt::Key_Right, Qt::ControlModifier);
    // Ctrl+Right moves toward newer hits, up the list: from row 19, two presses reach row 17;
    // Ctrl+Left then returns to row 18.
    EXPECT_EQ(SelectedRow(List), 17);
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(SelectedRow(List), 18);
    EXPECT_EQ(View()->PlotView()->HoverText(), hitplots::HitText(H.Rows[18], H.Ms[18]));
    // A hit out of view is brought into it, at the zoom chosen.
    for (int I = 0; I < 4; ++I)
        Key(Qt::Key_Plus);
    const double Width = Live()->ViewRange().width();
    Key(Qt::Key_Left, Qt::ControlModifier);
    // From row 18, the first press reaches 19 and the second stays there, since 19 is the oldest.
    Key(Qt::Key_Left, Qt::ControlModifier); // the oldest again
    EXPECT_EQ(SelectedRow(List), 19);
    // The chart's x axis holds the hit's milliseconds and y its amplitude; the width set by the
    // four zooms is kept.
    EXPECT_TRUE(Live()->ViewRange().contains(QPointF(double(H.Ms[19]), H.Rows[19].AmplitudeDb)));
    EXPECT_NEAR(Live()->ViewRange().width(), Width, 1e-6);
    EXPECT_TRUE(Live()->HighlightRing()->isVisible());
}

TEST_F(ChartAccess, AReloadKeepsTheCurrentHitWithoutMovingTheListsFocus)
{
    OpenWith(30);
    QTreeWidget *List = View()->lvEvents;
    List->setCurrentItem(List->topLevelItem(4));
    QTreeWidgetItem *Current = List->currentItem();
    const QString Time = Current->text(0);
    // A screen reader speaks the focused row on every change of the current index.
    QSignalSpy Moved(List->selectionModel(), &QItemSelectionModel::currentChanged);
    // The two new hits go on top, so row 4 becomes row 6 and the list grows to 32.
    Reload(32); // two newer hits on top
    Reload(32); // and nothing new
    // The same item object stays current, so no currentChanged fires and a screen reader does not
    // speak it again.
    EXPECT_EQ(Moved.count(), 0);
    EXPECT_EQ(List->currentItem(), Current);
    EXPECT_EQ(Current->text(0), Time);
    EXPECT_EQ(SelectedRow(List), 6);
    EXPECT_EQ(List->topLevelItemCount(), 32);
}

TEST_F(ChartAccess, TheRoutineCountIsNotAnnouncedAFailureIsAndOnlyOnce)
{
    QStringList Said;
    a11y::SetAnnounceHook([&Said](QWidget *, const QString &Text) { Said.append(Text); });
    OpenWith(3);
    const QJsonObject T = wire::Test(42, "running", 3, 90);
    // The same answer again, so this load succeeds and sets the routine status text.
    PushList({T}, T, SecondHits(3));
    Window->tsTests->LoadTests();
    Settle();
    EXPECT_TRUE(StatusBar().startsWith("1 test, read ")) << StatusBar().toStdString();
    EXPECT_EQ(Lines(Said.filter(", read ")).toStdString(), "");
    // Two failures with the same message must be announced once, not twice.
    for (int I = 0; I < 2; ++I) {
        Push(wire::Error(500, "The database is busy."));
        Window->tsTests->LoadTests();
        Settle();
    }
    a11y::SetAnnounceHook({});
    EXPECT_EQ(Said.filter("The database is busy.").size(), 1) << Lines(Said).toStdString();
}

TEST_F(ChartAccess, TheChartAndAListWithNoCurrentRowShowTheirFocus)
{
    OpenWith(5);
    // The window must be active for setFocus to give real focus, which the ASSERTs check.
    QApplication::setActiveWindow(Window.get());
    struct TCase
    {
        const char *Name;
        QWidget *Widget;
    };
    // With no current row, the list's focus cannot rely on a current-item frame.
    View()->lvEvents->setCurrentItem(nullptr);
    for (const TCase &C : {TCase{"chart", View()->FChartView}, TCase{"hits list", View()->lvEvents}}) {
        C.Widget->setFocus();
        ASSERT_TRUE(C.Widget->hasFocus()) << C.Name;
        const QImage Focused = C.Widget->grab().toImage();
        Window->tsTests->edTestsFilter->setFocus();
        ASSERT_FALSE(C.Widget->hasFocus()) << C.Name;
        const QImage Unfocused = C.Widget->grab().toImage();
        // A pixel grab with focus must differ from one without it.
        EXPECT_NE(Focused, Unfocused) << C.Name << " looks the same with and without the focus";
    }
}
