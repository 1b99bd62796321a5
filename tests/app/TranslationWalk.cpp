/*
 * Parses a Qt .ts translation file into one entry per message. From those entries it derives the
 * texts kept unchanged and the words that only the English sources use. EnglishLeft combines these
 * with the data's own texts to flag captions still holding English, and ShownTexts gathers the
 * visible captions of a widget tree. ReadTs reports an unopened file or an XML error through
 * googletest's EXPECT macros, so it must run inside a test.
 */
#include "TranslationWalk.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>
#include <QXmlStreamReader>

#include <algorithm>

#include <gtest/gtest.h>

QList<TTsEntry> ReadTs(const QString &Path)
{
    QFile F(Path);
    // A failed open marks the test failed but does not return early.
    EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << Path.toStdString();
    QList<TTsEntry> Out;
    QString Context;
    // Set at each message and read by its translation: a plural message gives its forms in
    // numerusform children instead of the translation's own text.
    bool Numerus = false;
    QXmlStreamReader X(&F);
    while (!X.atEnd()) {
        X.readNext();
        if (!X.isStartElement())
            continue;
        if (X.name() == u"name") {
            Context = X.readElementText();
        } else if (X.name() == u"message") {
            Numerus = X.attributes().value(QLatin1String("numerus")) == u"yes";
            // Source and translation fill Out.last(), so they belong to the latest message;
            // elements before the first message are skipped below.
            Out.append({Context, {}, false, {}});
        } else if (Out.isEmpty()) {
            continue;
        } else if (X.name() == u"source") {
            Out.last().Source = X.readElementText();
        } else if (X.name() == u"translation") {
            const auto Type = X.attributes().value(QLatin1String("type"));
            Out.last().Unfinished = Type == u"unfinished" || Type == u"vanished" || Type == u"obsolete";
            // Not reading the text of a plural translation lets the loop go on into its
            // numerusform children, so a message with two forms gets two Translations.
            if (!Numerus)
                Out.last().Translations << X.readElementText();
        } else if (X.name() == u"numerusform") {
            Out.last().Translations << X.readElementText();
        }
    }
    EXPECT_FALSE(X.hasError()) << X.errorString().toStdString();
    return Out;
}

QSet<QString> SameInGerman(const QList<TTsEntry> &Entries)
{
    QSet<QString> Same;
    for (const TTsEntry &E : Entries)
        if (E.Translations.value(0) == E.Source)
            Same << QString(E.Source).remove(QLatin1Char('&'));
    return Same;
}

namespace {

QSet<QString> Words(const QString &Text)
{
    static const QRegularExpression Word(QStringLiteral("\\p{L}{2,}"));
    QSet<QString> Out;
    // The '&' goes first so that "Sa&ve" yields "save", not "sa" and "ve"; letters only, so "3 dB"
    // yields just "db".
    for (const auto &M : Word.globalMatch(QString(Text).remove(QLatin1Char('&'))))
        Out << M.captured().toLower();
    return Out;
}

} // namespace

QSet<QString> EnglishOnlyWords(const QList<TTsEntry> &Entries)
{
    QSet<QString> English, German;
    for (const TTsEntry &E : Entries) {
        English |= Words(E.Source);
        for (const QString &T : E.Translations)
            German |= Words(T);
    }
    return English - German;
}

QStringList EnglishLeft(const QStringList &German, const QStringList &English, const QStringList &Data,
                        const QList<TTsEntry> &Entries)
{
    QSet<QString> GermanWords;
    for (const TTsEntry &E : Entries)
        for (const QString &T : E.Translations)
            GermanWords |= Words(T);
    const QSet<QString> EnglishOnly = EnglishOnlyWords(Entries);
    // The longest first, so that a title is taken out whole before a class name inside it; each only
    // where it stands as words of its own ("rub" is not taken out of "Rubrik").
    QStringList Strip = Data;
    // An empty pattern would match at every place not next to a word character and fill the text
    // with spaces.
    Strip.removeAll(QString());
    Strip.removeDuplicates();
    std::sort(Strip.begin(), Strip.end(),
              [](const QString &A, const QString &B) { return A.size() > B.size(); });
    QList<QRegularExpression> Patterns;
    for (const QString &D : Strip)
        Patterns << QRegularExpression(QStringLiteral("(?<!\\w)%1(?!\\w)").arg(QRegularExpression::escape(D)),
                                       QRegularExpression::UseUnicodePropertiesOption);
    const auto Rest = [&Patterns](QString Text) {
        for (const QRegularExpression &P : Patterns)
            Text.replace(P, QStringLiteral(" "));
        return Text;
    };
    static const QRegularExpression Digits(QStringLiteral("[0-9]+"));
    QSet<QString> EnglishShapes;
    for (const QString &T : English)
        EnglishShapes << Rest(T).replace(Digits, QStringLiteral("#"));

    QStringList Left;
    for (const QString &T : German) {
        const QString R = Rest(T);
        const bool Alike = EnglishShapes.contains(QString(R).replace(Digits, QStringLiteral("#")));
        QStringList Found;
        for (const QString &W : Words(R))
            if (EnglishOnly.contains(W) || (Alike && !GermanWords.contains(W)))
                Found << W;
        if (!Found.isEmpty()) {
            // QSet order is unspecified; sorting keeps the report repeatable.
            Found.sort();
            Left << QStringLiteral("%1 [%2]").arg(T, Found.join(QLatin1Char(' ')));
        }
    }
    return Left;
}

QStringList ShownTexts(QWidget *Top, const QWidget *Skip)
{
    QStringList Out;
    const auto Add = [&Out](QString Text) {
        Text.remove(QLatin1Char('&'));
        if (Text.endsWith(QLatin1String(" *")))
            Text.chop(2);
        if (!Text.trimmed().isEmpty())
            Out << Text;
    };
    for (QWidget *W : Top->findChildren<QWidget *>()) {
        // isVisibleTo judges against Top, so this works before the window is shown; findChildren
        // is recursive, so a label inside a group box is listed as well as the box's title.
        if (!W->isVisibleTo(Top) || (Skip && Skip->isAncestorOf(W)))
            continue;
        if (auto *L = qobject_cast<QLabel *>(W))
            Add(L->text());
        else if (auto *B = qobject_cast<QAbstractButton *>(W))
            Add(B->text());
        else if (auto *G = qobject_cast<QGroupBox *>(W))
            Add(G->title());
    }
    return Out;
}
