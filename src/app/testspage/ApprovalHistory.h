#pragma once

#include "AELabContract.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// Every revision of a test's report: who approved it and when, under which certificate, with which
// conclusion and note, and, when it was taken back, who did so, when and why. A revision is opened
// (double-click, Enter or "Open") through the window's callback, which fetches that revision's report.
//
// The dialog never runs a loop of its own: the window shows it with open() (modal to the window,
// but returning at once). Tests either drive an instance they made, or set the opened hook to reach
// the one the window makes.
class TApprovalHistory : public QDialog
{
    Q_DECLARE_TR_FUNCTIONS(TApprovalHistory)

public:
    using TOpenRev = std::function<void(qint32 Rev)>;
    TApprovalHistory(qint64 TestId, const QList<TApproval> &Approvals, TOpenRev OpenRev,
                     QWidget *Parent = nullptr);

    // Makes a dialog that deletes itself when closed and opens it; the caller does not wait.
    static TApprovalHistory *Show(qint64 TestId, const QList<TApproval> &Approvals, TOpenRev OpenRev,
                                  QWidget *Parent);

    // Runs once on every history dialog shown from now on, after it is on screen. Empty: no hook.
    using TOpenedHook = std::function<void(TApprovalHistory &)>;
    static void SetOpenedHook(TOpenedHook Hook);

    static QString ReportNo(qint64 TestId);
    // The stored report of a revision as it reads today: one taken back says so at its top, with
    // when, by whom and why, where it said "APPROVED" (the stored page is kept as approved).
    static QString AsItStands(const QString &Html, const TApproval &A);

    // Access for tests and hooks.
    QTreeWidget *List() const { return FList; }
    QLabel *Details() const { return FDetails; }
    QLabel *Empty() const { return FEmpty; }
    QPushButton *OpenButton() const { return FOpen; }
    // Opens the selected revision, as "Open" does.
    void OpenSelected();
    // The revision selected, or 0 when none is.
    qint32 SelectedRev() const;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void ShowDetails();

    QList<TApproval> FApprovals;
    TOpenRev FOpenRev;
    QTreeWidget *FList = nullptr;
    QLabel *FDetails = nullptr;
    QLabel *FEmpty = nullptr;
    QPushButton *FOpen = nullptr;
    bool FHookRun = false;
};
