// The test view can exist more than once: two views on two running tests of the demo server, each
// following its own test on its own cadence, and closing one leaves the other following.
#include "AppFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

class TTwoViews : public TAppFixture
{
};

} // namespace

TEST_F(TTwoViews, TwoViewsFollowTheirOwnTestsAndCadencesAndOneOutlivesTheOther)
{
    ASSERT_TRUE(SignInAs("admin"));
    Pump();
    // The demo runs one test at start; a second one is started on an idle Ekovar through the API.
    TLabConnection *C = Window->Conn();
    ASSERT_TRUE(C);
    QList<qint32> Busy;
    qint64 First = 0;
    for (const TTestRow &T : C->TestService().Tests())
        if (T.Running()) {
            Busy << T.AgentId;
            First = First ? First : T.Id;
        }
    ASSERT_NE(First, 0) << "the demo server runs a test at start";
    const QList<qint32> Agents = C->TestService().Agents();
    const auto Idle = std::find_if(Agents.begin(), Agents.end(), [&](qint32 A) { return !Busy.contains(A); });
    ASSERT_NE(Idle, Agents.end()) << "an idle Ekovar to start the second test on";
    const qint64 Second = C->TestService().Start(QString::number(*Idle), "Second view", "V-2", "ann");
    Window->tsTests->LoadTests();
    Pump();

    // The page's view follows the selected test on the window's poll; the other view follows the
    // second test every 300 ms in a window of its own.
    TTestView *Own = Window->tsTests->pnlLive;
    QList<qint64> OwnSeen, OtherSeen;
    const auto PageFresh = Own->OnFresh;
    Own->OnFresh = [&, PageFresh](const TTestRow &T) {
        OwnSeen << T.Id;
        PageFresh(T);
    };
    const qint64 Selected = Window->tsTests->SelectedId();
    ASSERT_NE(Selected, Second);
    TTestView *Other = Window->OpenTestView(Second, 300);
    QPointer<QWidget> OtherWindow = Other->window();
    Other->OnFresh = [&](const TTestRow &T) { OtherSeen << T.Id; };
    ASSERT_TRUE(Window->tmPoll->isActive());

    ASSERT_TRUE(WaitUntil([&] { return OwnSeen.size() >= 2; }, 20000)) << "the page's view reloads";
    EXPECT_TRUE(Own->isVisible() && Other->isVisible());
    EXPECT_GT(OtherSeen.size(), OwnSeen.size() + 2) << "the second view keeps its own, faster cadence";
    EXPECT_EQ(std::count(OwnSeen.begin(), OwnSeen.end(), Selected), OwnSeen.size());
    EXPECT_EQ(std::count(OtherSeen.begin(), OtherSeen.end(), Second), OtherSeen.size());
    EXPECT_EQ(Own->TestId(), Selected);
    EXPECT_EQ(Other->TestId(), Second);
    EXPECT_TRUE(Own->lblLive->text().startsWith(QStringLiteral("Test %1:").arg(Selected)));
    EXPECT_TRUE(Other->lblLive->text().startsWith(QStringLiteral("Test %1:").arg(Second)));

    // Closing the second view leaves the page's view following its test.
    OtherWindow->close();
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return OtherWindow.isNull();
        },
        5000))
        << "the view's window is gone";
    const qsizetype Before = OwnSeen.size();
    ASSERT_TRUE(WaitUntil([&] { return OwnSeen.size() >= Before + 2; }, 20000)) << "the page's view goes on";
    EXPECT_EQ(Own->TestId(), Selected);
    EXPECT_TRUE(Seam.Boxes.isEmpty()) << Seam.Texts().join(" | ").toStdString();
    C->TestService().Stop(Second);
}
