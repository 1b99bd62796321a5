#pragma once

#include <QString>

// Counts as every text of the window writes them: thousands grouped as the locale groups them, and
// the noun singular or plural as the language wants it for the count.
QString NumberText(qint64 N);

// The count form for tr()'s n: counts beyond an int take the plural as any large count does.
int CountForm(qint64 N);
// N things as Counted says them, Counted being the translation of a "%n thing(s)" text for
// CountForm(N): tr("%n hit(s)", nullptr, CountForm(N)) gives "1 Treffer". The number comes out grouped
// as NumberText groups it; a text no translation took keeps its English source, whose "(s)" is read
// as English reads it ("1 hit", "2 hits").
QString CountText(qint64 N, const QString &Counted);
