#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAbstractItemView;
class QHeaderView;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;

// The window's lists and button bars are all built here, so that they look and behave alike.

struct TListColumn
{
    const char *Caption;
    int Width;          // the least width, in pixels at the design font
    bool Right;         // numbers are right-aligned
    const char *Sample; // the widest content expected; the column is made wide enough for it
};

// The caption as the header shows it, in the language in use; Caption itself is the column's key.
QString ColumnCaption(const TListColumn &Column);

// The page's layout: the same margins on every tab.
QVBoxLayout *NewPageLayout(QWidget *Page);
// A bar of controls across the top of a page, left-aligned, that wraps onto a further line where the
// page is too narrow for it.
QWidget *NewButtonBar(QWidget *Page, const QList<QWidget *> &Controls);
// A report-style list: whole rows, one selected at a time, no editing, the selection kept visible
// when the focus leaves the list, its focus shown even with no current row. Name it for screen
// readers (setAccessibleName): a list has no caption of its own.
QTreeWidget *NewListView(QWidget *Parent, const QList<TListColumn> &Columns);
void KeepSelectionVisible(QAbstractItemView *View);
// The selected row of such a list, -1 when none is.
int SelectedRow(const QTreeWidget *List);
// Sets the header's captions, alignments and widths (at least Width, wide enough for Sample).
void ApplyColumns(QHeaderView *Header, const QList<TListColumn> &Columns);
int ColumnWidthFor(const QWidget *View, const TListColumn &Column);
// Keeps View's columns within its width: the yielding columns (texts that read well cut short, with
// their whole text in a tooltip) narrow as the view does, down to a few characters each, before any
// other column is pushed out of sight; the columns of a tier together, a tier only once the ones
// before it are as narrow as they go. Each keeps the width it was last given while there is room.
void YieldColumns(QTreeView *View, const QList<QList<int>> &Tiers);
// The least width a yielding column narrows to.
int YieldingMinWidth(const QWidget *View);

// A row of a list built by NewListView, its cells aligned as their columns.
QTreeWidgetItem *NewListRow(const QList<TListColumn> &Columns, const QStringList &Texts);

// Writes a row's cells from the first column on.
void SetRowTexts(QTreeWidgetItem *Row, const QStringList &Texts);
// Brings a list built by NewListView to Keys, one row per key in that order, in place: a row whose key
// stays keeps its item, and so the selection, the current row and the scroll position stay with it;
// other rows are dropped or made. Fill writes row Index's cells (a cell written with the text it has
// is not redrawn). Keys name rows uniquely; a repeated key is told apart by its occurrence.
void SyncListRows(QTreeWidget *List, const QList<TListColumn> &Columns, const QStringList &Keys,
                  const std::function<void(QTreeWidgetItem *Row, int Index)> &Fill);
