#pragma once

#include "Procedure.h"

#include <QColor>
#include <QString>

// How a rule's state looks wherever it is shown (banner, board, tests list, summary): a colour and
// always a word beside it, so that the state reads without the colour too. -1 is "ok".
namespace alarmlevels {

inline QString LevelCaption(int Level)
{
    switch (Level) {
    case int(TAlarmLevel::Notice):
        return QStringLiteral("Notice");
    case int(TAlarmLevel::Warning):
        return QStringLiteral("Warning");
    case int(TAlarmLevel::Alarm):
        return QStringLiteral("Alarm");
    default:
        return QStringLiteral("OK");
    }
}

// The band's background; its text is LevelTextColor.
inline QColor LevelColor(int Level)
{
    switch (Level) {
    case int(TAlarmLevel::Notice):
        return QColor(0x15, 0x65, 0xC0);
    case int(TAlarmLevel::Warning):
        return QColor(0xF9, 0xA8, 0x25);
    case int(TAlarmLevel::Alarm):
        return QColor(0xC6, 0x28, 0x28);
    default:
        return QColor(0x2E, 0x7D, 0x32);
    }
}

inline QColor LevelTextColor(int Level)
{
    return Level == int(TAlarmLevel::Warning) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace alarmlevels
