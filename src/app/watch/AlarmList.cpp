/*
 * Shows the alarm log as a table the person filters by test, level and state and orders four ways,
 * and turns button clicks into calls of OnShow, OnAcknowledge and OnShelve. SetRows stores every
 * row in FRows; FillTests rebuilds the test choice from them. Apply then filters FRows through
 * Passes and orders the result with Sort into FShown, from which it syncs the tree. Tree row N
 * stands for FShown[N], so SelectedRows, the buttons and the CSV export read FShown, and FShown
 * and the tree must change together in Apply. Acknowledging and shelving only call back; FRows
 * changes only through SetRows.
 */
#include "AlarmList.h"

#include "AlarmLevels.h"
#include "CsvExport.h"
#include "ExportFile.h"
#include "UserSeam.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// Captions are marked for translation under the Columns context; their order is the order of the
// texts Apply passes to SetRowTexts for each row.
const QList<TListColumn> ListColumns = {
    {QT_TRANSLATE_NOOP("Columns", "Test"), 50, true, "99999"},
    {QT_TRANSLATE_NOOP("Columns", "Title"), 140, false, "Vessel V-201"},
    {QT_TRANSLATE_NOOP("Columns", "Rule"), 120, false, "crack-high-amplitude"},
    {QT_TRANSLATE_NOOP("Columns", "Level"), 70, false, "Warning"},
    {QT_TRANSLATE_NOOP("Columns", "Stretch"), 110, false, "Hold 100 bar"},
    {QT_TRANSLATE_NOOP("Columns", "First hit (UTC)"), 140, false, "2026-12-14 18:00:00"},
    {QT_TRANSLATE_NOOP("Columns", "Latest hit (UTC)"), 140, false, "2026-12-14 18:00:00"},
    {QT_TRANSLATE_NOOP("Columns", "Hits"), 50, true, "99999"},
    {QT_TRANSLATE_NOOP("Columns", "State"), 200, false, "acknowledged here by admin 18:00"},
    {QT_TRANSLATE_NOOP("Columns", "Active"), 60, false, "active"},
};

QString TimeText(qint64 Ms)
{
    // A missing time gives an empty cell.
    return Ms == NoTimeMs ? QString() : MsToUtcText(Ms);
}

// What a person did is told to the second.
QString SecondsText(qint64 Ms)
{
    return Ms == NoTimeMs ? QString() : MsToUtcText(Ms).left(19);
}

// The hit's own time when it has one, else the entry's time; sorting, the First hit column and the
// CSV all use it.
qint64 FirstMs(const TAlarmLogEntry &E)
{
    return E.Hit.TimeMs != NoTimeMs ? E.Hit.TimeMs : E.TimeMs;
}

} // namespace

TAlarmList::TAlarmList(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("tsAlarms"));
    QVBoxLayout *Layout = NewPageLayout(this);
    cbTest = new QComboBox(this);
    cbTest->setAccessibleName(tr("Test"));
    cbLevel = new QComboBox(this);
    cbLevel->setAccessibleName(tr("Level"));
    // The data -1 stands for any level, which Passes does not filter on; the others carry the
    // level's int value, listed from Alarm down to Notice.
    cbLevel->addItem(tr("All levels"), -1);
    for (const TAlarmLevel L : {TAlarmLevel::Alarm, TAlarmLevel::Warning, TAlarmLevel::Notice})
        cbLevel->addItem(alarmlevels::LevelCaption(int(L)), int(L));
    cbState = new QComboBox(this);
    cbState->setAccessibleName(tr("State"));
    const std::pair<TStateFilter, QString> States[] = {
        {TStateFilter::All, tr("All states")},
        {TStateFilter::Unacknowledged, tr("Not acknowledged")},
        {TStateFilter::Acknowledged, tr("Acknowledged")},
        {TStateFilter::Shelved, tr("Shelved")},
        {TStateFilter::Active, tr("Active")},
        {TStateFilter::Over, tr("Over")},
    };
    for (const auto &[State, Caption] : States)
        cbState->addItem(Caption, int(State));
    cbSort = new QComboBox(this);
    cbSort->setAccessibleName(tr("Order"));
    const std::pair<TSort, QString> Sorts[] = {
        {TSort::Oldest, tr("Oldest first")},
        {TSort::Newest, tr("Newest first")},
        {TSort::Test, tr("By test")},
        {TSort::Level, tr("By level")},
    };
    for (const auto &[By, Caption] : Sorts)
        cbSort->addItem(Caption, int(By));
    lblAlarms = new QLabel(this);
    lblAlarms->setTextFormat(Qt::PlainText);
    Layout->addWidget(NewButtonBar(this, {cbTest, cbLevel, cbState, cbSort, lblAlarms}));

    lvAlarms = NewListView(this, ListColumns);
    lvAlarms->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvAlarms->setAccessibleName(tr("Alarms"));
    Layout->addWidget(lvAlarms, 1);

    btnShow = new QPushButton(tr("Show"), this);
    btnShow->setToolTip(tr("Show the test and the hit that raised the selected alarm"));
    btnAcknowledge = new QPushButton(tr("Acknowledge"), this);
    btnAcknowledgeTest = new QPushButton(tr("Acknowledge all of the test"), this);
    btnAcknowledgeShown = new QPushButton(tr("Acknowledge all shown"), this);
    btnCsv = new QPushButton(tr("Save as CSV..."), this);
    Layout->addWidget(
        NewButtonBar(this, {btnShow, btnAcknowledge, btnAcknowledgeTest, btnAcknowledgeShown, btnCsv}));
    auto *lblReason = new QLabel(tr("Reason to shelve:"), this);
    edShelveReason = new QLineEdit(this);
    edShelveReason->setPlaceholderText(tr("why the alarm may wait"));
    lblReason->setBuddy(edShelveReason);
    btnShelve = new QPushButton(tr("Shelve for 30 min"), this);
    btnShelveStretch = new QPushButton(tr("Shelve until the next stretch"), this);
    Layout->addWidget(NewButtonBar(this, {lblReason, edShelveReason, btnShelve, btnShelveStretch}));
    const std::pair<QObject *, const char *> Controls[] = {
        {cbTest, "cbTest"},
        {cbLevel, "cbLevel"},
        {cbState, "cbState"},
        {cbSort, "cbSort"},
        {lblAlarms, "lblAlarms"},
        {lvAlarms, "lvAlarms"},
        {btnShow, "btnShow"},
        {btnAcknowledge, "btnAcknowledge"},
        {btnAcknowledgeTest, "btnAcknowledgeTest"},
        {btnAcknowledgeShown, "btnAcknowledgeShown"},
        {btnCsv, "btnCsv"},
        {edShelveReason, "edShelveReason"},
        {btnShelve, "btnShelve"},
        {btnShelveStretch, "btnShelveStretch"},
    };
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));

    // Any change of filter or order rebuilds FShown and the tree at once.
    for (QComboBox *Box : {cbTest, cbLevel, cbState, cbSort})
        connect(Box, &QComboBox::currentIndexChanged, this, [this] { Apply(); });
    connect(lvAlarms, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // Activating a row goes through the Show button's click, which does nothing while that button
    // is disabled.
    connect(lvAlarms, &QTreeWidget::itemActivated, this, [this] { btnShow->click(); });
    connect(btnShow, &QPushButton::clicked, this, [this] {
        // With several rows selected, only the topmost is shown, as SelectedRows returns them in
        // list order.
        const QList<TAlarmListRow> Rows = SelectedRows();
        if (!Rows.isEmpty() && OnShow)
            OnShow(Rows.first());
    });
    connect(btnAcknowledge, &QPushButton::clicked, this, [this] {
        if (OnAcknowledge)
            OnAcknowledge(SelectedRows());
    });
    connect(btnAcknowledgeTest, &QPushButton::clicked, this, [this] {
        // Takes every row of the first selected row's test from FRows, not only those the filters
        // show: with the level filter on Alarm and one row of test 12 shown, a hidden warning of
        // test 12 is passed too. Rows already acknowledged are passed as well.
        const QList<TAlarmListRow> Selected = SelectedRows();
        if (Selected.isEmpty() || !OnAcknowledge)
            return;
        QList<TAlarmListRow> OfTest;
        for (const TAlarmListRow &R : FRows)
            if (R.TestId == Selected.first().TestId)
                OfTest << R;
        OnAcknowledge(OfTest);
    });
    connect(btnAcknowledgeShown, &QPushButton::clicked, this, [this] {
        if (OnAcknowledge)
            OnAcknowledge(FShown);
    });
    connect(btnCsv, &QPushButton::clicked, this, [this] { SaveCsv(); });
    connect(edShelveReason, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(btnShelve, &QPushButton::clicked, this,
            [this] { Shelve(NowUtc().toMSecsSinceEpoch() + ShelfMs); });
    // NoTimeMs here means until the next stretch, as StateText reads it.
    connect(btnShelveStretch, &QPushButton::clicked, this, [this] { Shelve(NoTimeMs); });
    FillTests();
    // cbTest is filled before Apply reads its data; with no rows yet it holds only All tests, with
    // data 0.
    Apply();
}

const QList<TListColumn> &TAlarmList::Columns()
{
    return ListColumns;
}

QString TAlarmList::StateText(const TAlarmLogEntry &E)
{
    // Acknowledgements and shelving are kept on this computer only: the list says so.
    if (E.Acknowledged())
        return tr("acknowledged here by %1 at %2 UTC").arg(E.AckBy, SecondsText(E.AckMs));
    // Acknowledgement wins over shelving: an entry both acknowledged and shelved reads as
    // acknowledged. A shelve end of NoTimeMs reads as until the next stretch.
    if (E.Shelved())
        return E.ShelvedUntilMs == NoTimeMs
                   ? tr("shelved here until the next stretch by %1: %2").arg(E.ShelvedBy, E.ShelveReason)
                   : tr("shelved here until %1 UTC by %2: %3")
                         .arg(SecondsText(E.ShelvedUntilMs), E.ShelvedBy, E.ShelveReason);
    return tr("new");
}

bool TAlarmList::Passes(const TAlarmListRow &Row, qint64 Test, int Level, TStateFilter State)
{
    // A test of 0 and a negative level stand for any. The state cases read the entry, except
    // Active and Over, which use the row's own flag; Shelved leaves out acknowledged entries,
    // matching StateText.
    if (Test != 0 && Row.TestId != Test)
        return false;
    if (Level >= 0 && int(Row.Entry.Level) != Level)
        return false;
    const TAlarmLogEntry &E = Row.Entry;
    switch (State) {
    case TStateFilter::All:
        return true;
    case TStateFilter::Unacknowledged:
        return !E.Acknowledged();
    case TStateFilter::Acknowledged:
        return E.Acknowledged();
    case TStateFilter::Shelved:
        return E.Shelved() && !E.Acknowledged();
    case TStateFilter::Active:
        return Row.Active;
    case TStateFilter::Over:
        return !Row.Active;
    }
    // Reached only by an int value outside TStateFilter, which then lets the row through.
    return true;
}

void TAlarmList::Sort(QList<TAlarmListRow> &Rows, TSort By)
{
    // Ties fall back on the time of the first hit, then the test and key, so that equal rows never swap.
    const auto Earlier = [](const TAlarmListRow &A, const TAlarmListRow &B) {
        // std::sort does not keep the order of equal rows, so this key makes the order total: two
        // rows with the same first hit on tests 5 and 3 come out test 3 first under Oldest and
        // test 5 first under Newest.
        return std::tuple(FirstMs(A.Entry), A.TestId, A.Entry.Key) <
               std::tuple(FirstMs(B.Entry), B.TestId, B.Entry.Key);
    };
    switch (By) {
    case TSort::Oldest:
        std::sort(Rows.begin(), Rows.end(), Earlier);
        break;
    case TSort::Newest:
        std::sort(Rows.begin(), Rows.end(),
                  [&](const TAlarmListRow &A, const TAlarmListRow &B) { return Earlier(B, A); });
        break;
    case TSort::Test:
        std::sort(Rows.begin(), Rows.end(), [&](const TAlarmListRow &A, const TAlarmListRow &B) {
            return A.TestId != B.TestId ? A.TestId < B.TestId : Earlier(A, B);
        });
        break;
    case TSort::Level:
        std::sort(Rows.begin(), Rows.end(), [&](const TAlarmListRow &A, const TAlarmListRow &B) {
            // The larger level value comes first; equal levels fall back to oldest first.
            return A.Entry.Level != B.Entry.Level ? int(A.Entry.Level) > int(B.Entry.Level) : Earlier(A, B);
        });
        break;
    }
}

void TAlarmList::SetRows(QList<TAlarmListRow> Rows)
{
    // The combo is rebuilt before Apply so the test filter can offer every test in the new rows.
    FRows = std::move(Rows);
    FillTests();
    Apply();
}

void TAlarmList::FillTests()
{
    QList<std::pair<qint64, QString>> Tests;
    QSet<qint64> Seen;
    for (const TAlarmListRow &R : FRows)
        if (!Seen.contains(R.TestId)) {
            Seen.insert(R.TestId);
            Tests.append({R.TestId, R.TestTitle});
        }
    // Ids are distinct here, so the pairs sort by id.
    std::sort(Tests.begin(), Tests.end());
    // Read before the combo is cleared; an empty combo gives 0, which stands for all tests.
    const qint64 Chosen = cbTest->currentData().toLongLong();
    QStringList Want{tr("All tests")};
    for (const auto &[Id, Title] : Tests)
        Want << (Title.isEmpty() ? tr("Test %1").arg(Id) : tr("Test %1 \"%2\"").arg(Id).arg(Title));
    QStringList Have;
    for (int I = 0; I < cbTest->count(); ++I)
        Have << cbTest->itemText(I);
    // When the texts are unchanged, the combo and its current choice are left untouched.
    if (Have == Want)
        return;
    // No Apply runs while the combo is rebuilt; SetRows and the constructor run it afterwards.
    const QSignalBlocker Quiet(cbTest);
    cbTest->clear();
    cbTest->addItem(Want.first(), qint64(0));
    for (qsizetype I = 0; I < Tests.size(); ++I)
        cbTest->addItem(Want[I + 1], Tests[I].first);
    // The person's choice stays, even while its test has no alarm.
    int Index = cbTest->findData(Chosen);
    // A chosen test that no longer has rows gets an item of its own, so the filter holds and the
    // list shows nothing rather than switching to all tests.
    if (Index < 0 && Chosen != 0) {
        cbTest->addItem(tr("Test %1").arg(Chosen), Chosen);
        Index = cbTest->count() - 1;
    }
    // Falls back to index 0, All tests, if no item matched.
    cbTest->setCurrentIndex(std::max(0, Index));
}

void TAlarmList::Apply()
{
    const qint64 Test = cbTest->currentData().toLongLong();
    const int Level = cbLevel->currentData().toInt();
    const auto State = TStateFilter(cbState->currentData().toInt());
    FShown.clear();
    for (const TAlarmListRow &R : FRows)
        if (Passes(R, Test, Level, State))
            FShown << R;
    // Sorting FShown itself keeps its indexes in step with the tree rows that SelectedRows maps
    // back.
    Sort(FShown, TSort(cbSort->currentData().toInt()));
    QStringList Keys;
    for (const TAlarmListRow &R : FShown)
        Keys << R.Id();
    // SyncListRows gets the rows' Id keys in shown order; the callback's Index is a position in
    // FShown, so each item is filled from the row it now stands for.
    SyncListRows(lvAlarms, ListColumns, Keys, [this](QTreeWidgetItem *Item, int Index) {
        const TAlarmListRow &R = FShown[Index];
        const TAlarmLogEntry &E = R.Entry;
        SetRowTexts(Item, {QString::number(R.TestId), R.TestTitle, E.RuleId,
                           alarmlevels::LevelCaption(int(E.Level)),
                           R.Stretch.isEmpty() ? tr("before the first mark") : R.Stretch,
                           TimeText(FirstMs(E)), TimeText(E.Latest.TimeMs), QString::number(E.Count),
                           StateText(E), R.Active ? tr("active") : tr("over")});
    });
    // Counts over all rows, not only the shown ones: with five rows, two of them shown and three
    // unacknowledged, the label reads 2 shown of 5, 3 not acknowledged.
    int New = 0;
    for (const TAlarmListRow &R : FRows)
        New += R.Entry.Acknowledged() ? 0 : 1;
    lblAlarms->setText(
        tr("%1 shown of %2, %3 not acknowledged").arg(FShown.size()).arg(FRows.size()).arg(New));
    // Some buttons depend on whether FShown is empty, so they follow every Apply.
    UpdateButtons();
}

QList<TAlarmListRow> TAlarmList::SelectedRows() const
{
    QList<int> Indexes;
    for (QTreeWidgetItem *Item : lvAlarms->selectedItems())
        Indexes << lvAlarms->indexOfTopLevelItem(Item);
    // Sorted by tree position, so the rows come back in shown order whatever order they were
    // selected in; indexes outside FShown are dropped.
    std::sort(Indexes.begin(), Indexes.end());
    QList<TAlarmListRow> Out;
    for (int I : Indexes)
        if (I >= 0 && I < FShown.size())
            Out << FShown[I];
    return Out;
}

void TAlarmList::SetMayAcknowledge(bool May, const QString &Reason)
{
    FMayAcknowledge = May;
    FNoAckReason = Reason;
    UpdateButtons();
}

void TAlarmList::UpdateButtons()
{
    const bool Selected = !lvAlarms->selectedItems().isEmpty();
    btnShow->setEnabled(Selected);
    btnAcknowledge->setEnabled(FMayAcknowledge && Selected);
    btnAcknowledgeTest->setEnabled(FMayAcknowledge && Selected);
    // Acknowledge all shown needs no selection, only a non-empty FShown.
    btnAcknowledgeShown->setEnabled(FMayAcknowledge && !FShown.isEmpty());
    for (QPushButton *B : {btnAcknowledge, btnAcknowledgeTest, btnAcknowledgeShown})
        B->setToolTip(FMayAcknowledge ? QString() : FNoAckReason);
    btnCsv->setEnabled(!FShown.isEmpty());
    // Shelving needs a reason: the log keeps why an alarm was set aside.
    const bool Reason = !edShelveReason->text().trimmed().isEmpty();
    for (QPushButton *B : {btnShelve, btnShelveStretch}) {
        B->setEnabled(FMayAcknowledge && Selected && Reason);
        // The tooltip names the first thing missing: the right to acknowledge, then the reason.
        B->setToolTip(!FMayAcknowledge ? FNoAckReason
                      : Reason         ? QString()
                                       : tr("Type the reason to shelve first"));
    }
}

void TAlarmList::Shelve(qint64 UntilMs)
{
    QList<TAlarmListRow> Rows;
    // Acknowledged rows are left out, so only unacknowledged alarms are passed on to be shelved.
    for (const TAlarmListRow &R : SelectedRows())
        if (!R.Entry.Acknowledged())
            Rows << R;
    if (!Rows.isEmpty() && OnShelve)
        OnShelve(Rows, UntilMs, edShelveReason->text().trimmed());
    // The reason is cleared even when nothing was passed on; through textChanged this disables the
    // shelve buttons until a new reason is typed.
    edShelveReason->clear();
}

QByteArray TAlarmList::Csv() const
{
    // A file format: its column names are the same in every language.
    TCsvWriter W({QStringLiteral("Test"), QStringLiteral("Title"), QStringLiteral("Rule"),
                  QStringLiteral("Level"), QStringLiteral("Stretch"), QStringLiteral("First hit (UTC)"),
                  QStringLiteral("Latest hit (UTC)"), QStringLiteral("Hits"),
                  QStringLiteral("Acknowledged by"), QStringLiteral("Acknowledged (UTC)"),
                  QStringLiteral("Shelved until (UTC)"), QStringLiteral("Shelve reason"),
                  QStringLiteral("Active"), QStringLiteral("What happened")});
    // An absent time leaves the field empty.
    const auto Utc = [](qint64 Ms) { return Ms == NoTimeMs ? QString() : TCsvWriter::UtcTime(Ms); };
    for (const TAlarmListRow &R : FShown) {
        const TAlarmLogEntry &E = R.Entry;
        // Level goes out as LevelName rather than the translated caption, and Active as yes or no,
        // so the values read the same in every language. Only the rows in FShown are written, in
        // the shown order.
        W.AddRow({QString::number(R.TestId), TCsvWriter::Text(R.TestTitle), E.RuleId, LevelName(E.Level),
                  TCsvWriter::Text(R.Stretch), Utc(FirstMs(E)), Utc(E.Latest.TimeMs),
                  QString::number(E.Count), TCsvWriter::Text(E.AckBy), Utc(E.AckMs),
                  E.Shelved() ? Utc(E.ShelvedUntilMs) : QString(),
                  E.Shelved() ? TCsvWriter::Text(E.ShelveReason) : QString(),
                  R.Active ? QStringLiteral("yes") : QStringLiteral("no"), TCsvWriter::Text(E.Text)});
    }
    return W.Bytes();
}

void TAlarmList::SaveCsv()
{
    const QString Path = Seam().SaveFileName(this, tr("Save the alarm list"), QStringLiteral("alarms.csv"),
                                             tr("CSV files (*.csv)"));
    // An empty path writes nothing.
    if (!Path.isEmpty())
        SaveExportFile(this, Path, Csv());
}
