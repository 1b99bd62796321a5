#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

// Reading the German translation file and the texts a window shows, for the walks that look for
// English left under German.

struct TTsEntry
{
    QString Context, Source;
    bool Unfinished = false;
    QStringList Translations; // one, or one per plural form
};

QList<TTsEntry> ReadTs(const QString &Path);

// The texts German keeps as they are (a name, a unit, an international word): those the file gives
// unchanged, without mnemonic marks.
QSet<QString> SameInGerman(const QList<TTsEntry> &Entries);

// Words of the file's English that none of its German uses, folded to lower case: such a word shown
// under German escaped translation.
QSet<QString> EnglishOnlyWords(const QList<TTsEntry> &Entries);

// The texts of German that still hold English, each with its English words: a word of the file's
// English that none of its German uses, or, in a text shown alike under English (numbers aside), a
// word none of the file's German uses. Data, the texts that are the data's own (titles, class names,
// mark texts...), are taken out of every text first, where they stand as words of their own.
QStringList EnglishLeft(const QStringList &German, const QStringList &English, const QStringList &Data,
                        const QList<TTsEntry> &Entries);

// The texts a person reads: captions of labels, buttons and group boxes shown under Top (leaving out
// those under Skip), without mnemonic marks and the mark of a required field.
QStringList ShownTexts(QWidget *Top, const QWidget *Skip = nullptr);
