/*
 * Checks SaveWindowState, RestoreWindowState, SaveWindowValue, RestoreWindowValue and AddShortcut.
 * Most tests save a small main window, holding a splitter and a sortable four-column tree, to an
 * INI file in a temporary folder and restore it into a fresh window. The tests cover a full round
 * trip, column widths saved under another locale, a maximised window, and damaged or foreign
 * values that must leave the defaults in place or be moved onto the screen. They also cover
 * falling back when a value is not allowed, keeping keys the code does not know, and shortcut
 * tooltips and keys. Table-driven cases that write the INI file remove it first, so no case sees
 * another's keys.
 */
#include "WindowState.h"

#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A window shaped like the real one: a splitter with two panes, a sortable list of four columns.
struct TWindow
{
    QMainWindow Window;
    QSplitter *Split = nullptr;
    QTreeView *List = nullptr;
    // Three rows by four columns; the constructor fills every cell.
    QStandardItemModel Model{3, 4};

    TWindow()
    {
        Window.setObjectName(QStringLiteral("frmTest"));
        Split = new QSplitter(&Window);
        Split->setObjectName(QStringLiteral("splMain"));
        Split->addWidget(new QWidget);
        List = new QTreeView;
        List->setObjectName(QStringLiteral("lvList"));
        Split->addWidget(List);
        Window.setCentralWidget(Split);
        // Each cell is a letter chosen by (R*7+C)%3, followed by the row number. In column 2 this
        // gives c0, a1 and b2, so sorting that column in descending order puts c0 on top.
        for (int R = 0; R < 3; ++R)
            for (int C = 0; C < 4; ++C)
                Model.setItem(
                    R, C,
                    new QStandardItem(QStringLiteral("%1%2").arg(QChar(u'a' + (R * 7 + C) % 3)).arg(R)));
        List->setModel(&Model);
        List->setSortingEnabled(true);
        // Column -1 leaves the list unsorted, so only a restored sort indicator can reorder its
        // rows.
        List->sortByColumn(-1, Qt::AscendingOrder);
        Window.setGeometry(40, 50, 500, 300);
    }
    // Save and Restore pass the same window, splitter and header, so both use the object names
    // frmTest, splMain and lvList in the keys.
    void Save(QSettings &S) { SaveWindowState(S, Window, {Split}, {List->header()}); }
    void Restore(QSettings &S) { RestoreWindowState(S, Window, {Split}, {List->header()}); }
};

class TWindowStateTest : public ::testing::Test
{
protected:
    QString Path() const { return Dir.filePath(QStringLiteral("Corvane.ini")); }
    QTemporaryDir Dir;
};

// The available area of the primary screen, which windows restored off screen are expected to fit
// inside.
QRect Screen()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Section sizes in logical column order, regardless of how the columns were moved.
QList<int> SectionSizes(const QHeaderView *H)
{
    QList<int> Sizes;
    for (int C = 0; C < H->count(); ++C)
        Sizes << H->sectionSize(C);
    return Sizes;
}

} // namespace

TEST_F(TWindowStateTest, RestoresWhatWasSavedIntoAFreshWindow)
{
    TWindow First;
    // This geometry differs from the constructor's, so a match after Restore proves the value came
    // from the file.
    First.Window.setGeometry(60, 70, 520, 330);
    First.Window.show();
    // The window must be exposed before the splitter and header are changed, so their sizes are
    // laid out against a real width.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&First.Window));
    First.Split->setSizes({150, 350});
    First.List->header()->resizeSection(1, 123);
    First.List->header()->moveSection(3, 0);
    First.List->sortByColumn(2, Qt::DescendingOrder);
    // The sizes are read back because the splitter may adjust the requested 150 and 350 to its
    // width.
    const QList<int> Sizes = First.Split->sizes();
    const QString TopAfterSort = First.List->model()->index(0, 2).data().toString();
    {
        QSettings S(Path(), QSettings::IniFormat);
        First.Save(S);
        SaveWindowValue(S, QStringLiteral("TestsStatus"), QStringLiteral("Drafts"));
    }

    // Second is restored before it is shown, as a newly started window would be.
    TWindow Second;
    QSettings S(Path(), QSettings::IniFormat);
    Second.Restore(S);
    Second.Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Second.Window));
    EXPECT_EQ(Second.Window.geometry(), QRect(60, 70, 520, 330));
    EXPECT_FALSE(Second.Window.isMaximized());
    EXPECT_EQ(Second.Split->sizes(), Sizes);
    const QHeaderView *H = Second.List->header();
    EXPECT_EQ(H->sectionSize(1), 123);
    EXPECT_EQ(H->visualIndex(3), 0);
    EXPECT_EQ(H->sortIndicatorSection(), 2);
    EXPECT_EQ(H->sortIndicatorOrder(), Qt::DescendingOrder);
    // The data has to be re-sorted, not just the indicator, so the top cell in column 2 must again
    // be c0.
    EXPECT_EQ(Second.List->model()->index(0, 2).data().toString(), TopAfterSort) << "the list is sorted too";
    const QStringList Choices{u"All"_qs, u"Running"_qs, u"Drafts"_qs, u"Approved"_qs};
    // A value stored with SaveWindowValue comes back through RestoreWindowValue when it is one of
    // the allowed choices.
    EXPECT_EQ(RestoreWindowValue(S, QStringLiteral("TestsStatus"), Choices, u"All"_qs), u"Drafts"_qs);
}

TEST_F(TWindowStateTest, WidthsChosenInAnotherLanguageGrowToTheLanguageShown)
{
    // A fresh window's widths stand for those made for the captions of the language shown.
    const struct
    {
        QLocale SavedIn;
        bool Grows;
    } Cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), false}, // the person's narrow choice stands
        {QLocale(QLocale::English, QLocale::UnitedStates), true},
    };
    // The default locale is kept so it can be put back after each case.
    const QLocale Before;
    for (const auto &C : Cases) {
        QFile::remove(Path());
        QLocale::setDefault(C.SavedIn);
        {
            TWindow First;
            // Column 1 is made narrower than its default and column 2 wider, so each direction of
            // the rule is tested.
            First.List->header()->resizeSection(1, 40);
            First.List->header()->resizeSection(2, 250);
            QSettings S(Path(), QSettings::IniFormat);
            First.Save(S);
        }
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TWindow Second;
        // Made is the default width of column 1 under the shown locale, read before Restore
        // changes it.
        const int Made = Second.List->header()->sectionSize(1);
        QSettings S(Path(), QSettings::IniFormat);
        Second.Restore(S);
        // The locale is restored before any assertion, so a failing ASSERT cannot leave German as
        // the default for later tests.
        QLocale::setDefault(Before);
        // The default must exceed 40, or the narrow width saved under English could not be seen to
        // grow.
        ASSERT_GT(Made, 40);
        const QHeaderView *H = Second.List->header();
        // Saved under German, the same locale as shown, 40 is kept; saved under English, column 1
        // grows back to Made.
        EXPECT_EQ(H->sectionSize(1), C.Grows ? Made : 40) << C.SavedIn.name().toStdString();
        EXPECT_EQ(H->sectionSize(2), 250) << "a wider choice always stands";
    }
}

TEST_F(TWindowStateTest, AMaximisedWindowComesBackMaximisedOverItsNormalSize)
{
    TWindow First;
    First.Window.setGeometry(60, 70, 420, 260);
    First.Window.show();
    First.Window.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(First.Window.isMaximized());
    {
        QSettings S(Path(), QSettings::IniFormat);
        First.Save(S);
    }
    TWindow Second;
    QSettings S(Path(), QSettings::IniFormat);
    // The stored rectangle is the normal geometry from before maximising, not the size of the
    // maximised window.
    EXPECT_EQ(S.value(u"Window/frmTest/Geometry"_qs).toRect(), QRect(60, 70, 420, 260));
    Second.Restore(S);
    EXPECT_TRUE(Second.Window.windowState().testFlag(Qt::WindowMaximized));
    // Leaving the maximised state shows the normal geometry that was restored underneath it.
    Second.Window.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(Second.Window.geometry(), QRect(60, 70, 420, 260));
}

TEST_F(TWindowStateTest, DamagedOrForeignValuesLeaveTheDefaultsOrAreMovedOnScreen)
{
    // A real header state of a list with two columns, to be offered to one with four.
    QByteArray TwoColumns;
    {
        // A header state from a real two-column view with column 0 set to 17, so it parses as a
        // valid state.
        QStandardItemModel M(1, 2);
        QTreeView V;
        V.setModel(&M);
        V.header()->resizeSection(0, 17);
        TwoColumns = V.header()->saveState();
    }
    const QRect Scr = Screen();
    struct TCase
    {
        const char *Why;
        std::function<void(QSettings &)> Write;
        std::function<void(TWindow &, const QRect &Before, const QList<int> &Split,
                           const QList<int> &Columns)>
            Check;
    };
    // Each check compares against the geometry, splitter sizes and column sizes captured just
    // before Restore.
    const auto SameGeometry = [](TWindow &W, const QRect &Before, const QList<int> &, const QList<int> &) {
        EXPECT_EQ(W.Window.geometry(), Before);
        EXPECT_FALSE(W.Window.isMaximized());
    };
    const auto SameSplit = [](TWindow &W, const QRect &, const QList<int> &Split, const QList<int> &) {
        EXPECT_EQ(W.Split->sizes(), Split);
    };
    const auto SameHeader = [](TWindow &W, const QRect &, const QList<int> &, const QList<int> &Columns) {
        EXPECT_EQ(W.List->header()->count(), 4);
        EXPECT_EQ(SectionSizes(W.List->header()), Columns);
        EXPECT_EQ(W.List->header()->hiddenSectionCount(), 0);
    };
    const auto UsableHeader = [](TWindow &W, const QRect &, const QList<int> &, const QList<int> &) {
        const QHeaderView *H = W.List->header();
        EXPECT_EQ(H->count(), 4);
        EXPECT_EQ(H->hiddenSectionCount(), 0);
        for (int C = 0; C < H->count(); ++C)
            EXPECT_GE(H->sectionSize(C), H->minimumSectionSize()) << C;
    };
    // Builds a check that requires the window to lie wholly inside the screen at the given size.
    const auto OnScreen = [Scr](QSize Size) {
        return [Scr, Size](TWindow &W, const QRect &, const QList<int> &, const QList<int> &) {
            EXPECT_TRUE(Scr.contains(W.Window.geometry()))
                << W.Window.geometry().x() << "," << W.Window.geometry().y();
            EXPECT_EQ(W.Window.geometry().size(), Size);
        };
    };
    const std::vector<TCase> Cases = {
        {"garbage bytes as geometry",
         [](QSettings &S) { S.setValue(u"Window/frmTest/Geometry"_qs, QByteArray("\x00\xff\x13junk", 8)); },
         SameGeometry},
        {"text as geometry", [](QSettings &S) { S.setValue(u"Window/frmTest/Geometry"_qs, u"800x600"_qs); },
         SameGeometry},
        {"negative size",
         [](QSettings &S) { S.setValue(u"Window/frmTest/Geometry"_qs, QRect(10, 10, -500, -300)); },
         SameGeometry},
        {"zero size", [](QSettings &S) { S.setValue(u"Window/frmTest/Geometry"_qs, QRect(10, 10, 0, 0)); },
         SameGeometry},
        {"maximised flag damaged",
         [](QSettings &S) { S.setValue(u"Window/frmTest/Maximized"_qs, u"yes please"_qs); }, SameGeometry},
        {"far off every screen",
         [](QSettings &S) { S.setValue(u"Window/frmTest/Geometry"_qs, QRect(50000, -40000, 300, 200)); },
         OnScreen({300, 200})},
        {"half over the right edge",
         [Scr](QSettings &S) {
             // The window starts 100 pixels left of the right edge but is 300 wide, so about two
             // thirds of it lie off screen; it must be moved fully on screen at 300 by 200.
             S.setValue(u"Window/frmTest/Geometry"_qs, QRect(Scr.right() - 100, Scr.top() + 10, 300, 200));
         },
         OnScreen({300, 200})},
        {"larger than any screen",
         [](QSettings &S) { S.setValue(u"Window/frmTest/Geometry"_qs, QRect(-20, -20, 50000, 40000)); },
         OnScreen(Scr.size())},
        {"splitter: sizes for three panes",
         [](QSettings &S) { S.setValue(u"Splitters/splMain/Sizes"_qs, u"1,2,3"_qs); }, SameSplit},
        {"splitter: a negative size",
         [](QSettings &S) {
             S.setValue(u"Splitters/splMain/Sizes"_qs, QStringList{u"-5"_qs, u"300"_qs});
         },
         SameSplit},
        {"splitter: not numbers",
         [](QSettings &S) {
             S.setValue(u"Splitters/splMain/Sizes"_qs, QStringList{u"wide"_qs, u"300"_qs});
         },
         SameSplit},
        {"splitter: every pane closed",
         [](QSettings &S) {
             // Sizes that would close every pane are refused, as are negative or non-numeric ones.
             S.setValue(u"Splitters/splMain/Sizes"_qs, QStringList{u"0"_qs, u"0"_qs});
         },
         SameSplit},
        {"header: saved with two columns",
         [TwoColumns](QSettings &S) {
             // The count stored next to the state differs from the list's four columns, so the
             // state is not applied.
             S.setValue(u"Headers/lvList/State"_qs, TwoColumns);
             S.setValue(u"Headers/lvList/Count"_qs, 2);
         },
         SameHeader},
        // Damage that still reads as a state cannot be told from a real one: the list stays usable.
        {"header: two columns claiming four",
         [TwoColumns](QSettings &S) {
             // The count matches, so the state is applied; the check only requires four visible
             // columns, each at least the minimum width.
             S.setValue(u"Headers/lvList/State"_qs, TwoColumns);
             S.setValue(u"Headers/lvList/Count"_qs, 4);
         },
         UsableHeader},
        {"header: garbage bytes",
         [](QSettings &S) {
             // Bytes that do not form a header state leave the columns as they were.
             S.setValue(u"Headers/lvList/State"_qs, QByteArray("\x00\x00\x00\xff garbage", 13));
             S.setValue(u"Headers/lvList/Count"_qs, 4);
         },
         SameHeader},
        {"header: text instead of bytes",
         [](QSettings &S) {
             S.setValue(u"Headers/lvList/State"_qs, u"wide columns"_qs);
             S.setValue(u"Headers/lvList/Count"_qs, 4);
         },
         SameHeader},
    };
    for (const TCase &C : Cases) {
        QFile::remove(Path());
        {
            QSettings S(Path(), QSettings::IniFormat);
            C.Write(S);
        }
        // The window is shown and exposed before the defaults are captured, so Before holds a
        // laid-out geometry.
        TWindow W;
        W.Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&W.Window));
        const QRect Before = W.Window.geometry();
        const QList<int> Split = W.Split->sizes();
        const QList<int> Columns = SectionSizes(W.List->header());
        QSettings S(Path(), QSettings::IniFormat);
        W.Restore(S);
        // Names the case in every failure reported by its check.
        SCOPED_TRACE(C.Why);
        C.Check(W, Before, Split, Columns);
    }
}

TEST(WindowValues, FallBackToTheDefaultUnlessOneOfTheAllowed)
{
    QTemporaryDir Dir;
    // One settings file is shared by all cases; each case overwrites or removes Values/Plot.
    QSettings S(Dir.filePath(u"v.ini"_qs), QSettings::IniFormat);
    const QStringList Plots{u"Amplitude"_qs, u"Rate"_qs};
    struct TCase
    {
        const char *Why;
        QVariant Stored;
        QString Expected;
    };
    const std::vector<TCase> Cases = {
        {"allowed", u"Rate"_qs, u"Rate"_qs},
        {"missing", QVariant(), u"Amplitude"_qs},
        {"another letter case", u"rate"_qs, u"Amplitude"_qs},
        {"not a text", QRect(1, 2, 3, 4), u"Amplitude"_qs},
        {"bytes", QByteArray("Rate"), u"Amplitude"_qs},
    };
    for (const TCase &C : Cases) {
        // An invalid QVariant means a missing key, so the key is removed rather than written.
        if (C.Stored.isValid())
            S.setValue(u"Values/Plot"_qs, C.Stored);
        else
            S.remove(u"Values/Plot"_qs);
        EXPECT_EQ(RestoreWindowValue(S, u"Plot"_qs, Plots, u"Amplitude"_qs), C.Expected) << C.Why;
    }
}

TEST_F(TWindowStateTest, KeepsKeysItDoesNotKnow)
{
    {
        QFile F(Path());
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        // Holds a section the window state never touches, an unknown key under Window, and the
        // header of a list the window no longer has.
        F.write("[Server]\nUrl=http://127.0.0.1:8080\nUser=ann\n\n"
                "[Window]\nfrmTest\\Future=kept\n\n[Headers]\nlvGone\\State=@ByteArray(old)\n");
    }
    TWindow W;
    {
        QSettings S(Path(), QSettings::IniFormat);
        W.Save(S);
        SaveWindowValue(S, u"Plot"_qs, u"Rate"_qs);
        // Syncing and checking the status makes a write failure fail the test before the file is
        // read again.
        S.sync();
        ASSERT_EQ(S.status(), QSettings::NoError);
    }
    QSettings S(Path(), QSettings::IniFormat);
    EXPECT_EQ(S.value(u"Server/Url"_qs).toString(), u"http://127.0.0.1:8080"_qs);
    EXPECT_EQ(S.value(u"Server/User"_qs).toString(), u"ann"_qs);
    EXPECT_EQ(S.value(u"Window/frmTest/Future"_qs).toString(), u"kept"_qs);
    // A header state for a list that is not passed to SaveWindowState is left as it was, not
    // removed.
    EXPECT_EQ(S.value(u"Headers/lvGone/State"_qs).toByteArray(), QByteArray("old"));
    EXPECT_TRUE(S.contains(u"Headers/lvList/State"_qs));
    EXPECT_TRUE(S.contains(u"Splitters/splMain/Sizes"_qs));
}

TEST(Shortcuts, NameTheKeysInTheTooltipOnce)
{
    struct TCase
    {
        const char *Why;
        QString Text, ToolTip;
        QList<QKeySequence> Keys; // given one after the other
        QString Expected;
    };
    const std::vector<TCase> Cases = {
        {"caption as the tooltip", u"&Refresh"_qs, {}, {QKeySequence(u"Ctrl+R"_qs)}, u"Refresh (Ctrl+R)"_qs},
        {"own tooltip kept",
         u"Refresh"_qs,
         u"Reads the list again"_qs,
         {QKeySequence(Qt::Key_F5)},
         u"Reads the list again (F5)"_qs},
        {"given again: replaced, not added",
         u"Refresh"_qs,
         u"Reads the list again"_qs,
         {QKeySequence(u"Ctrl+R"_qs), QKeySequence(Qt::Key_F5)},
         u"Reads the list again (F5)"_qs},
        {"an ampersand of the caption",
         u"Save && close"_qs,
         {},
         {QKeySequence(u"Ctrl+S"_qs)},
         u"Save & close (Ctrl+S)"_qs},
        {"shortcut taken away",
         u"Mark..."_qs,
         {},
         {QKeySequence(u"Ctrl+M"_qs), QKeySequence()},
         u"Mark..."_qs},
    };
    for (const TCase &C : Cases) {
        QPushButton B(C.Text);
        B.setToolTip(C.ToolTip);
        for (const QKeySequence &K : C.Keys)
            AddShortcut(&B, K);
        EXPECT_EQ(B.toolTip(), C.Expected) << C.Why;
        // The button's own shortcut is the last key given, including an empty one.
        EXPECT_EQ(B.shortcut(), C.Keys.last()) << C.Why;
    }
}

TEST(Shortcuts, PressTheButtonAndFocusTheSearchBox)
{
    QWidget Window;
    auto *Layout = new QVBoxLayout(&Window);
    auto *Refresh = new QPushButton(u"Refresh"_qs);
    auto *Search = new QLineEdit;
    auto *Other = new QLineEdit;
    Search->setPlaceholderText(u"Search"_qs);
    Search->setText(u"vessel"_qs);
    Layout->addWidget(Refresh);
    Layout->addWidget(Search);
    Layout->addWidget(Other);
    AddShortcut(Refresh, QKeySequence(u"Ctrl+R"_qs));
    AddShortcut(Search, QKeySequence(u"Ctrl+K"_qs));
    QShortcut *Again = AddShortcut(Search, QKeySequence(u"Ctrl+F"_qs));
    // A second AddShortcut on the same line edit still leaves only one QShortcut child, which now
    // holds Ctrl+F.
    EXPECT_EQ(Search->findChildren<QShortcut *>().size(), 1);
    EXPECT_EQ(Again->key(), QKeySequence(u"Ctrl+F"_qs));
    // The line edit has no caption, so its placeholder text serves as the tooltip.
    EXPECT_EQ(Search->toolTip(), u"Search (Ctrl+F)"_qs);

    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    // Focus is on another widget, so the shortcuts are shown to work from anywhere in the window.
    Other->setFocus();
    QSignalSpy Clicked(Refresh, &QPushButton::clicked);
    QTest::keyClick(Other, Qt::Key_R, Qt::ControlModifier);
    // A button's shortcut clicks it animated, a moment later.
    EXPECT_TRUE(Clicked.count() == 1 || Clicked.wait(2000));
    EXPECT_EQ(Clicked.count(), 1);
    // Ctrl+F moves focus to the search box and selects its text, so typing replaces the old
    // search.
    QTest::keyClick(Other, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Search->hasFocus());
    EXPECT_EQ(Search->selectedText(), u"vessel"_qs);
}
