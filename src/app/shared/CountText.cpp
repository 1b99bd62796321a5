#include "CountText.h"

#include <QLocale>

QString NumberText(qint64 N)
{
    QLocale Loc;
    // The C locale leaves groups out unless told: counts read alike whichever locale runs.
    Loc.setNumberOptions(Loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return Loc.toString(qlonglong(N));
}

QString CountText(qint64 N, const QString &One, const QString &Many)
{
    return NumberText(N) + QLatin1Char(' ') + (N == 1 ? One : Many);
}
