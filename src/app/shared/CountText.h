#pragma once

#include <QString>

// Counts as every text of the window writes them: thousands grouped as the locale groups them, and
// the noun singular for one ("1 hit", "15,623 hits").
QString NumberText(qint64 N);
QString CountText(qint64 N, const QString &One, const QString &Many);
