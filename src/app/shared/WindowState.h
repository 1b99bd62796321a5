#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QHeaderView;
class QKeySequence;
class QLineEdit;
class QSettings;
class QShortcut;
class QSplitter;
class QWidget;

// The window as the user left it, in the settings file: its size, position and maximised state
// ("Window/<name>/..."), every splitter's sizes ("Splitters/<name>/Sizes"), every list header's
// column widths, order and sort ("Headers/<name>/..."), each keyed by objectName (a header without
// one by its view's). Objects without a name are skipped. Keys this code does not know are left
// alone; QSettings writes the file atomically.
//
// Restoring never fails: a value that is missing or damaged, a header saved with another number
// of columns, or splitter sizes for another number of panes leave that part as built, and a window
// saved on a screen that is gone is placed onto one that is there.
void SaveWindowState(QSettings &Settings, const QWidget &Window, const QList<QSplitter *> &Splitters,
                     const QList<QHeaderView *> &Headers);
void RestoreWindowState(QSettings &Settings, QWidget &Window, const QList<QSplitter *> &Splitters,
                        const QList<QHeaderView *> &Headers);

// Columns remembered while another language was shown are widened to the widths made for the
// language shown, where those are wider; the pixels this added to Header are given once, so that a
// pane beside it can make that room.
int TakeWidthAddedForLanguage(QHeaderView &Header);

// A named choice of the window ("Values/<name>"), such as the chosen plot or the tests' status
// choice. Restoring gives Default unless the stored text is one of Allowed.
void SaveWindowValue(QSettings &Settings, const QString &Name, const QString &Value);
QString RestoreWindowValue(QSettings &Settings, const QString &Name, const QStringList &Allowed,
                           const QString &Default);

// A window rectangle moved and shrunk, if need be, onto the current screen that shows most of it,
// or centred on the primary screen when none shows any of it.
QRect FitOnScreens(const QRect &Rect);

// Gives a control a keyboard shortcut and names it in the tooltip ("Refresh (Ctrl+R)"); calling
// again replaces both. A line edit's shortcut puts the focus into it and selects its text.
void AddShortcut(QAbstractButton *Button, const QKeySequence &Keys);
QShortcut *AddShortcut(QLineEdit *Edit, const QKeySequence &Keys);
