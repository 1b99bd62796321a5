/*
 * Converts between a user's stored agents text and the positions of a check list built from an
 * agent directory. ReadAgentsText parses the stored text, and AgentsShown formats it for the users
 * list. AgentsPicks builds the list's entries, with position 0 standing for every agent of the
 * company and position p for Dir[p - 1]; AgentsTicked and AgentsTextFromTicked map text to
 * positions and back through that same numbering, so both must be given the same Dir as the picks.
 */
#include "AgentsText.h"

#include <QCoreApplication>

#include <algorithm>

TAgentsChoice ReadAgentsText(const QString &Text)
{
    TAgentsChoice choice;
    const QString text = Text.trimmed();
    // Only a lone "*" once blanks are trimmed means all; "*" followed by anything else falls
    // through to the checks below.
    if (text == QLatin1String("*")) {
        choice.All = true;
        return choice;
    }
    // Text without the "in:" prefix, in any letter case, leaves the choice empty, which means no
    // agents.
    if (!text.startsWith(QLatin1String("in:"), Qt::CaseInsensitive))
        return choice;
    const QStringList pieces = text.mid(3).split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        bool ok = false;
        const qint32 id = piece.trimmed().toInt(&ok, 10);
        // Pieces that are not decimal integers are skipped: "in: 101, x,102" gives 101 and 102;
        // repeated ids are kept as they come.
        if (ok)
            choice.Ids << id;
    }
    return choice;
}

QString AgentsShown(const QString &Text)
{
    const TAgentsChoice choice = ReadAgentsText(Text);
    if (choice.All)
        return QCoreApplication::translate("AgentsText", "all Ekovars");
    if (choice.Ids.isEmpty())
        return QCoreApplication::translate("AgentsText", "none");
    QStringList ids;
    for (qint32 id : choice.Ids)
        ids << QString::number(id);
    return ids.join(QStringLiteral(", "));
}

QString AllAgentsEntry()
{
    return QCoreApplication::translate("AgentsText", "All Ekovars of the company");
}

QStringList AgentsPicks(const QList<TClientAgent> &Dir)
{
    QStringList picks{AllAgentsEntry()};
    for (const TClientAgent &a : Dir) {
        QString entry = QString::number(a.AgentId);
        if (!a.Name.isEmpty())
            entry += QStringLiteral("  -  ") + a.Name;
        picks << entry;
    }
    return picks;
}

QString AgentsTicked(const QString &Text, const QList<TClientAgent> &Dir)
{
    const TAgentsChoice choice = ReadAgentsText(Text);
    // "0" ticks the all-of-company entry and nothing else.
    if (choice.All)
        return QStringLiteral("0");
    QStringList ticked;
    for (qsizetype i = 0; i < Dir.size(); ++i)
        if (choice.Ids.contains(Dir[i].AgentId))
            ticked << QString::number(i + 1);
    return ticked.join(QLatin1Char(','));
}

QList<int> TickedPositions(const QString &Ticked, int Count)
{
    QList<int> positions;
    for (const QString &piece : Ticked.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int p = piece.trimmed().toInt(&ok, 10);
        // Out-of-range and repeated pieces are dropped: with Count 3, "2, 0,5,2,x" gives [0, 2].
        if (ok && p >= 0 && p < Count && !positions.contains(p))
            positions << p;
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

QString AgentsTextFromTicked(const QString &Ticked, const QList<TClientAgent> &Dir)
{
    QString text = QStringLiteral("in:");
    // Count is Dir's size plus one for the all entry, so every p reaching Dir[p - 1] below is
    // between 1 and Dir's size.
    for (int p : TickedPositions(Ticked, int(Dir.size()) + 1)) {
        // Positions come sorted, so a ticked 0 is seen first and returns "*" before any id is
        // added.
        if (p == 0)
            return QStringLiteral("*");
        if (text != QLatin1String("in:"))
            text += QLatin1Char(',');
        text += QString::number(Dir[p - 1].AgentId);
    }
    // With nothing ticked the text stays "in:", which ReadAgentsText reads as no agents.
    return text;
}
