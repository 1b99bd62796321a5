#pragma once

#include <QList>
#include <QString>

class QAbstractItemView;
class QHeaderView;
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

// The page's layout: the same margins on every tab.
QVBoxLayout *NewPageLayout(QWidget *Page);
// A bar of controls across the top of a page, left-aligned.
QWidget *NewButtonBar(QWidget *Page, const QList<QWidget *> &Controls);
// A report-style list: whole rows, one selected at a time, no editing, the selection kept visible
// when the focus leaves the list.
QTreeWidget *NewListView(QWidget *Parent, const QList<TListColumn> &Columns);
void KeepSelectionVisible(QAbstractItemView *View);
// Sets the header's captions, alignments and widths (at least Width, wide enough for Sample).
void ApplyColumns(QHeaderView *Header, const QList<TListColumn> &Columns);
int ColumnWidthFor(const QWidget *View, const TListColumn &Column);
// A row of a list built by NewListView, its cells aligned as their columns.
QTreeWidgetItem *NewListRow(const QList<TListColumn> &Columns, const QStringList &Texts);
