/*
 * Builds the Tests tab and keeps its list in step with the server. BuildTestsPage wires seven
 * buttons and a single-selection tree view over TTestsModel. LoadTests fetches rows into FTests,
 * and FillTests resets the model and chooses the row to select. FSelectedId carries the chosen
 * test across reloads. FFillingTests is set while FillTests moves the selection, so
 * lvTestsSelectItem ignores those changes.
 */
#include "CorvaneMain.h"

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
    // Removes each run of "t" letters, Qt's zone-name field, with its surrounding spaces:
    // "HH:mm:ss t" becomes "HH:mm:ss". A field in the middle leaves one space.
    static const QRegularExpression Zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    Format = Format.replace(Zone, QStringLiteral(" ")).trimmed();
    return Loc.toString(Time, Format);
}

} // namespace

void TfrmCorvane::BuildTestsPage(QWidget *Page)
{
    auto *Layout = new QVBoxLayout(Page);
    auto *Bar = new QHBoxLayout;
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), Page);
    btnNewTest = new QPushButton(QStringLiteral("New test..."), Page);
    btnMark = new QPushButton(QStringLiteral("Mark..."), Page);
    btnStop = new QPushButton(QStringLiteral("Stop"), Page);
    btnReport = new QPushButton(QStringLiteral("Report"), Page);
    btnApprove = new QPushButton(QStringLiteral("Approve..."), Page);
    btnRevise = new QPushButton(QStringLiteral("Revise..."), Page);
    for (QPushButton *B : {btnRefresh, btnNewTest, btnMark, btnStop, btnReport, btnApprove, btnRevise})
        Bar->addWidget(B);
    Bar->addStretch(1);
    Layout->addLayout(Bar);
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnNewTest, &QPushButton::clicked, this, [this] { btnNewTestClick(); });
    connect(btnMark, &QPushButton::clicked, this, [this] { btnMarkClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnReport, &QPushButton::clicked, this, [this] { btnReportClick(); });
    connect(btnApprove, &QPushButton::clicked, this, [this] { btnApproveClick(); });
    connect(btnRevise, &QPushButton::clicked, this, [this] { btnReviseClick(); });

    lvTests = new QTreeView(Page);
    // The status column asks the connection for each row's text and is empty while there is no
    // connection.
    FTestsModel = new TTestsModel(
        FTests, [this](const TTestRow &T) { return FConn ? FConn->TestService().StatusText(T) : QString(); },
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
    // Column widths come from the model, one section per column.
    for (int C = 0; C < TTestsModel::ColumnCount; ++C)
        lvTests->header()->resizeSection(C, TTestsModel::ColumnWidth(C));
    // The selected test stays visibly highlighted when the focus is elsewhere.
    QPalette Pal = lvTests->palette();
    Pal.setColor(QPalette::Inactive, QPalette::Highlight, Pal.color(QPalette::Active, QPalette::Highlight));
    Pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 Pal.color(QPalette::Active, QPalette::HighlightedText));
    lvTests->setPalette(Pal);
    connect(lvTests->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lvTestsSelectItem(); });
    Layout->addWidget(lvTests, 1);

    BuildLivePanel(Page);
}

void TfrmCorvane::LoadTests()
{
    QList<TTestRow> Rows;
    // If the read fails, FTests and the view keep their previous rows.
    if (!Guarded([&] { Rows = FConn->TestService().Tests(); }, true))
        return;
    FTests = std::move(Rows);
    FillTests();
    LoadLive();
    // For example "12 tests, read 14:05:09", using the local long time format without the zone.
    SetStatus(QStringLiteral("%1 tests, read %2").arg(FTests.size()).arg(LongTimeText(NowLocal().time())));
}

void TfrmCorvane::FillTests()
{
    FFillingTests = true;
    // The scope guard clears the flag on every exit, including an early one.
    const auto Attach = qScopeGuard([this] { FFillingTests = false; });

    // Repaints are held off while the model resets.
    lvTests->setUpdatesEnabled(false);
    FTestsModel->Reset();
    lvTests->setUpdatesEnabled(true);

    // Keeps FSelectedId if it is still listed; otherwise it takes the first running test, else the
    // first row. For example, id 9 missing from rows [3 stopped, 5 running] selects id 5. An empty
    // list sets 0.
    int Chosen = -1;
    for (int I = 0; I < FTests.size() && Chosen < 0; ++I)
        if (FTests[I].Id == FSelectedId)
            Chosen = I;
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
        lvTests->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        lvTests->scrollTo(Index, QAbstractItemView::EnsureVisible);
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
    // Reselecting the same test neither updates the buttons nor reloads the live panel.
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
