#pragma once

#include "Procedure.h"

#include <QColor>
#include <QCoreApplication>
#include <QString>

// How a rule's state looks wherever it is shown (banner, board, tests list, summary): a colour and
// always a word beside it, so that the state reads without the colour too. -1 is "ok". The word is
// the language in use; files keep the level's own name (LevelName).
namespace alarmlevels {

inline QString LevelCaption(int Level)
{
    switch (Level) {
    case int(TAlarmLevel::Notice):
        return QCoreApplication::translate("AlarmLevels", "Notice");
    case int(TAlarmLevel::Warning):
        return QCoreApplication::translate("AlarmLevels", "Warning");
    case int(TAlarmLevel::Alarm):
        return QCoreApplication::translate("AlarmLevels", "Alarm");
    default:
        return QCoreApplication::translate("AlarmLevels", "OK");
    }
}

// The same within a sentence or a table cell, in lower case where the language writes it so: "alarm".
inline QString LevelWord(int Level)
{
    switch (Level) {
    case int(TAlarmLevel::Notice):
        return QCoreApplication::translate("AlarmLevels", "notice");
    case int(TAlarmLevel::Warning):
        return QCoreApplication::translate("AlarmLevels", "warning");
    case int(TAlarmLevel::Alarm):
        return QCoreApplication::translate("AlarmLevels", "alarm");
    default:
        return QCoreApplication::translate("AlarmLevels", "ok");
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
