#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// One colour per hit class, the same in the chart, its legend, the exports, the hits list and the lab
// server's report (which keeps its own copy of this table). The classes the lab uses have fixed
// colours; any other class takes one by its name, so no class changes colour with the order in which
// classes happen to arrive. The colours stay apart under protanopia, deuteranopia and tritanopia.
namespace classcolors {

// Letter case is ignored.
QColor ClassColor(const QString &ClassText);
// Legends list crack, leak, rub, noise, then any other class by name (letter case ignored).
bool ClassBefore(const QString &A, const QString &B);
// A dot of the class's colour, as lists show beside the class's name.
QIcon ClassMark(const QString &ClassText);

} // namespace classcolors
