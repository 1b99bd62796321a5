#include "UtcText.h"

#include "HitPlots.h"

QDateTime UtcToDateTime(const QString &Utc)
{
    const qint64 Ms = hitplots::UtcMs(Utc);
    return Ms == hitplots::NoTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(Ms, Qt::UTC);
}
