/*
 * Tests the approval-history dialog of a report through its accessors: the revision tree, the
 * empty-state label, the plain-text details label and the open button. A helper builds a
 * three-revision history in which the first two revisions are taken back. Cell finds a column by
 * its header caption, so the tests do not depend on column order. The tests cover the rows and
 * details, German certificate wording, the empty case, and three ways of opening a revision
 * through the callback. They also cover the non-modal Show path and its static hook, which is
 * cleared after use so later dialogs do not run it.
 */
#include "ApprovalHistory.h"

#include "GermanTexts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Builds one approval of test 42. Its approval time comes from Rev: the day of the month is Rev,
// so Rev 3 reads as the third at 10:00:00. This gives a valid two-digit day only for Rev 1 to 9.
// Empty revised time, reviser and reason describe a revision still in force, as in the third entry
// of History.
TApproval Approval(qint32 Rev, qint64 CertId, const QString &CertText, const QString &Note,
                   const QString &RevisedUtc, const QString &RevisedBy, const QString &Reason)
{
    TApproval A;
    A.TestId = 42;
    A.Rev = Rev;
    A.ApprovedBy = u"Ann Approver"_qs;
    A.ApprovedRole = u"Approver"_qs;
    A.ApprovedUtc = QStringLiteral("2024-03-0%1 10:00:00").arg(Rev);
    A.LabCertId = CertId;
    A.CertText = CertText;
    A.Note = Note;
    A.RevisedUtc = RevisedUtc;
    A.RevisedBy = RevisedBy;
    A.RevisedReason = Reason;
    return A;
}

// Approved, taken back, approved again, taken back, approved a third time outside every certificate.
// The second revision came from a server that sends no conclusion.
QList<TApproval> History()
{
    // Certificate id 0 with no text is shown as outside the laboratory's certificates. Id 9 with
    // no text is shown as "certificate 9". The markup and newlines in notes, reasons and
    // conclusions check that text is shown literally, with newlines flattened in the list.
    QList<TApproval> H = {
        Approval(1, 7, u"LC-7 AE testing of pressure vessels"_qs, u"first <b>look</b>"_qs,
                 u"2024-03-02 09:00:00"_qs, u"Bo Reviser"_qs, u"wrong sensor\nchannel 3"_qs),
        Approval(2, 9, {}, {}, u"2024-03-03 08:00:00"_qs, u"Bo Reviser"_qs, u"<i>typo</i> in title"_qs),
        Approval(3, 0, {}, u"final"_qs, {}, {}, {})};
    // Conclusions are set after construction because Approval takes none. The second entry keeps
    // an empty one, like the server that sends no conclusion.
    H[0].Conclusion = u"No leaks.\nAccepted <b>as is</b>."_qs;
    H[2].Conclusion = u"Accepted."_qs;
    return H;
}

// Returns the data of the given role, as a string, from the column whose header text equals
// Caption. An unknown caption records a non-fatal failure and yields an empty string, so the
// calling loop goes on. Row must be an existing top-level row, because the item is dereferenced
// without a check.
QString Cell(const TApprovalHistory &D, int Row, const char *Caption, int Role = Qt::DisplayRole)
{
    const QTreeWidget *L = D.List();
    for (int C = 0; C < L->columnCount(); ++C)
        if (L->headerItem()->text(C) == QLatin1String(Caption))
            return L->topLevelItem(Row)->data(C, Role).toString();
    ADD_FAILURE() << "no column " << Caption;
    return {};
}

} // namespace

TEST(ApprovalHistory, ListsEveryRevisionWithWhoWhenUnderWhatAndWhyTakenBack)
{
    // The empty callback means no revision is opened here. The report number pads the test id to
    // four digits: 42 gives TR-0042, while the last check of the empty-history test shows that
    // 12345 is kept whole.
    TApprovalHistory D(42, History(), {});
    EXPECT_EQ(D.windowTitle(), u"Approval history of report TR-0042"_qs);
    ASSERT_EQ(D.List()->topLevelItemCount(), 3);
    EXPECT_TRUE(D.Empty()->isHidden());

    struct TCase
    {
        int Row;
        const char *Column;
        QString Text;
        int Role = Qt::DisplayRole;
    };
    // In the display role, a conclusion or a reason has its newline replaced by a space, while the
    // tooltip role keeps the stored text. A revision in force leaves both taken-back columns
    // empty.
    const std::vector<TCase> Cases = {
        {0, "Rev", u"1"_qs},
        {0, "State", u"taken back"_qs},
        {0, "Approved by", u"Ann Approver"_qs},
        {0, "Role", u"Approver"_qs},
        {0, "Approved (UTC)", u"2024-03-01 10:00:00"_qs},
        {0, "Certificate", u"LC-7 AE testing of pressure vessels"_qs},
        {0, "Conclusion", u"No leaks. Accepted <b>as is</b>."_qs},
        {0, "Conclusion", u"No leaks.\nAccepted <b>as is</b>."_qs, Qt::ToolTipRole},
        {1, "Conclusion", u""_qs},
        {1, "Conclusion", u""_qs, Qt::ToolTipRole},
        {2, "Conclusion", u"Accepted."_qs},
        {0, "Note", u"first <b>look</b>"_qs},
        {0, "Taken back by", u"Bo Reviser"_qs},
        {0, "Taken back (UTC)", u"2024-03-02 09:00:00"_qs},
        {0, "Why", u"wrong sensor channel 3"_qs},
        {1, "Certificate", u"certificate 9"_qs},
        {1, "Why", u"<i>typo</i> in title"_qs},
        {2, "Rev", u"3"_qs},
        {2, "State", u"in force"_qs},
        {2, "Certificate", u"Outside the scope of the laboratory's certificates"_qs},
        {2, "Taken back by", u""_qs},
        {2, "Why", u""_qs},
    };
    // Row, column and role are streamed so that a failing case can be identified.
    for (const TCase &C : Cases)
        EXPECT_EQ(Cell(D, C.Row, C.Column, C.Role), C.Text) << C.Row << " " << C.Column << " role " << C.Role;

    // The revision in force is chosen at the start; the details read as plain text, markup and all.
    EXPECT_EQ(D.SelectedRev(), 3);
    // Plain-text format is what keeps the b and i tags visible as characters instead of rendered.
    EXPECT_EQ(D.Details()->textFormat(), Qt::PlainText);
    EXPECT_EQ(D.Details()->text(), u"Rev 3 approved by Ann Approver (Approver) on 2024-03-03 10:00:00 UTC.\n"
                                   u"Performed under: Outside the scope of the laboratory's certificates\n"
                                   u"Conclusion: Accepted.\n"
                                   u"Note: final\n"
                                   u"In force."_qs);
    // Making row 0 current re-renders the details at once. For a taken-back revision, the reviser
    // line replaces "In force." and keeps the reason's newline.
    D.List()->setCurrentItem(D.List()->topLevelItem(0));
    EXPECT_EQ(D.Details()->text(), u"Rev 1 approved by Ann Approver (Approver) on 2024-03-01 10:00:00 UTC.\n"
                                   u"Performed under: LC-7 AE testing of pressure vessels\n"
                                   u"Conclusion: No leaks.\nAccepted <b>as is</b>.\n"
                                   u"Note: first <b>look</b>\n"
                                   u"Taken back by Bo Reviser on 2024-03-02 09:00:00 UTC: wrong sensor\n"
                                   u"channel 3"_qs);
    // Open is enabled because a row is current.
    EXPECT_TRUE(D.OpenButton()->isEnabled());
}

TEST(ApprovalHistory, UnderGermanTheCertificatesDaysReadInGermanWordsAndTheRestAsStored)
{
    // Kept alive for the whole test so the dialog is built under the German texts. That is why the
    // column is looked up by its German caption.
    const TGermanTexts German;
    // Only the exact trailing "(valid X to Y)" with two days is reworded. An open end, or text
    // after the parenthesis, is left exactly as stored.
    const std::vector<std::pair<QString, QString>> Cases = {
        {u"A2LA 1234.01 - ISO/IEC 17025 (valid 2025-01-01 to 2027-12-31)"_qs,
         u"A2LA 1234.01 - ISO/IEC 17025 (gültig 2025-01-01 bis 2027-12-31)"_qs},
        // Not Tavrin's words about the days: left as they came.
        {u"LC-7 (valid 2025-01-01 to later)"_qs, u"LC-7 (valid 2025-01-01 to later)"_qs},
        {u"LC-7 (valid 2025-01-01 to 2027-12-31) scheme B"_qs,
         u"LC-7 (valid 2025-01-01 to 2027-12-31) scheme B"_qs},
    };
    QList<TApproval> H;
    for (const auto &C : Cases)
        H << Approval(qint32(H.size() + 1), 7, C.first, {}, {}, {}, {});
    TApprovalHistory D(42, H, {});
    for (int Row = 0; Row < int(Cases.size()); ++Row)
        EXPECT_EQ(Cell(D, Row, "Zertifikat"), Cases[Row].second) << Row;
}

TEST(ApprovalHistory, SaysSoWhenTheTestHasNoApprovals)
{
    // With no approvals, the list is hidden, the explanation shows, Open is disabled and the
    // selected revision is 0.
    TApprovalHistory D(42, {}, {});
    EXPECT_EQ(D.windowTitle(), u"Approval history of report TR-0042"_qs);
    EXPECT_FALSE(D.Empty()->isHidden());
    EXPECT_EQ(
        D.Empty()->text(),
        u"Test 42 has no approvals yet: its report is approved with \"Approve...\" once the test has stopped."_qs);
    EXPECT_TRUE(D.List()->isHidden());
    EXPECT_FALSE(D.OpenButton()->isEnabled());
    EXPECT_EQ(D.SelectedRev(), 0);
    // Called with no revision selected; the test only requires that it returns without failing.
    D.OpenSelected();

    EXPECT_EQ(TApprovalHistory(12345, {}, {}).windowTitle(), u"Approval history of report TR-12345"_qs);
}

TEST(ApprovalHistory, OpensTheRevisionChosenByDoubleClickEnterOrOpen)
{
    struct TWay
    {
        const char *Name;
        std::function<void(TApprovalHistory &, QTreeWidgetItem *)> Open;
    };
    // Each way must deliver the chosen row's Rev to the callback exactly once.
    const std::vector<TWay> Ways = {
        {"double-click",
         [](TApprovalHistory &D, QTreeWidgetItem *Item) {
             // A widget's double-click event alone, without the press before it, opens nothing.
             QWidget *Port = D.List()->viewport();
             const QPoint At = D.List()->visualItemRect(Item).center();
             // A full press and release comes before the double-click event so the view sees a
             // real click first, as the comment above requires.
             QTest::mousePress(Port, Qt::LeftButton, {}, At);
             QTest::mouseRelease(Port, Qt::LeftButton, {}, At);
             QTest::mouseDClick(Port, Qt::LeftButton, {}, At);
             QTest::mouseRelease(Port, Qt::LeftButton, {}, At);
         }},
        {"Enter in the list",
         [](TApprovalHistory &D, QTreeWidgetItem *Item) {
             D.List()->setCurrentItem(Item);
             // Return reaches the list only when it has keyboard focus.
             D.List()->setFocus();
             QTest::keyClick(D.List(), Qt::Key_Return);
         }},
        {"Open",
         [](TApprovalHistory &D, QTreeWidgetItem *Item) {
             D.List()->setCurrentItem(Item);
             D.OpenButton()->click();
         }},
    };
    for (const TWay &W : Ways)
        for (int Row : {0, 1, 2}) {
            QList<qint32> Opened;
            // A fresh dialog for each way and row keeps an earlier open from adding to Opened.
            // Opened is declared before D, so it outlives the dialog that captures it.
            TApprovalHistory D(42, History(), [&Opened](qint32 Rev) { Opened << Rev; });
            D.show();
            // Waiting for exposure gives the items real geometry, so visualItemRect and the mouse
            // events hit the intended row.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&D));
            W.Open(D, D.List()->topLevelItem(Row));
            // History is in Rev order, so row r holds Rev r + 1.
            EXPECT_EQ(Opened, QList<qint32>{Row + 1}) << W.Name << " row " << Row;
        }
}

TEST(ApprovalHistory, ShownByTheWindowWithoutWaitingAndReachableThroughTheHook)
{
    QWidget Window;
    Window.show();
    QList<qint32> Opened;
    bool Hooked = false;
    // The static hook receives the dialog once it has opened. Here it makes the second row
    // current, presses Open and closes the dialog, all from within the event loop.
    TApprovalHistory::SetOpenedHook([&](TApprovalHistory &D) {
        Hooked = true;
        D.List()->setCurrentItem(D.List()->topLevelItem(1));
        D.OpenButton()->click();
        D.close();
    });
    // The QPointer turns null when the dialog deletes itself, which lets the wait loop below
    // notice the close.
    QPointer<TApprovalHistory> D = TApprovalHistory::Show(
        42, History(), [&Opened](qint32 Rev) { Opened << Rev; }, &Window);
    // Show returned before anything was pressed: the hook runs from the event loop.
    EXPECT_FALSE(Hooked);
    ASSERT_FALSE(D.isNull());
    EXPECT_TRUE(D->isVisible());
    QElapsedTimer Spent;
    Spent.start();
    // Spins the event loop in 10 ms steps for at most 5 s, until the dialog is gone.
    while (!D.isNull() && Spent.elapsed() < 5000)
        QTest::qWait(10);
    // The hook is cleared before the checks, so any dialog shown by a later test does not run it.
    TApprovalHistory::SetOpenedHook({});
    EXPECT_TRUE(Hooked);
    // The second row is Rev 2, so only 2 may have been opened.
    EXPECT_EQ(Opened, QList<qint32>{2});
    EXPECT_TRUE(D.isNull()) << "the dialog deletes itself once closed";
}
