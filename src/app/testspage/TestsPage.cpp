#include "TestsPage.h"

#include "Accessible.h"
#include "CountText.h"

#include "CsvExport.h"
#include "ExportFile.h"
#include "ListViews.h"
#include "PageHost.h"
#include "TestView.h"
#include "TestsCsv.h"
#include "TestsFilter.h"
#include "TestsModel.h"
#include "UtcText.h"
#include "UserSeam.h"
#include "WindowState.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString StatusChoiceKey = QStringLiteral("TestsStatus");

} // namespace

TTestsPage::TTestsPage(IPageHost &Host, QWidget *Parent) : QWidget(Parent), FHost(Host)
{
    Build();
    NameControls();
}

TTestsPage::~TTestsPage() = default;

void TTestsPage::Build()
{
    QVBoxLayout *Layout = NewPageLayout(this);
    btnRefresh = new QPushButton(tr("Refresh"));
    btnNewTest = new QPushButton(tr("New test..."));
    btnMark = new QPushButton(tr("Mark..."));
    btnStop = new QPushButton(tr("Stop"));
    btnReport = new QPushButton(tr("Report"));
    btnApprove = new QPushButton(tr("Approve..."));
    btnRevise = new QPushButton(tr("Revise..."));
    btnHistory = new QPushButton(tr("History..."));
    NewButtonBar(this,
                 {btnRefresh, btnNewTest, btnMark, btnStop, btnReport, btnApprove, btnRevise, btnHistory});
    connect(btnHistory, &QPushButton::clicked, this, [this] { btnHistoryClick(); });

    edTestsFilter = new QLineEdit;
    edTestsFilter->setPlaceholderText(tr("Find: id, Ekovar, title, object, operator or status"));
    edTestsFilter->setClearButtonEnabled(true);
    edTestsFilter->setAccessibleName(QCoreApplication::translate("TTestsPage", "Find tests"));
    cbTestsStatus = new QComboBox;
    cbTestsStatus->setAccessibleName(QCoreApplication::translate("TTestsPage", "Tests shown"));
    for (const QString &Name : TTestsFilter::StatusChoiceNames())
        cbTestsStatus->addItem(TTestsFilter::StatusChoiceShown(*TTestsFilter::StatusChoiceFromName(Name)),
                               Name);
    btnExportTests = new QPushButton(tr("Export CSV..."));
    btnExportTests->setToolTip(tr("Save the tests shown as a CSV file"));
    NewButtonBar(this, {edTestsFilter, cbTestsStatus, btnExportTests}); // the edit box takes the room left
    connect(btnExportTests, &QPushButton::clicked, this, [this] { btnExportTestsClick(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { LoadTests(); });
    connect(btnNewTest, &QPushButton::clicked, this, [this] { btnNewTestClick(); });
    connect(btnMark, &QPushButton::clicked, this, [this] { btnMarkClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnReport, &QPushButton::clicked, this, [this] { btnReportClick(); });
    connect(btnApprove, &QPushButton::clicked, this, [this] { btnApproveClick(); });
    connect(btnRevise, &QPushButton::clicked, this, [this] { btnReviseClick(); });

    lvTests = new QTreeView(this);
    FTestsModel = new TTestsModel(FTests, &TestStatusText, this);
    FTestsFilter = new TTestsFilter(
        [this](int Row) { return Row >= 0 && Row < FTests.size() ? &FTests[Row] : nullptr; }, this);
    FTestsFilter->setSourceModel(FTestsModel);
    lvTests->setModel(FTestsFilter);
    connect(edTestsFilter, &QLineEdit::textChanged, this, [this](const QString &Text) {
        FTestsFilter->SetSearchText(Text);
        TestsFilterChanged();
    });
    connect(cbTestsStatus, &QComboBox::currentIndexChanged, this, [this] {
        if (const auto Choice = TTestsFilter::StatusChoiceFromName(cbTestsStatus->currentData().toString()))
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
    lvTests->header()->setSortIndicator(-1, Qt::AscendingOrder);
    lvTests->setSortingEnabled(true);
    lvTests->header()->setSectionsMovable(false);
    lvTests->header()->setStretchLastSection(false);
    ApplyColumns(lvTests->header(), TTestsModel::Columns());
    // An unacknowledged alarm puts its mark before the id, and the id stays whole beside it.
    const int Mark = lvTests->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, lvTests) + 6;
    lvTests->header()->resizeSection(TTestsModel::colTest,
                                     lvTests->header()->sectionSize(TTestsModel::colTest) + Mark);
    YieldColumns(lvTests, {{TTestsModel::colTitle, TTestsModel::colObject},
                           {TTestsModel::colOperator, TTestsModel::colStatus}});
    KeepSelectionVisible(lvTests);
    a11y::ShowFocusWithoutRow(lvTests);
    lvTests->setAccessibleName(QCoreApplication::translate("TTestsPage", "Tests"));
    connect(lvTests->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lvTestsSelectItem(); });
    // The live view gets the larger share of the height: on a low screen its chart must stay tall
    // enough for the amplitude axis's title, while the list scrolls.
    Layout->addWidget(lvTests, 2);

    pnlLive = new TTestView(FHost, this);
    // The selected test's row in the list follows what its view reads.
    pnlLive->OnFresh = [this](const TTestRow &Fresh) { ShowFresh(Fresh); };
    Layout->addWidget(pnlLive, 3);
}

void TTestsPage::NameControls()
{
    // Tools that drive the real window from outside its code find the controls by these names.
    const std::pair<QObject *, const char *> Controls[] = {
        {btnRefresh, "btnRefresh"},
        {btnNewTest, "btnNewTest"},
        {btnMark, "btnMark"},
        {btnStop, "btnStop"},
        {btnReport, "btnReport"},
        {btnApprove, "btnApprove"},
        {btnRevise, "btnRevise"},
        {edTestsFilter, "edTestsFilter"},
        {cbTestsStatus, "cbTestsStatus"},
        {btnExportTests, "btnExportTests"},
        {btnHistory, "btnHistory"},
        {lvTests, "lvTests"},
        {pnlLive, "pnlLive"},
    };
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
}

void TTestsPage::BuildKeys()
{
    AddShortcut(btnRefresh, QKeySequence(Qt::Key_F5));
}

QList<QHeaderView *> TTestsPage::Headers() const
{
    return {lvTests->header(), pnlLive->lvEvents->header()};
}

QList<QSplitter *> TTestsPage::Splitters() const
{
    return {pnlLive->splLive};
}

void TTestsPage::SaveChoices(QSettings &Ini) const
{
    SaveWindowValue(Ini, StatusChoiceKey, cbTestsStatus->currentData().toString());
}

void TTestsPage::RestoreChoices(QSettings &Ini)
{
    cbTestsStatus->setCurrentIndex(cbTestsStatus->findData(
        RestoreWindowValue(Ini, StatusChoiceKey, TTestsFilter::StatusChoiceNames(), QStringLiteral("All"))));
}

int TTestsPage::ColumnsWidth() const
{
    int Width = 0;
    for (int C = 0; C < lvTests->header()->count(); ++C)
        Width += lvTests->header()->sectionSize(C);
    return Width;
}

void TTestsPage::UpdateButtons()
{
    const bool SignedIn = FHost.SignedIn();
    const TLabSession &S = FHost.Session();
    const bool CanWrite = SignedIn && S.CanWrite();
    const bool CanApprove = SignedIn && S.CanApprove();
    TTestRow T;
    const bool Sel = SignedIn && FindSelected(T);
    const bool SelRunning = Sel && T.Running();
    btnRefresh->setEnabled(SignedIn);
    btnNewTest->setEnabled(CanWrite);
    btnMark->setEnabled(CanWrite && FRunning > 0);
    btnStop->setEnabled(CanWrite && SelRunning);
    btnReport->setEnabled(Sel && !SelRunning);
    btnHistory->setEnabled(Sel);
    btnExportTests->setEnabled(SignedIn);
    btnApprove->setEnabled(Sel && !SelRunning && CanApprove && T.ReportStatus == QStringLiteral("Draft"));
    btnRevise->setEnabled(Sel && CanApprove && T.ReportStatus == QStringLiteral("Approved"));
}

bool TTestsPage::FindSelected(TTestRow &T) const
{
    T = TTestRow();
    const auto Row = FRowOf.constFind(FSelectedId);
    if (Row == FRowOf.constEnd())
        return false;
    T = FTests[*Row];
    return true;
}

void TTestsPage::SignedOut()
{
    FListLoading = false;
    FListShown = false;
    FTests.clear();
    IndexTests();
    FSelectedId = 0;
    {
        FFillingTests = true;
        const auto Attach = qScopeGuard([this] { FFillingTests = false; });
        lvTests->setUpdatesEnabled(false);
        FTestsModel->Reset();
        lvTests->setUpdatesEnabled(true);
        SelectTestRow();
    }
    pnlLive->Clear(tr("Sign in to see the tests."));
}

void TTestsPage::PollTick(int Tick)
{
    if (Tick % 5 == 0) {
        ListTick(Tick);
        return;
    }
    TTestRow T;
    if (FindSelected(T) && T.Running())
        LoadLive();
}

void TTestsPage::LoadTests(std::function<void()> After)
{
    // The list is read and decoded on the worker, with its search keys (folding every row's texts is
    // the costly part of a first search); the keys of tests that did not change are reused from
    // copies of what is shown. Only the diff into the model happens here.
    // A "not modified" answer leaves the list, its selection and its scroll position as they are;
    // the steps after a read still run, since they are about the moment of the read.
    struct TRead
    {
        QList<TTestRow> Rows;
        QList<QByteArray> Keys;
        bool NotModified = false;
    };
    FHost.Call(
        TCallKind::Quiet,
        [Shown = FTests, ShownKeys = FTestsModel->KeysNow()](TLabConnection &C) {
            TRead R;
            TListRead<TTestRow> Read = C.TestService().TestsIfChanged();
            R.Rows = std::move(Read.Rows);
            R.NotModified = Read.NotModified;
            if (!R.NotModified)
                R.Keys = TTestsModel::SearchKeys(R.Rows, &TestStatusText, Shown, ShownKeys);
            return R;
        },
        [this, Generation = FHost.Generation()](TRead R) {
            // The rows shown are those of this session's last read only if a read was shown since.
            const bool Kept = R.NotModified && FListShown && FListGeneration == Generation;
            if (!Kept) {
                ApplyTests(std::move(R.Rows), std::move(R.Keys));
                FListShown = true;
                FListGeneration = Generation;
            } else {
                // The rows stand, but the test to show may have changed since they came (a test just
                // started was already listed by a read while its dialog was open).
                FFillingTests = true;
                const auto Attach = qScopeGuard([this] { FFillingTests = false; });
                SelectTestRow();
            }
            if (OnListRead)
                OnListRead(FTests);
            // The count first: a failing live reload that follows must stay readable.
            const QString Read = LocalTimeText(NowLocal().time());
            // The list is read on every tab; its count belongs to the status line of its own.
            if (isVisibleTo(window()) && !FHost.ConfirmationStands())
                FHost.SetRoutineStatus(tr("%1, read %2").arg(TestsShownText(), Read));
            LoadLive();
        },
        [this, After = std::move(After)] {
            FListLoading = false;
            if (After)
                After();
        });
    FListLoading = FHost.SignedIn();
}

void TTestsPage::SetAlarmLevels(const QHash<qint64, int> &Levels)
{
    FTestsModel->SetAlarmLevels(Levels);
}

int TTestsPage::AlarmLevel(qint64 TestId) const
{
    return FTestsModel->AlarmLevel(TestId);
}

void TTestsPage::ApplyTests(QList<TTestRow> Rows, QList<QByteArray> Keys)
{
    FFillingTests = true;
    const auto Attach = qScopeGuard([this] { FFillingTests = false; });
    FTestsModel->Apply(std::move(Rows), std::move(Keys));
    IndexTests();
    SelectTestRow();
}

void TTestsPage::IndexTests()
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

void TTestsPage::SelectTestRow()
{
    // The rules apply to the rows shown: the selected test if it is shown, else the first running
    // one shown, else the first shown.
    const int Source = FRowOf.value(FSelectedId, -1);
    QModelIndex Chosen =
        Source >= 0 ? FTestsFilter->mapFromSource(FTestsModel->index(Source, 0)) : QModelIndex();
    const bool Kept = Chosen.isValid();
    if (!Kept && FTestsFilter->rowCount() > 0) {
        Chosen = FTestsFilter->index(0, 0);
        for (int Row = 0; Row < FTestsFilter->rowCount(); ++Row) {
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
        FSelectedId = 0;
    }
    FHost.UpdateButtons();
}

void TTestsPage::TestsFilterChanged()
{
    const qint64 Before = FSelectedId;
    {
        FFillingTests = true;
        const auto Attach = qScopeGuard([this] { FFillingTests = false; });
        SelectTestRow();
    }
    if (FSelectedId != Before && FHost.SignedIn())
        LoadLive();
    FHost.SetStatus(TestsShownText());
}

QString TTestsPage::TestsShownText() const
{
    const QString All = CountText(FTests.size(), tr("%n test(s)", nullptr, CountForm(FTests.size())));
    const int Shown = FTestsFilter->rowCount();
    return Shown == FTests.size() ? All : tr("%1 of %2 shown").arg(NumberText(Shown), All);
}

void TTestsPage::lvTestsSelectItem()
{
    if (FFillingTests)
        return;
    // A deselection (a click into the empty part of the list) leaves the selected test as it was.
    const QModelIndexList Rows = lvTests->selectionModel()->selectedRows();
    if (Rows.isEmpty())
        return;
    const qint64 Id = Rows.first().data(TTestsModel::IdRole).toLongLong();
    if (Id == FSelectedId)
        return;
    FSelectedId = Id;
    FHost.UpdateButtons();
    LoadLive();
}

void TTestsPage::LoadLive()
{
    TTestRow T;
    if (!FindSelected(T)) {
        pnlLive->Clear(FTests.isEmpty()
                           ? tr("No tests yet: press \"New test...\" to start one on your Ekovar.")
                           : tr("No test selected."));
        return;
    }
    pnlLive->Load(T.Id);
}

void TTestsPage::ListTick(int Tick)
{
    if (FTests.size() > LargeList && Tick % LargeListTicks != 0)
        LoadRunningRows();
    else
        LoadTests();
}

void TTestsPage::LoadRunningRows()
{
    // What changes between two reads of a large list is mostly the running tests' counts: those rows
    // are read afresh (the test in view is read by its own reload), the watcher and the board get the
    // list with them, and new tests or changes of state elsewhere come with the next whole list.
    QList<qint64> Ids;
    for (const TTestRow &T : FTests)
        if (T.Running() && T.Id != pnlLive->TestId())
            Ids.append(T.Id);
    FHost.Call(
        TCallKind::Quiet,
        [Ids](TLabConnection &C) {
            QList<TTestRow> Rows;
            for (qint64 Id : Ids) {
                TTestRow R;
                if (C.TestService().Get(Id, R))
                    Rows.append(R);
            }
            return Rows;
        },
        [this, Generation = FHost.Generation()](QList<TTestRow> Rows) {
            if (Generation != FListGeneration)
                return;
            for (const TTestRow &R : Rows)
                ShowFresh(R);
            if (OnListRead)
                OnListRead(FTests);
            LoadLive();
        });
}

void TTestsPage::ShowFresh(const TTestRow &Fresh)
{
    const int Row = FRowOf.value(Fresh.Id, -1);
    if (Row >= 0) {
        FRunning += int(Fresh.Running()) - int(FTests[Row].Running());
        FTests[Row] = Fresh;
        if (Row < FTestsModel->rowCount())
            FTestsModel->RowChanged(Row);
    }
    FHost.UpdateButtons();
}

void TTestsPage::btnExportTestsClick()
{
    const QString Path =
        Seam().SaveFileName(FHost.DialogParent(), tr("Save the tests shown as CSV"),
                            QStringLiteral("Tests.csv"), tr("CSV files (*.csv);;All files (*)"));
    if (Path.isEmpty())
        return;
    const QList<QStringList> Rows = TestsCsvRows(*lvTests->model());
    TCsvWriter Csv(Rows.value(0));
    for (int I = 1; I < Rows.size(); ++I)
        Csv.AddRow(Rows[I]);
    if (SaveExportFile(FHost.DialogParent(), Path, Csv.Bytes()))
        FHost.SetConfirmation(
            tr("Saved %1 to %2")
                .arg(CountText(Csv.RowCount(), tr("%n test(s)", nullptr, CountForm(Csv.RowCount()))),
                     QDir::toNativeSeparators(Path)));
}
