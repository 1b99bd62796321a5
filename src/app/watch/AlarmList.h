#pragma once

#include "AlarmLog.h"
#include "ListViews.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// One alarm as the list shows it: the log's entry and what the window knows of its test now.
struct TAlarmListRow
{
    qint64 TestId = 0;
    QString TestTitle;
    TAlarmLogEntry Entry;
    QString Stretch;    // the text of the mark that opened its stretch; empty before the first mark
    bool Active = true; // false once its stretch ended or its test stopped

    QString Id() const { return QString::number(TestId) + QLatin1Char('/') + Entry.Key; }
};

// Every alarm of the server signed in to, from the alarm log: sorted and filtered by test, level
// and state, with Show, Acknowledge (the selected ones, all of a test, all shown) and CSV. Rows
// are updated in place, so that the selection and the scroll position stay while alarms come in.
class TAlarmList : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(TAlarmList)

public:
    enum class TSort
    {
        Oldest,
        Newest,
        Test,
        Level
    };
    enum class TStateFilter
    {
        All,
        Unacknowledged,
        Acknowledged,
        Shelved,
        Active,
        Over
    };

    explicit TAlarmList(QWidget *Parent = nullptr);

    void SetRows(QList<TAlarmListRow> Rows);
    void SetMayAcknowledge(bool May, const QString &Reason);
    // The rows the filters let through, in the order shown.
    QList<TAlarmListRow> ShownRows() const { return FShown; }
    QList<TAlarmListRow> SelectedRows() const;
    // The rows shown as CSV: one row per alarm, UTC times.
    QByteArray Csv() const;

    static const QList<TListColumn> &Columns();
    static QString StateText(const TAlarmLogEntry &E);
    static bool Passes(const TAlarmListRow &Row, qint64 Test, int Level, TStateFilter State);
    static void Sort(QList<TAlarmListRow> &Rows, TSort By);

    std::function<void(const TAlarmListRow &)> OnShow;
    std::function<void(const QList<TAlarmListRow> &)> OnAcknowledge;
    // Shelve the selected alarms until UntilMs, or until their test's next stretch (NoTimeMs).
    std::function<void(const QList<TAlarmListRow> &, qint64 UntilMs, const QString &Reason)> OnShelve;
    static constexpr qint64 ShelfMs = 30 * 60 * 1000;

    // controls, public so that tests can reach them as a user would
    QComboBox *cbTest = nullptr;
    QComboBox *cbLevel = nullptr;
    QComboBox *cbState = nullptr;
    QComboBox *cbSort = nullptr;
    QLabel *lblAlarms = nullptr;
    QTreeWidget *lvAlarms = nullptr;
    QPushButton *btnShow = nullptr;
    QPushButton *btnAcknowledge = nullptr;
    QPushButton *btnAcknowledgeTest = nullptr;
    QPushButton *btnAcknowledgeShown = nullptr;
    QPushButton *btnCsv = nullptr;
    QLineEdit *edShelveReason = nullptr;
    QPushButton *btnShelve = nullptr;        // for 30 minutes
    QPushButton *btnShelveStretch = nullptr; // until the test's next stretch

private:
    void Apply();
    void FillTests();
    void UpdateButtons();
    void SaveCsv();
    void Shelve(qint64 UntilMs);

    QList<TAlarmListRow> FRows;
    QList<TAlarmListRow> FShown;
    bool FMayAcknowledge = true;
    QString FNoAckReason;
};
