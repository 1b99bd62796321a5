#include "CountText.h"

#include <QLocale>

#include <algorithm>
#include <limits>

QString NumberText(qint64 N)
{
    QLocale Loc;
    // The C locale leaves groups out unless told: counts read alike whichever locale runs.
    Loc.setNumberOptions(Loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return Loc.toString(qlonglong(N));
}

int CountForm(qint64 N)
{
    return int(std::clamp<qint64>(N, 0, std::numeric_limits<int>::max()));
}

QString CountText(qint64 N, const QString &Counted)
{
    QString Text = Counted;
    // Qt wrote the count's form as plain digits where "%n" stood.
    const QString Plain = QString::number(CountForm(N));
    if (const qsizetype At = Text.indexOf(Plain); At >= 0)
        Text.replace(At, Plain.size(), NumberText(N));
    // English needs no translation file: its two forms come from the source's "(s)".
    Text.replace(QLatin1String("(s)"), N == 1 ? QString() : QStringLiteral("s"));
    return Text;
}
