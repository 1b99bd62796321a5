/*
 * Builds the Tests tab with a filterable, sortable list and keeps the list current. LoadTests
 * fetches rows and their search keys through Guarded. ApplyTests diffs them into TTestsModel,
 * rebuilds the id-to-row index FRowOf with the running count, and reselects through SelectTestRow.
 * The view shows TTestsFilter over the model, so the selection rules and the CSV export work on
 * the filtered, sorted rows, while FTests and FRowOf keep source order. FSelectedId survives
 * reloads and filter changes, and FFillingTests marks selection changes made by code.
 */
#include "CorvaneMain.h"

#include "CountText.h"

#include "CsvExport.h"
#include "ListViews.h"
#include "TestsFilter.h"
#include "TestsModel.h"
#include "UserSeam.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The user's long time format without the zone name that Qt's long format carries along.
QString LongTimeText(const QTime &Time)
{
    const QLocale Loc;
    QString Format = Loc.timeFormat(QLocale::LongFormat);
    static const QRegularExpression Zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    Format = Format.replace(Zone, QStringLiteral(" ")).trimmed();
    return Loc.toString(Time, Format);
}

} // namespace

void TfrmCorvane::BuildTestsPage(QWidget *Page)
{
    QVBoxLayout *Layout = NewPageLayout(Page);
    btnRefresh = new QPushButton(QStringLiteral("Refresh"));
    btnNewTest = new QPushButton(QStringLiteral("New test..."));
    btnMark = new QPushButton(QStringLiteral("Mark..."));
    btnStop = new QPushButton(QStringLiteral("Stop"));
    btnReport = new QPushButton(QStringLiteral("Report"));
    btnApprove = new QPushButton(QStringLiteral("Approve..."));
    btnRevise = new QPushButton(QStringLiteral("Revise..."));
    btnHistory = new QPushButton(QStringLiteral("History..."));
    NewButtonBar(Page,
                 {btnRefresh, btnNewTest, btnMark, btnStop, btnReport, btnApprove, btnRevise, btnHistory});
    connect(btnHistory, &QPushButton::clicked, this, [this] { btnHistoryClick(); });

    edTestsFilter = new QLineEdit;
    edTestsFilter->setPlaceholderText(QStringLiteral("Find: id, Ekovar, title, object, operator or status"));
    edTestsFilter->setClearButtonEnabled(true);
    cbTestsStatus = new QComboBox;
    cbTestsStatus->addItems(TTestsFilter::StatusChoiceNames());
    btnExportTests = new QPushButton(QStringLiteral("Export CSV..."));
    btnExportTests->setToolTip(QStringLiteral("Save the tests shown as a CSV file"));
    QWidget *FilterBar = NewButtonBar(Page, {edTestsFilter, cbTestsStatus, btnExportTests});
    // The filter bar's layout is used as a box layout; stretch 1 gives the search field the spare
    // width.
    static_cast<QBoxLayout *>(FilterBar->layout())->setStretchFactor(edTestsFilter, 1);
    connect(btnExportTests, &QPushButton::clicked, this, [this] { btnExportTestsClick(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnNewTest, &QPushButton::clicked, this, [this] { btnNewTestClick(); });
    connect(btnMark, &QPushButton::clicked, this, [this] { btnMarkClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnReport, &QPushButton::clicked, this, [this] { btnReportClick(); });
    connect(btnApprove, &QPushButton::clicked, this, [this] { btnApproveClick(); });
    connect(btnRevise, &QPushButton::clicked, this, [this] { btnReviseClick(); });

    lvTests = new QTreeView(Page);
    FTestsModel = new TTestsModel(
        FTests,
        [this](const TTestRow &T) {
            return LinkConn() ? LinkConn()->TestService().StatusText(T) : QString();
        },
        this);
    FTestsFilter = new TTestsFilter(
        [this](int Row) { return Row >= 0 && Row < FTests.size() ? &FTests[Row] : nullptr; }, this);
    FTestsFilter->setSourceModel(FTestsModel);
    lvTests->setModel(FTestsFilter);
    connect(edTestsFilter, &QLineEdit::textChanged, this, [this](const QString &Text) {
        FTestsFilter->SetSearchText(Text);
        TestsFilterChanged();
    });
    connect(cbTestsStatus, &QComboBox::currentIndexChanged, this, [this] {
        // A status name that maps to no choice keeps the previous choice, but the selection and
        // status are still refreshed.
        if (const auto Choice = TTestsFilter::StatusChoiceFromName(cbTestsStatus->currentText()))
            FTestsFilter->SetStatusChoice(*Choice);
        TestsFilterChanged();
    });
    lvTests->setRootIsDecorated(false);
    lvTests->setItemsExpandable(false);
    lvTests->setUniformRowHeights(true);
    lvTests->setAllColumnsShowFocus(true);
    lvTests->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTests->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTests->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No column chosen: the server's order. A third click on a header returns to it.
    lvTests->header()->setSortIndicatorClearable(true);
    // Column -1 means no sorted column, so turning sorting on next keeps the model's own order.
    lvTests->header()->setSortIndicator(-1, Qt::AscendingOrder);
    lvTests->setSortingEnabled(true);
    lvTests->header()->setSectionsMovable(false);
    lvTests->header()->setStretchLastSection(false);
    ApplyColumns(lvTests->header(), TTestsModel::Columns());
    KeepSelectionVisible(lvTests);
    connect(lvTests->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lvTestsSelectItem(); });
    Layout->addWidget(lvTests, 1);

    BuildLivePanel(Page);
}

void TfrmCorvane::LoadTests(std::function<void()> After)
{
    // The list is read and decoded on the worker; only the diff into the model happens here.
    auto Rows = std::make_shared<QList<TTestRow>>();
    auto Keys = std::make_shared<QList<QByteArray>>();
    // Shared copies of what is shown, for the worker to reuse the keys of tests that did not change.
    Guarded(
        [Rows, Keys, Shown = FTests, ShownKeys = FTestsModel->KeysNow()](TLabConnection &C) {
            auto &Tests = C.TestService();
            *Rows = Tests.Tests();
            // The search keys too: folding every row's texts is the costly part of a first search.
            *Keys = TTestsModel::SearchKeys(
                *Rows, [&Tests](const TTestRow &T) { return Tests.StatusText(T); }, Shown, ShownKeys);
        },
        [this, Rows, Keys] {
            // The rows are applied first, so the selection rules see the new list before the
            // status and the live panel use it.
            ApplyTests(std::move(*Rows), std::move(*Keys));
            // The count first: a failing live reload that follows must stay readable.
            const QString Read = LongTimeText(NowLocal().time());
            // While NowLocal is before FConfirmedUntil, the status is left alone, so a recent
            // confirmation stays visible.
            if (!(NowLocal() < FConfirmedUntil))
                SetStatus(QStringLiteral("%1, read %2").arg(TestsShownText(), Read));
            LoadLive();
        },
        TCallKind::Quiet, std::move(After));
}

void TfrmCorvane::ApplyTests(QList<TTestRow> Rows, QList<QByteArray> Keys)
{
    FFillingTests = true;
    const auto Attach = qScopeGuard([this] { FFillingTests = false; });
    // The model takes the new rows and keys; IndexTests and SelectTestRow then read FTests.
    FTestsModel->Apply(std::move(Rows), std::move(Keys));
    IndexTests();
    SelectTestRow();
}

void TfrmCorvane::IndexTests()
{
    FRowOf.clear();
    FRowOf.reserve(FTests.size());
    FRunning = 0;
    // The first row of an id is the one that counts, as a scan from the top would find it.
    for (int I = int(FTests.size()) - 1; I >= 0; --I) {
        FRowOf.insert(FTests[I].Id, I);
        if (FTests[I].Running())
            ++FRunning;
    }
}

void TfrmCorvane::FillTests()
{
    FFillingTests = true;
    const auto Attach = qScopeGuard([this] { FFillingTests = false; });

    lvTests->setUpdatesEnabled(false);
    // A full reset rather than ApplyTests' diff; the index and selection are rebuilt the same way.
    FTestsModel->Reset();
    lvTests->setUpdatesEnabled(true);
    IndexTests();
    SelectTestRow();
}

void TfrmCorvane::SelectTestRow()
{
    // The rules apply to the rows shown: the selected test if it is shown, else the first running
    // one shown, else the first shown.
    const int Source = FRowOf.value(FSelectedId, -1);
    // A test hidden by the filter maps to an invalid index and is treated as not kept.
    QModelIndex Chosen =
        Source >= 0 ? FTestsFilter->mapFromSource(FTestsModel->index(Source, 0)) : QModelIndex();
    const bool Kept = Chosen.isValid();
    if (!Kept && FTestsFilter->rowCount() > 0) {
        Chosen = FTestsFilter->index(0, 0);
        for (int Row = 0; Row < FTestsFilter->rowCount(); ++Row) {
            // Each shown row is mapped back to its source row, so "first" follows the current sort
            // order.
            const int S = FTestsFilter->mapToSource(FTestsFilter->index(Row, 0)).row();
            if (S >= 0 && S < FTests.size() && FTests[S].Running()) {
                Chosen = FTestsFilter->index(Row, 0);
                break;
            }
        }
    }
    if (Chosen.isValid()) {
        FSelectedId = Chosen.data(TTestsModel::IdRole).toLongLong();
        QItemSelectionModel *Sel = lvTests->selectionModel();
        // A row that stayed selected through a reload is left where the person scrolled to.
        if (!(Kept && Sel->isRowSelected(Chosen.row(), {}) && Sel->currentIndex().row() == Chosen.row())) {
            Sel->setCurrentIndex(Chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            lvTests->scrollTo(Chosen, QAbstractItemView::EnsureVisible);
        }
    } else {
        // With no rows shown, the selection is cleared.
        FSelectedId = 0;
    }
    UpdateButtons();
}

void TfrmCorvane::TestsFilterChanged()
{
    const qint64 Before = FSelectedId;
    {
        FFillingTests = true;
        const auto Attach = qScopeGuard([this] { FFillingTests = false; });
        SelectTestRow();
    }
    // The live panel reloads only when the filter moved the selection to another test while
    // connected.
    if (FSelectedId != Before && FConn)
        LoadLive();
    SetStatus(TestsShownText());
}

QString TfrmCorvane::TestsShownText() const
{
    const QString All = CountText(FTests.size(), QStringLiteral("test"), QStringLiteral("tests"));
    const int Shown = FTestsFilter->rowCount();
    // When nothing is filtered out only the total appears; otherwise the shown count comes first,
    // as "N of <total> shown".
    return Shown == FTests.size() ? All : QStringLiteral("%1 of %2 shown").arg(NumberText(Shown), All);
}

void TfrmCorvane::btnExportTestsClick()
{
    const QString Path =
        Seam().SaveFileName(this, QStringLiteral("Save the tests shown as CSV"), QStringLiteral("Tests.csv"),
                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (Path.isEmpty())
        return;
    // The rows come from the view's model, which is the filter, so the file holds exactly the
    // shown rows in their shown order. Row 0 is the header.
    const QList<QStringList> Rows = TestsCsvRows(*lvTests->model());
    TCsvWriter Csv(Rows.value(0));
    for (int I = 1; I < Rows.size(); ++I)
        Csv.AddRow(Rows[I]);
    // The confirmation counts the rows the writer holds and appears only if the save succeeded.
    if (SaveExport(Path, Csv.Bytes()))
        SetConfirmation(QStringLiteral("Saved %1 to %2")
                            .arg(CountText(Csv.RowCount(), QStringLiteral("test"), QStringLiteral("tests")),
                                 QDir::toNativeSeparators(Path)));
}

void TfrmCorvane::lvTestsSelectItem()
{
    // Selections made by code under FFillingTests are ignored; SelectTestRow updates the buttons
    // itself.
    if (FFillingTests)
        return;
    // A deselection (a click into the empty part of the list) leaves the selected test as it was.
    const QModelIndexList Rows = lvTests->selectionModel()->selectedRows();
    if (Rows.isEmpty())
        return;
    const qint64 Id = Rows.first().data(TTestsModel::IdRole).toLongLong();
    // Reselecting the current test does not reload the live panel.
    if (Id == FSelectedId)
        return;
    FSelectedId = Id;
    UpdateButtons();
    LoadLive();
}

void TfrmCorvane::btnRefreshClick()
{
    LoadTests();
}
