#pragma once

#include "LabRemote.h"

#include <QList>
#include <QString>
#include <QStringList>

// A user's agents text: "*" for every Ekovar of the user's company, "in:" followed by ids for
// exactly those, anything else for none. Read leniently (blanks, letter case, stray pieces), written
// strictly, so whatever the server or an older client stored still opens, and what we store is clean.
struct TAgentsChoice
{
    bool All = false;
    QList<qint32> Ids;
};

TAgentsChoice ReadAgentsText(const QString &Text);

// The agents text as the users list shows it: "all Ekovars", the ids ("101, 102, 103") or "none".
QString AgentsShown(const QString &Text);

// The entries of the agents check list: position 0 is every Ekovar of the company, position p > 0
// is Dir[p - 1].
QString AllAgentsEntry();
QStringList AgentsPicks(const QList<TClientAgent> &Dir);

// The check list's starting value (ascending positions joined by ","); ids that Dir does not hold
// have no position and are left out.
QString AgentsTicked(const QString &Text, const QList<TClientAgent> &Dir);

// The text to store for the check list's value: "*" as soon as position 0 is ticked, else "in:"
// with the ticked agents' ids in the directory's order.
QString AgentsTextFromTicked(const QString &Ticked, const QList<TClientAgent> &Dir);

// The ticked positions of a check list's value, ascending, without duplicates or stray pieces.
QList<int> TickedPositions(const QString &Ticked, int Count);
