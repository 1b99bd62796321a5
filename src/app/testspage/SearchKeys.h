#pragma once

#include "AELabContract.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Search text as the filter compares it: compatibility-decomposed, combining marks dropped, case
// folded, and "ß" written "ss" (so "Straße" is found by "strasse" and "STRASSE" alike).
QString FoldForSearch(const QString &Text);

// What the filter searches in a test: its id, Ekovar, title, object, operator and status text, each
// folded, one per line (so that no word matches across two of them), in UTF-8: half the memory of
// UTF-16 for the mostly Latin texts, and a byte match of UTF-8 words is a match of their letters.
// Safe on any thread.
QByteArray TestSearchKey(const TTestRow &T, const QString &StatusText);
// The same key from the texts of a row's cells, Cell(Column) giving the text of a tests list column.
QByteArray CellsSearchKey(const std::function<QString(int Column)> &Cell);
