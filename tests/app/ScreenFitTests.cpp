// Any screen: the window opens inside the free area of the screen it is opened on, fits a 1024x768
// screen on every tab, keeps its status bar on a 1280x720 one, and lists' captions are not cut.
#include "Accessible.h"
#include "AppFixture.h"
#include "ApprovalHistory.h"
#include "GermanTexts.h"
#include "ListViews.h"
#include "TestsModel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>

#include <optional>

namespace {

// The offscreen screens of screens.json, by name.
QScreen *ScreenNamed(const QString &Name)
{
    for (QScreen *S : QGuiApplication::screens())
        if (S->name() == Name)
            return S;
    return nullptr;
}

class TScreenFit : public TAppFixture
{
protected:
    bool OpenWindowInSetUp() const override { return false; }
    void TearDown() override
    {
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        TAppFixture::TearDown();
    }
    // Opens the window with the pointer on the screen, as a person starting it there would.
    QScreen *OpenOn(const QString &Name)
    {
        QScreen *S = ScreenNamed(Name);
        if (!S)
            return nullptr;
        QCursor::setPos(S->geometry().center());
        OpenWindow();
        return S;
    }
    static std::string Rect(const QRect &R)
    {
        return QStringLiteral("%1,%2 %3x%4")
            .arg(R.x())
            .arg(R.y())
            .arg(R.width())
            .arg(R.height())
            .toStdString();
    }
    void CheckEveryTabFitsA1024x768Screen();
    // Every tab the administrator sees, one after the other, with its lists filled.
    template <class F> void OnEveryTab(F Check)
    {
        for (int I = 0; I < Window->pcMain->count(); ++I) {
            if (!Window->pcMain->isTabVisible(I))
                continue;
            Window->pcMain->setCurrentIndex(I);
            Pump();
            SCOPED_TRACE(Window->pcMain->tabText(I).toStdString());
            Check();
        }
    }
};

} // namespace

TEST_F(TScreenFit, TheWindowOpensInsideTheFreeAreaOfItsScreen)
{
    for (const QString Name : {"Desk", "Xga", "Hd"}) {
        SCOPED_TRACE(Name.toStdString());
        QScreen *S = OpenOn(Name);
        ASSERT_NE(S, nullptr) << "the offscreen screens of screens.json";
        EXPECT_EQ(Window->screen(), S);
        const QRect Area = S->availableGeometry();
        EXPECT_TRUE(Area.contains(Window->frameGeometry()))
            << Rect(Window->frameGeometry()) << " on " << Rect(Area);
        // Centred in the free area, give or take the frame.
        EXPECT_LE(std::abs(Window->frameGeometry().center().x() - Area.center().x()), 8);
        Window.reset();
    }
}

TEST_F(TScreenFit, OnA1024x768ScreenEveryTabFitsWithoutSqueezing)
{
    for (const bool German : {false, true}) {
        SCOPED_TRACE(German ? "German" : "English");
        std::optional<TGermanTexts> Texts; // German captions and buttons run longer
        if (German)
            Texts.emplace();
        CheckEveryTabFitsA1024x768Screen();
        Window.reset();
    }
}

void TScreenFit::CheckEveryTabFitsA1024x768Screen()
{
    QScreen *S = OpenOn("Xga");
    ASSERT_NE(S, nullptr);
    ASSERT_TRUE(SignInAs("admin"));
    const QRect Area = S->availableGeometry();
    const QSize Border = Window->frameGeometry().size() - Window->size();
    OnEveryTab([&] {
        EXPECT_LE(Window->minimumSizeHint().width() + Border.width(), Area.width());
        EXPECT_LE(Window->minimumSizeHint().height() + Border.height(), Area.height());
        EXPECT_GE(Window->width(), Window->minimumSizeHint().width()) << "the window is not squeezed";
        EXPECT_TRUE(Area.contains(Window->frameGeometry())) << Rect(Window->frameGeometry());
        // The top bar's buttons stay whole on its right, beside the session line.
        const QRect SignIn(Window->btnSignIn->mapTo(Window.get(), QPoint(0, 0)), Window->btnSignIn->size());
        EXPECT_LE(SignIn.right(), Window->width() - 1);
        EXPECT_GE(Window->btnSignIn->width(), Window->btnSignIn->sizeHint().width());
        EXPECT_GE(Window->btnPassword->width(), Window->btnPassword->sizeHint().width());
        EXPECT_LE(Window->lblSession->geometry().right(), Window->btnPassword->geometry().left());
        // A one-line caption or figure shown whole: a bar wraps it rather than cutting it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // texts the last answer set
        for (const QLabel *L : Window->findChildren<QLabel *>()) {
            if (!L->isVisible() || L->wordWrap() || L->text().isEmpty() || L->textFormat() == Qt::RichText)
                continue;
            const QString Shown = a11y::PlainCaption(L->text());
            EXPECT_GE(L->contentsRect().width(), L->fontMetrics().horizontalAdvance(Shown))
                << L->objectName().toStdString() << ": " << Shown.toStdString();
        }
    });
}

// The tests list on a small screen: its numbers, ids and times stay in sight and whole; the texts
// that read well cut short (title and object first) give up their width, whole in their tooltips.
TEST_F(TScreenFit, TheTestsListKeepsItsNumbersInSightAndWholeOnSmallScreens)
{
    struct TCase
    {
        const char *Screen;
        bool German;
    };
    for (const TCase &C : {TCase{"Xga", false}, TCase{"Xga", true}, TCase{"Hd", false}, TCase{"Hd", true},
                           TCase{"Double", true}}) {
        SCOPED_TRACE(std::string(C.Screen) + (C.German ? " German" : " English"));
        std::optional<TGermanTexts> Texts;
        if (C.German)
            Texts.emplace();
        ASSERT_NE(OpenOn(C.Screen), nullptr);
        ASSERT_TRUE(SignInAs("lab"));
        Window->pcMain->setCurrentWidget(Window->tsTests);
        Pump(3);
        QTreeView *List = Window->tsTests->lvTests;
        QHeaderView *H = List->header();
        const QList<TListColumn> &Columns = TTestsModel::Columns();
        const QList<int> Yielding = {TTestsModel::colTitle, TTestsModel::colObject, TTestsModel::colOperator,
                                     TTestsModel::colStatus};
        for (int Col = 0; Col < H->count(); ++Col) {
            const std::string Name = ColumnCaption(Columns[Col]).toStdString();
            EXPECT_LE(H->sectionViewportPosition(Col) + H->sectionSize(Col), List->viewport()->width())
                << Name << " is out of sight";
            if (Yielding.contains(Col))
                EXPECT_GE(H->sectionSize(Col),
                          std::min(YieldingMinWidth(List), ColumnWidthFor(H, Columns[Col])))
                    << Name;
            else
                EXPECT_GE(H->sectionSize(Col), ColumnWidthFor(H, Columns[Col])) << Name << " is cut";
        }
        // A five-digit id keeps its room beside the alarm's mark.
        const int Mark = List->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, List);
        EXPECT_GE(H->sectionSize(TTestsModel::colTest),
                  Mark + List->fontMetrics().horizontalAdvance(QStringLiteral("99999")) + 8);
        const QModelIndex Title = List->model()->index(0, TTestsModel::colTitle);
        EXPECT_EQ(Title.data(Qt::ToolTipRole).toString(), Title.data(Qt::DisplayRole).toString());
        EXPECT_FALSE(Title.data(Qt::ToolTipRole).toString().isEmpty());
        Window.reset();
    }
}

TEST_F(TScreenFit, OnA1280x720ScreenTheStatusBarAndItsCancelStayOnTheScreen)
{
    QScreen *S = OpenOn("Hd");
    ASSERT_NE(S, nullptr);
    ASSERT_TRUE(SignInAs("admin"));
    const QRect Area = S->availableGeometry();
    Window->btnCancelCall->setVisible(true); // as while a long read runs
    Pump();
    const QRect Bar(Window->sbMain->mapToGlobal(QPoint(0, 0)), Window->sbMain->size());
    const QRect Cancel(Window->btnCancelCall->mapToGlobal(QPoint(0, 0)), Window->btnCancelCall->size());
    EXPECT_TRUE(Area.contains(Bar)) << Rect(Bar) << " on " << Rect(Area);
    EXPECT_TRUE(Area.contains(Cancel)) << Rect(Cancel) << " on " << Rect(Area);
    EXPECT_TRUE(Area.contains(Window->frameGeometry())) << Rect(Window->frameGeometry());
}

// A place saved on a larger screen, or a window that a desktop frames more thickly than expected,
// is brought back inside the free area once the window shows.
TEST_F(TScreenFit, APlaceSavedForALargerScreenIsBroughtInside)
{
    QScreen *S = ScreenNamed("Hd");
    ASSERT_NE(S, nullptr);
    const QRect Area = S->availableGeometry();
    WriteSettings(BaseUrl(), QString());
    {
        QSettings Ini(SettingsFile(), QSettings::IniFormat);
        Ini.setValue("Window/Main/Geometry", QRect(Area.x() + 200, Area.y() + 40, 1180, 720));
    }
    QCursor::setPos(Area.center());
    Window = std::make_unique<TfrmCorvane>();
    Window->show();
    Pump(3);
    EXPECT_TRUE(Area.contains(Window->frameGeometry()))
        << Rect(Window->frameGeometry()) << " on " << Rect(Area);
    Window->close();
}

// Columns that hold names, times and states are as wide as their caption and their texts, also on a
// screen of twice the pixels.
TEST_F(TScreenFit, ShortColumnsOfTheApprovalHistoryAreNotCut)
{
    TApproval A;
    A.Rev = 12;
    A.ApprovedBy = QStringLiteral("Alex Approver");
    A.ApprovedRole = QStringLiteral("Approver");
    A.ApprovedUtc = QStringLiteral("2026-12-13 12:40:48");
    A.RevisedBy = QStringLiteral("Wolfgang Überprüfer");
    A.RevisedUtc = QStringLiteral("2026-12-14 08:01:02");
    for (const QString Name : {"Desk", "Double"}) {
        SCOPED_TRACE(Name.toStdString());
        QScreen *S = ScreenNamed(Name);
        ASSERT_NE(S, nullptr);
        TApprovalHistory Dialog(7, {A}, {});
        Dialog.setScreen(S);
        Dialog.move(S->geometry().topLeft() + QPoint(40, 40));
        Dialog.show();
        Pump(2);
        auto *List = Dialog.findChild<QTreeWidget *>(QStringLiteral("lvApprovals"));
        ASSERT_NE(List, nullptr);
        QHeaderView *H = List->header();
        for (int C = 0; C < H->count(); ++C) {
            const QString Caption = List->headerItem()->text(C);
            if (Caption == "Certificate" || Caption == "Conclusion" || Caption == "Note" || Caption == "Why")
                continue; // long texts: cut in the cell, whole in the tooltip and below
            EXPECT_GE(H->sectionSize(C), H->sectionSizeHint(C)) << Caption.toStdString();
            const QString Text = List->topLevelItem(0)->text(C);
            EXPECT_GE(H->sectionSize(C), List->fontMetrics().horizontalAdvance(Text) + 8)
                << Caption.toStdString() << ": " << Text.toStdString();
        }
        Dialog.close();
    }
}
