// Placeholder definitions until the Tests tab's own files land; each one is removed as its real
// definition arrives. Nothing here may remain in a finished build.
#include "CorvaneMain.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QLabel>
#include <QVBoxLayout>

// Creates the page's vertical layout, a bar of seven buttons parented to Page and the tests view,
// then calls BuildLivePanel last, because that panel appends itself to the layout installed here.
void TfrmCorvane::BuildTestsPage(QWidget *Page)
{
    auto *layout = new QVBoxLayout(Page);
    auto *bar = new QHBoxLayout;
    btnRefresh = new QPushButton("Refresh", Page);
    btnNewTest = new QPushButton("New test...", Page);
    btnMark = new QPushButton("Mark...", Page);
    btnStop = new QPushButton("Stop", Page);
    btnReport = new QPushButton("Report", Page);
    btnApprove = new QPushButton("Approve...", Page);
    btnRevise = new QPushButton("Revise...", Page);
    for (auto *b : {btnRefresh, btnNewTest, btnMark, btnStop, btnReport, btnApprove, btnRevise})
        bar->addWidget(b);
    layout->addLayout(bar);
    lvTests = new QTreeView(Page);
    layout->addWidget(lvTests);
    BuildLivePanel(Page);
}
void TfrmCorvane::BuildLivePanel(QWidget *Parent)
{
    pnlLive = new QWidget(Parent);
    lblLive = new QLabel(pnlLive);
    lvEvents = new QTreeWidget(pnlLive);
    // Parent->layout() must already exist; BuildTestsPage creates it before this call, so the live
    // panel sits below the tests view.
    Parent->layout()->addWidget(pnlLive);
}
void TfrmCorvane::LoadTests() {}
void TfrmCorvane::FillTests() {}
void TfrmCorvane::LoadLive() {}
// Only the label text changes; the events list keeps whatever rows it has.
void TfrmCorvane::ClearLive(const QString &Text) { lblLive->setText(Text); }
QDateTime TfrmCorvane::UtcToDateTime(const QString &) { return {}; }
void TfrmCorvane::btnRefreshClick() {}
void TfrmCorvane::btnNewTestClick() {}
void TfrmCorvane::btnMarkClick() {}
void TfrmCorvane::btnStopClick() {}
void TfrmCorvane::lvTestsSelectItem() {}
void TfrmCorvane::tmPollTimer() {}
