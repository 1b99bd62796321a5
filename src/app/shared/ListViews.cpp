/*
 * Builds the list views, page layouts and button bars that the window's tabs share. Column widths
 * are sized from the font and from translated samples. NewListView sets up a single-selection,
 * row-based tree widget whose header widths come from ApplyColumns. SyncListRows then reconciles
 * its top-level rows against a list of keys, storing each row's key in a user role of column 0.
 * YieldColumns attaches a helper, owned by the view, that narrows chosen columns tier by tier
 * whenever the viewport or another column changes size.
 */
#include "ListViews.h"

#include "Accessible.h"
#include "WrapLayout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QPalette>
#include <QSet>
#include <QStringList>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

QVBoxLayout *NewPageLayout(QWidget *Page)
{
    auto *Layout = new QVBoxLayout(Page);
    Layout->setContentsMargins(6, 6, 6, 6);
    Layout->setSpacing(6);
    return Layout;
}

QWidget *NewButtonBar(QWidget *Page, const QList<QWidget *> &Controls)
{
    auto *Bar = new QWidget(Page);
    auto *Row = new TWrapLayout(Bar);
    for (QWidget *W : Controls) {
        // Reparenting moves each control into the bar, which owns it from here on.
        W->setParent(Bar);
        Row->addWidget(W);
    }
    // The bar is added to the page's layout only when that layout is a box layout; otherwise it
    // stays unplaced in the page.
    if (auto *Layout = qobject_cast<QBoxLayout *>(Page->layout()))
        Layout->addWidget(Bar);
    return Bar;
}

void KeepSelectionVisible(QAbstractItemView *View)
{
    QPalette Pal = View->palette();
    // Copying the active highlight colours into the inactive group keeps the selected row looking
    // the same after focus moves elsewhere.
    Pal.setColor(QPalette::Inactive, QPalette::Highlight, Pal.color(QPalette::Active, QPalette::Highlight));
    Pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 Pal.color(QPalette::Active, QPalette::HighlightedText));
    View->setPalette(Pal);
}

int SelectedRow(const QTreeWidget *List)
{
    if (!List)
        return -1;
    const QList<QTreeWidgetItem *> Items = List->selectedItems();
    // Only top-level rows count, because indexOfTopLevelItem gives -1 for a selected child item.
    return Items.isEmpty() ? -1 : List->indexOfTopLevelItem(Items.first());
}

QString ColumnCaption(const TListColumn &Column)
{
    return QCoreApplication::translate("Columns", Column.Caption);
}

int ColumnWidthFor(const QWidget *View, const TListColumn &Column)
{
    // Room for the cell's margins on both sides and for the header's sort indicator.
    const QFontMetrics Metrics = View->fontMetrics();
    // A sample of words is the widest content in the language shown (German states run longer).
    const QString Sample = QCoreApplication::translate("ColumnSamples", Column.Sample);
    const int Content =
        std::max(Metrics.horizontalAdvance(Sample), Metrics.horizontalAdvance(ColumnCaption(Column)));
    // With averageCharWidth 7, a sample 120 pixels wide and a shorter caption, the content needs
    // 120 + 14 + 8 = 142. A Width of 100 therefore grows to 142, while a Width of 160 stays.
    return std::max(Column.Width, Content + 2 * Metrics.averageCharWidth() + 8);
}

void ApplyColumns(QHeaderView *Header, const QList<TListColumn> &Columns)
{
    // Entry C of Columns is header section C, so Columns must list the header's columns in order.
    for (int C = 0; C < Columns.size(); ++C)
        Header->resizeSection(C, ColumnWidthFor(Header, Columns[C]));
}

namespace {

class TColumnYield : public QObject
{
public:
    // Parented to the view, so the helper lives and dies with it. FWanted starts from each
    // yielding column's current width.
    TColumnYield(QTreeView *View, const QList<QList<int>> &Tiers) : QObject(View), FView(View), FTiers(Tiers)
    {
        QHeaderView *Header = View->header();
        for (const QList<int> &Tier : FTiers)
            for (int C : Tier)
                FWanted.insert(C, Header->sectionSize(C));
        View->viewport()->installEventFilter(this);
        // Resizes that Fit itself makes are recognised through FFitting and ignored. Fit therefore
        // never records its own narrowed widths as wishes, and never calls itself again from its
        // own resizes.
        connect(Header, &QHeaderView::sectionResized, this, [this](int Section, int, int Size) {
            if (FFitting)
                return;
            // The person or the program set a width: a yielding column keeps it as its wish, and
            // any other change leaves less or more room for the yielding ones.
            if (FWanted.contains(Section))
                FWanted[Section] = Size;
            else
                Fit();
        });
    }

    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // Only the viewport's resizes trigger a fit, and the event is still passed on unchanged.
        if (Event->type() == QEvent::Resize && Watched == FView->viewport())
            Fit();
        return QObject::eventFilter(Watched, Event);
    }

private:
    void Fit()
    {
        QHeaderView *Header = FView->header();
        int Taken = 0; // by the columns that never yield, and by the yielding ones as they wish
        for (int C = 0; C < Header->count(); ++C)
            if (!Header->isSectionHidden(C))
                Taken += FWanted.value(C, Header->sectionSize(C));
        // Over is how many pixels the columns, at their wished widths, exceed the viewport. Zero
        // or less leaves every yielding column at its wish.
        int Over = Taken - FView->viewport()->width();
        const int Least = YieldingMinWidth(FView);
        // Width starts from the wishes, so yielding columns that are not narrowed now are set back
        // to their wish and widen again once there is room.
        QHash<int, int> Width = FWanted;
        for (const QList<int> &Tier : FTiers) {
            int Give = 0; // what this tier can give up
            for (int C : Tier)
                if (!Header->isSectionHidden(C))
                    Give += std::max(0, FWanted[C] - Least);
            if (Over <= 0 || Give == 0)
                continue;
            // A tier gives no more than it can and no more than is still over. Later tiers are
            // narrowed only for what remains.
            const int Share = std::min(Over, Give);
            for (int C : Tier)
                if (!Header->isSectionHidden(C))
                    // Rounded up: a pixel short would leave the last column a pixel out of sight.
                    Width[C] =
                        FWanted[C] - int((qint64(std::max(0, FWanted[C] - Least)) * Share + Give - 1) / Give);
            // Rounding up can push Over below zero, which leaves every later tier at its wishes.
            Over -= Share;
        }
        FFitting = true;
        // Sections already at their target width are left alone, so no needless sectionResized
        // signals fire.
        for (auto It = Width.cbegin(); It != Width.cend(); ++It)
            if (Header->sectionSize(It.key()) != It.value())
                Header->resizeSection(It.key(), It.value());
        FFitting = false;
    }

    QTreeView *FView;
    QList<QList<int>> FTiers;
    QHash<int, int> FWanted;
    bool FFitting = false;
};

} // namespace

int YieldingMinWidth(const QWidget *View)
{
    // Five average characters plus 8 pixels of margin: at averageCharWidth 7 this is 43 pixels.
    return 5 * View->fontMetrics().averageCharWidth() + 8;
}

void YieldColumns(QTreeView *View, const QList<QList<int>> &Tiers)
{
    // The helper is owned by View through its QObject parent, so nothing is kept here.
    new TColumnYield(View, Tiers);
}

QTreeWidget *NewListView(QWidget *Parent, const QList<TListColumn> &Columns)
{
    auto *List = new QTreeWidget(Parent);
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setAllColumnsShowFocus(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setSortingEnabled(false);
    // Without a stretching last section, the widths stay as ApplyColumns and YieldColumns set
    // them.
    List->header()->setStretchLastSection(false);
    List->setColumnCount(int(Columns.size()));
    // A header item lets each caption carry its own alignment, and setHeaderItem gives the item to
    // the list.
    auto *Header = new QTreeWidgetItem;
    for (int C = 0; C < Columns.size(); ++C) {
        Header->setText(C, ColumnCaption(Columns[C]));
        Header->setTextAlignment(C, (Columns[C].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    List->setHeaderItem(Header);
    ApplyColumns(List->header(), Columns);
    KeepSelectionVisible(List);
    a11y::ShowFocusWithoutRow(List);
    return List;
}

QTreeWidgetItem *NewListRow(const QList<TListColumn> &Columns, const QStringList &Texts)
{
    // Texts fill the columns in order. Alignment is set only on right-aligned columns.
    auto *Item = new QTreeWidgetItem(Texts);
    for (int C = 0; C < Columns.size(); ++C)
        if (Columns[C].Right)
            Item->setTextAlignment(C, Qt::AlignRight | Qt::AlignVCenter);
    return Item;
}

void SetRowTexts(QTreeWidgetItem *Row, const QStringList &Texts)
{
    // Columns beyond the end of Texts keep their old text.
    for (int C = 0; C < Texts.size(); ++C)
        Row->setText(C, Texts[C]);
}

void SyncListRows(QTreeWidget *List, const QList<TListColumn> &Columns, const QStringList &Keys,
                  const std::function<void(QTreeWidgetItem *Row, int Index)> &Fill)
{
    // Each row's key is stored in column 0 under this role. A row without it reads as an empty
    // key.
    constexpr int KeyRole = Qt::UserRole + 1;
    QStringList Unique;
    Unique.reserve(Keys.size());
    QHash<QString, int> Seen;
    for (const QString &K : Keys) {
        // A repeated key gets its occurrence number after a NUL character: {"a", "b", "a"} becomes
        // "a", "b" and "a", NUL, "1", so each occurrence keeps its own row.
        const int N = Seen[K]++;
        Unique << (N == 0 ? K : K + QChar(0) + QString::number(N));
    }
    const QSet<QString> Wanted(Unique.cbegin(), Unique.cend());
    QHash<QString, QTreeWidgetItem *> Have;
    QList<int> Gone;
    // An existing row is kept only when its key is wanted and not yet claimed. A second row with
    // the same stored key goes to Gone.
    for (int I = 0; I < List->topLevelItemCount(); ++I) {
        const QString K = List->topLevelItem(I)->data(0, KeyRole).toString();
        if (Wanted.contains(K) && !Have.contains(K))
            Have.insert(K, List->topLevelItem(I));
        else
            Gone << I;
    }
    // The view would hand the selection of a row taken out to its neighbour: a row the person did
    // not choose. When theirs goes, nothing stays selected.
    for (int I : Gone)
        if (List->topLevelItem(I) == List->currentItem() || List->topLevelItem(I)->isSelected()) {
            List->setCurrentItem(nullptr);
            List->clearSelection();
            break;
        }
    // Rows are removed from the highest index down, so the indices still to be removed stay valid.
    for (auto I = Gone.crbegin(); I != Gone.crend(); ++I)
        delete List->takeTopLevelItem(*I);
    QTreeWidgetItem *const Current = List->currentItem();
    const QList<QTreeWidgetItem *> Selected = List->selectedItems();
    bool Moved = false;
    for (int I = 0; I < Unique.size(); ++I) {
        QTreeWidgetItem *Row = Have.value(Unique[I]);
        if (!Row) {
            Row = NewListRow(Columns, {});
            Row->setData(0, KeyRole, Unique[I]);
            List->insertTopLevelItem(I, Row);
        } else if (List->topLevelItem(I) != Row) {
            // Taken out and put back: the view forgets it was selected, which is restored below.
            List->insertTopLevelItem(I, List->takeTopLevelItem(List->indexOfTopLevelItem(Row)));
            Moved = true;
        }
        // Fill runs for every row, new or kept, with its final position.
        Fill(Row, I);
    }
    // Current and Selected were captured after the removals, so they hold only rows still in the
    // list. The current row is restored without changing the selection.
    if (Moved) {
        List->clearSelection();
        if (Current)
            List->setCurrentItem(Current, 0, QItemSelectionModel::NoUpdate);
        for (QTreeWidgetItem *Row : Selected)
            Row->setSelected(true);
    }
}
