#include "CorvaneMain.h"

#include "ListViews.h"
#include "TestsModel.h"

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
    NewButtonBar(Page, {btnRefresh, btnNewTest, btnMark, btnStop, btnReport, btnApprove, btnRevise});
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnNewTest, &QPushButton::clicked, this, [this] { btnNewTestClick(); });
    connect(btnMark, &QPushButton::clicked, this, [this] { btnMarkClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnReport, &QPushButton::clicked, this, [this] { btnReportClick(); });
    connect(btnApprove, &QPushButton::clicked, this, [this] { btnApproveClick(); });
    connect(btnRevise, &QPushButton::clicked, this, [this] { btnReviseClick(); });

    lvTests = new QTreeView(Page);
    FTestsModel = new TTestsModel(
        FTests, [this](const TTestRow &T) { return LinkConn() ? LinkConn()->TestService().StatusText(T) : QString(); },
        this);
    lvTests->setModel(FTestsModel);
    lvTests->setRootIsDecorated(false);
    lvTests->setItemsExpandable(false);
    lvTests->setUniformRowHeights(true);
    lvTests->setAllColumnsShowFocus(true);
    lvTests->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTests->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTests->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTests->setSortingEnabled(false);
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
    Guarded([Rows](TLabConnection &C) { *Rows = C.TestService().Tests(); },
            [this, Rows] {
                ApplyTests(std::move(*Rows));
                // The count first: a failing live reload that follows must stay readable.
                const int N = int(FTests.size());
                const QString Read = LongTimeText(NowLocal().time());
                SetStatus(N == 1 ? QStringLiteral("1 test, read %1").arg(Read)
                                 : QStringLiteral("%1 tests, read %2").arg(N).arg(Read));
                LoadLive();
            },
            TCallKind::Quiet, std::move(After));
}

void TfrmCorvane::ApplyTests(QList<TTestRow> Rows)
{
    FFillingTests = true;
    const auto Attach = qScopeGuard([this] { FFillingTests = false; });
    FTestsModel->Apply(std::move(Rows));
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
    FTestsModel->Reset();
    lvTests->setUpdatesEnabled(true);
    IndexTests();
    SelectTestRow();
}

void TfrmCorvane::SelectTestRow()
{
    int Chosen = FRowOf.value(FSelectedId, -1);
    const bool Kept = Chosen >= 0;
    if (Chosen < 0 && !FTests.isEmpty()) {
        Chosen = 0;
        for (int I = 0; I < FTests.size(); ++I)
            if (FTests[I].Running()) {
                Chosen = I;
                break;
            }
    }
    if (Chosen >= 0) {
        FSelectedId = FTests[Chosen].Id;
        const QModelIndex Index = FTestsModel->index(Chosen, 0);
        QItemSelectionModel *Sel = lvTests->selectionModel();
        // A row that stayed selected through a reload is left where the person scrolled to.
        if (!(Kept && Sel->isRowSelected(Chosen, {}) && Sel->currentIndex().row() == Chosen)) {
            Sel->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            lvTests->scrollTo(Index, QAbstractItemView::EnsureVisible);
        }
    } else {
        FSelectedId = 0;
    }
    UpdateButtons();
}

void TfrmCorvane::lvTestsSelectItem()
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
    UpdateButtons();
    LoadLive();
}

void TfrmCorvane::btnRefreshClick()
{
    LoadTests();
}
