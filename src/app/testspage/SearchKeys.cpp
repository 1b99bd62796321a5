#include "SearchKeys.h"

#include "TestsModel.h"

namespace {

constexpr int SearchColumns[] = {TTestsModel::colTest,   TTestsModel::colEkovar,   TTestsModel::colTitle,
                                 TTestsModel::colObject, TTestsModel::colOperator, TTestsModel::colStatus};

bool IsMark(QChar C)
{
    const QChar::Category Cat = C.category();
    return Cat == QChar::Mark_NonSpacing || Cat == QChar::Mark_SpacingCombining ||
           Cat == QChar::Mark_Enclosing;
}

QString FoldSlowly(const QString &Text)
{
    const QString Decomposed = Text.normalized(QString::NormalizationForm_KD);
    QString Bare;
    Bare.reserve(Decomposed.size());
    for (QChar C : Decomposed)
        if (!IsMark(C))
            Bare += C;
    QString Folded = Bare.toCaseFolded();
    Folded.replace(QChar(0x00DF), QLatin1String("ss"));
    return Folded;
}

// The folding of every character of the Latin blocks, worked out once: these characters carry no
// combining mark of their own, so folding them one by one equals folding the whole text.
struct TFoldTable
{
    static constexpr char16_t End = 0x250;
    static constexpr quint8 Slow = 0xFF;
    struct TEntry
    {
        char16_t Chars[4];
        quint8 Count;
    };
    TEntry Entries[End];

    TFoldTable()
    {
        for (char16_t C = 0; C < End; ++C) {
            const QString F = FoldSlowly(QString(QChar(C)));
            TEntry &E = Entries[C];
            E.Count = F.size() <= 4 ? quint8(F.size()) : Slow;
            for (int I = 0; I < E.Count && I < 4; ++I)
                E.Chars[I] = F[I].unicode();
        }
    }
};

// Appends the folding of Text to Out, one table look-up a character for the Latin blocks.
void AppendFolded(QString &Out, const QString &Text)
{
    static const TFoldTable Table;
    const qsizetype Start = Out.size();
    Out.resize(Start + Text.size());
    qsizetype N = Start;
    for (QChar C : Text) {
        const char16_t U = C.unicode();
        const TFoldTable::TEntry *E = U < TFoldTable::End ? &Table.Entries[U] : nullptr;
        if (!E || E->Count == TFoldTable::Slow) {
            Out.truncate(Start);
            Out += FoldSlowly(Text);
            return;
        }
        if (N + E->Count > Out.size())
            Out.resize(N + E->Count + Text.size());
        char16_t *To = reinterpret_cast<char16_t *>(Out.data());
        for (int I = 0; I < E->Count; ++I)
            To[N++] = E->Chars[I];
    }
    Out.truncate(N);
}

QByteArray Utf8Key(const QString &Folded)
{
    // The conversion reserves room for three bytes a letter; a key is kept for as long as its row.
    QByteArray Key = Folded.toUtf8();
    Key.squeeze();
    return Key;
}

} // namespace

QString FoldForSearch(const QString &Text)
{
    QString Out;
    AppendFolded(Out, Text);
    return Out;
}

QByteArray CellsSearchKey(const std::function<QString(int Column)> &Cell)
{
    QString Key;
    Key.reserve(96);
    for (int C : SearchColumns) {
        if (C != SearchColumns[0])
            Key += QLatin1Char('\n');
        AppendFolded(Key, Cell(C));
    }
    return Utf8Key(Key);
}

QByteArray TestSearchKey(const TTestRow &T, const QString &StatusText)
{
    return CellsSearchKey([&](int Column) { return TTestsModel::CellText(T, Column, StatusText); });
}
