/*
 * Reads, checks and writes the JSON evaluation file of rules, and matches words in the texts of
 * marks. Three static tables drive the file handling: Kinds maps each rule kind to its file name
 * and caption, Levels maps alarm levels to names, and Params lists every setting with the kinds
 * that take it, its range and the TRule field it fills. ReadRule walks Params to read and check
 * each setting and to reject unknown keys, and WriteProcedure and RuleSettings walk the same table
 * to write settings out. The built-in text is parsed once by Shipped; it supplies defaults for
 * settings a user's rule leaves out, and it replaces a user's file that fails to read. FoldedWords
 * reduces text to case-folded words without accents, and ContainsWords matches phrases on those
 * words.
 */
#include "Procedure.h"

#include "DefaultProcedure.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>
#include <variant>

namespace {

// For the captions of the kinds' table; texts written out in a call are given to translate() itself,
// where the tools that gather them find them.
QString Tr(const char *Text)
{
    // The context "TProcedure" is the same one the QT_TRANSLATE_NOOP marks in Kinds use, so the
    // captions stored there untranslated are found in the catalogue when a caption is asked for.
    return QCoreApplication::translate("TProcedure", Text);
}

struct TKindName
{
    TRuleKind Kind;
    const char *Name;
    const char *Caption;
};

// Each lookup scans this table by value, so row order only sets the order of the kinds listed in
// error messages. Name is the kind's text in the file; Caption is translated only when KindCaption
// asks for it.
const TKindName Kinds[] = {
    {TRuleKind::HighAmplitude, "high-amplitude", QT_TRANSLATE_NOOP("TProcedure", "High-amplitude hit")},
    {TRuleKind::HoldActivity, "hold-activity", QT_TRANSLATE_NOOP("TProcedure", "Activity during a hold")},
    {TRuleKind::ChannelConcentrated, "channel-concentrated",
     QT_TRANSLATE_NOOP("TProcedure", "One channel concentrated")},
    {TRuleKind::RapidIncrease, "rapid-increase", QT_TRANSLATE_NOOP("TProcedure", "Rapid increase")},
    {TRuleKind::Silence, "silence", QT_TRANSLATE_NOOP("TProcedure", "Silence")},
    {TRuleKind::Stopped, "stopped", QT_TRANSLATE_NOOP("TProcedure", "Test stopped")},
};

// Indexed by int(TAlarmLevel): LevelName reads the entry at the level's value, and LevelFromName
// turns a position back into a level, so "warning" is 1. The order must follow the enum's values.
const char *const Levels[] = {"notice", "warning", "alarm"};

// One bit per kind by its enum value, so a KindMask can hold a set of kinds; this needs every enum
// value to be below 32.
constexpr unsigned Bit(TRuleKind K)
{
    return 1u << unsigned(K);
}
constexpr unsigned HitRules = Bit(TRuleKind::HighAmplitude) | Bit(TRuleKind::HoldActivity) |
                              Bit(TRuleKind::ChannelConcentrated) | Bit(TRuleKind::RapidIncrease);

// One setting of a rule in the file: its key, the kinds that take it, its range, and its field.
struct TParam
{
    const char *Key;
    unsigned KindMask;
    double Min;
    bool MinOpen; // the lowest value itself is not allowed
    double Max;
    // The kind of member pointer decides both how ReadParam parses the value (a list of texts, a
    // text, a whole number or a number) and which field of the rule receives it.
    std::variant<double TRule::*, int TRule::*, QString TRule::*, QStringList TRule::*> Field;
    bool Words = false; // a list of words to find in marks, not of class names
};

// A setting shared by several kinds appears once with all their bits, as "minHits" does. The row
// order is the order in which settings are checked and written. For list rows, Min and Max are
// never read, because ReadParam checks ranges only for numbers.
const TParam Params[] = {
    {"classes", HitRules, 0, false, 0, &TRule::Classes},
    {"minDb", Bit(TRuleKind::HighAmplitude), 0, false, 200, &TRule::MinDb},
    {"holdWords", Bit(TRuleKind::HoldActivity) | Bit(TRuleKind::ChannelConcentrated), 0, false, 0,
     &TRule::HoldWords, true},
    {"settlingMinutes", Bit(TRuleKind::HoldActivity), 0, false, 1440, &TRule::SettlingMinutes},
    {"maxHits", Bit(TRuleKind::HoldActivity), 0, false, 1000000, &TRule::MaxHits},
    {"minHits", Bit(TRuleKind::ChannelConcentrated) | Bit(TRuleKind::RapidIncrease), 1, false, 1000000,
     &TRule::MinHits},
    {"windowMinutes", Bit(TRuleKind::RapidIncrease), 0, true, 1440, &TRule::WindowMinutes},
    {"factor", Bit(TRuleKind::RapidIncrease), 0, true, 1000, &TRule::Factor},
    // Below half a minute a quiet spell is every pause between two reloads.
    {"minutes", Bit(TRuleKind::Silence), 0.5, false, 1440, &TRule::Minutes},
};

QString Quote(const QString &S)
{
    return QLatin1Char('"') + S + QLatin1Char('"');
}

QString Number(double V)
{
    // Writes up to 10 significant digits, so 0.5 prints as "0.5" and 1000000 prints as "1000000"
    // rather than in exponent form.
    return QString::number(V, 'g', 10);
}

// Reads one setting into R; the empty text, or what is wrong with the value.
QString ReadParam(const TParam &P, const QJsonValue &V, TRule &R)
{
    const QString Name = Quote(QString::fromLatin1(P.Key));
    const QString Rule = Quote(R.Id);
    // Every element must be a non-blank string, and in a word list it must also hold a letter or
    // digit. Comparing Out's size with the array's size makes one bad element reject the whole
    // list instead of dropping quietly. A value that is not an array reads as an empty array, so
    // it fails through Out.isEmpty.
    if (auto F = std::get_if<QStringList TRule::*>(&P.Field)) {
        QStringList Out;
        const QJsonArray A = V.toArray();
        for (const QJsonValue &E : A)
            if (E.isString() && !E.toString().trimmed().isEmpty() &&
                (!P.Words || !FoldedWords(E.toString()).isEmpty()))
                Out << E.toString().trimmed();
        if (!V.isArray() || Out.isEmpty() || Out.size() != A.size()) {
            if (P.Words)
                return QCoreApplication::translate("TProcedure",
                                                   "Rule %1: %2 must be a list of one or more words with a "
                                                   "letter or digit, such as [\"hold\", \"Haltephase\"].")
                    .arg(Rule, Name);
            return QCoreApplication::translate("TProcedure", "Rule %1: %2 must be a list of one or more "
                                                             "class names, such as [\"crack\", \"leak\"].")
                .arg(Rule, Name);
        }
        R.*(*F) = Out;
        return {};
    }
    if (auto F = std::get_if<QString TRule::*>(&P.Field)) {
        if (!V.isString() || FoldedWords(V.toString()).isEmpty())
            return QCoreApplication::translate(
                       "TProcedure", "Rule %1: %2 must be a text with at least one letter or digit.")
                .arg(Rule, Name);
        // Stored trimmed, matching what the check above tested.
        R.*(*F) = V.toString().trimmed();
        return {};
    }
    const bool Whole = std::holds_alternative<int TRule::*>(P.Field);
    const double D = V.toDouble();
    const bool InRange = V.isDouble() && std::isfinite(D) && (P.MinOpen ? D > P.Min : D >= P.Min) &&
                         D <= P.Max && (!Whole || D == std::floor(D));
    if (!InRange) {
        if (Whole)
            return QCoreApplication::translate("TProcedure",
                                               "Rule %1: %2 must be a whole number from %3 to %4.")
                .arg(Rule, Name, Number(P.Min), Number(P.Max));
        if (P.MinOpen)
            return QCoreApplication::translate("TProcedure",
                                               "Rule %1: %2 must be a number above %3 and at most %4.")
                .arg(Rule, Name, Number(P.Min), Number(P.Max));
        return QCoreApplication::translate("TProcedure", "Rule %1: %2 must be a number from %3 to %4.")
            .arg(Rule, Name, Number(P.Min), Number(P.Max));
    }
    // The cast is exact: D is a whole number, and no range reaches past 1000000.
    if (Whole)
        R.*std::get<int TRule::*>(P.Field) = int(D);
    else
        R.*std::get<double TRule::*>(P.Field) = D;
    return {};
}

// Writes each field with the same JSON type ReadParam expects for it, so a file written here reads
// back unchanged.
QJsonValue WriteParam(const TParam &P, const TRule &R)
{
    if (auto F = std::get_if<QStringList TRule::*>(&P.Field))
        return QJsonArray::fromStringList(R.*(*F));
    if (auto F = std::get_if<QString TRule::*>(&P.Field))
        return R.*(*F);
    if (auto F = std::get_if<int TRule::*>(&P.Field))
        return R.*(*F);
    return R.*std::get<double TRule::*>(P.Field);
}

QString KnownKinds()
{
    QStringList Names;
    for (const TKindName &K : Kinds)
        Names << QString::fromLatin1(K.Name);
    return Names.join(QStringLiteral(", "));
}

// Lists the keys a kind takes, for the unknown-setting message. The old key "holdWord" is accepted
// but not listed.
QString SettingsOf(TRuleKind Kind)
{
    QStringList Keys{QStringLiteral("id"), QStringLiteral("kind"), QStringLiteral("level"),
                     QStringLiteral("on")};
    for (const TParam &P : Params)
        if (P.KindMask & Bit(Kind))
            Keys << QString::fromLatin1(P.Key);
    return Keys.join(QStringLiteral(", "));
}

// Reads one rule. Without Defaults (the shipped file itself) every setting of the kind must be
// there; otherwise a missing one takes the default rule's value of that kind.
QString ReadRule(const QJsonValue &V, int Position, const QList<TRule> *Defaults, QSet<QString> &Ids,
                 TRule &R)
{
    if (!V.isObject())
        return QCoreApplication::translate("TProcedure", "Rule %1 of the list is not an object in braces.")
            .arg(Position);
    const QJsonObject O = V.toObject();
    const QJsonValue Id = O.value(QLatin1String("id"));
    if (!Id.isString() || Id.toString().trimmed().isEmpty())
        return QCoreApplication::translate(
                   "TProcedure", "Rule %1 of the list has no \"id\": give every rule a name of its own.")
            .arg(Position);
    R.Id = Id.toString().trimmed();
    // Ids collects ids across the whole list, so a second rule with an id already seen is
    // rejected; comparison is on the trimmed text.
    if (Ids.contains(R.Id))
        return QCoreApplication::translate("TProcedure",
                                           "Rule %1 appears twice: give every rule an id of its own.")
            .arg(Quote(R.Id));
    Ids.insert(R.Id);
    if (!O.contains(QLatin1String("kind")))
        return QCoreApplication::translate("TProcedure", "Rule %1 has no \"kind\"; the kinds are: %2.")
            .arg(Quote(R.Id), KnownKinds());
    // A "kind" that is not a string reads as empty and fails as unknown; the message quotes its
    // variant text instead.
    const QString Kind = O.value(QLatin1String("kind")).toString();
    if (!KindFromName(Kind, R.Kind))
        return QCoreApplication::translate("TProcedure",
                                           "Rule %1 has the unknown kind %2; the kinds are: %3.")
            .arg(Quote(R.Id), Quote(O.value(QLatin1String("kind")).toVariant().toString()), KnownKinds());
    // The first default rule of the same kind becomes the base. The whole rule is copied and then
    // given back its own id, so level, "on" and any setting left out all take that default's
    // values.
    const TRule *Base = nullptr;
    if (Defaults)
        for (const TRule &D : *Defaults)
            if (D.Kind == R.Kind && !Base)
                Base = &D;
    if (Base) {
        const QString KeepId = R.Id;
        R = *Base;
        R.Id = KeepId;
    }
    if (O.contains(QLatin1String("level"))) {
        if (!LevelFromName(O.value(QLatin1String("level")).toString(), R.Level))
            return QCoreApplication::translate(
                       "TProcedure", "Rule %1 has the unknown level %2; use notice, warning or alarm.")
                .arg(Quote(R.Id), Quote(O.value(QLatin1String("level")).toVariant().toString()));
    } else if (!Base) {
        // Without a base, the level must be written out. A missing "on" leaves whatever value R
        // already holds.
        return QCoreApplication::translate("TProcedure", "Rule %1 has no \"level\".").arg(Quote(R.Id));
    }
    if (O.contains(QLatin1String("on"))) {
        if (!O.value(QLatin1String("on")).isBool())
            return QCoreApplication::translate("TProcedure", "Rule %1: \"on\" must be true or false.")
                .arg(Quote(R.Id));
        R.On = O.value(QLatin1String("on")).toBool();
    }
    // Files written before hold words became a list name one word.
    const QLatin1String OneHoldWord("holdWord");
    const bool TakesHoldWords =
        Bit(R.Kind) & (Bit(TRuleKind::HoldActivity) | Bit(TRuleKind::ChannelConcentrated));
    // Read before the Params loop, so a "holdWords" key in the same rule overrides the single old
    // word.
    if (TakesHoldWords && O.contains(OneHoldWord)) {
        const QJsonValue Word = O.value(OneHoldWord);
        if (!Word.isString() || FoldedWords(Word.toString()).isEmpty())
            return QCoreApplication::translate(
                       "TProcedure", "Rule %1: %2 must be a text with at least one letter or digit.")
                .arg(Quote(R.Id), Quote(OneHoldWord));
        R.HoldWords = QStringList{Word.toString().trimmed()};
    }
    for (const TParam &P : Params) {
        if (!(P.KindMask & Bit(R.Kind)))
            continue;
        const QString Key = QString::fromLatin1(P.Key);
        // Without a base, every setting of the kind must be present. With a base, a missing
        // setting keeps the default's value copied above.
        if (!O.contains(Key)) {
            if (!Base)
                return QCoreApplication::translate("TProcedure", "Rule %1 lacks the setting %2.")
                    .arg(Quote(R.Id), Quote(Key));
            continue;
        }
        const QString Error = ReadParam(P, O.value(Key), R);
        if (!Error.isEmpty())
            return Error;
    }
    // A misspelt setting would otherwise leave its default in force without a word.
    for (auto It = O.constBegin(); It != O.constEnd(); ++It) {
        const QString Key = It.key();
        // A key that belongs to another kind also counts as unknown: "minDb" on a silence rule is
        // rejected.
        bool Known = Key == QLatin1String("id") || Key == QLatin1String("kind") ||
                     Key == QLatin1String("level") || Key == QLatin1String("on") ||
                     (TakesHoldWords && Key == OneHoldWord);
        for (const TParam &P : Params)
            Known = Known || ((P.KindMask & Bit(R.Kind)) && Key == QLatin1String(P.Key));
        if (!Known)
            return QCoreApplication::translate("TProcedure",
                                               "Rule %1 has the unknown setting %2; a %3 rule takes: %4.")
                .arg(Quote(R.Id), Quote(Key), KindName(R.Kind), SettingsOf(R.Kind));
    }
    return {};
}

// Stops at the first error. Out is assigned only after every rule has read, so a failed read
// leaves the caller's procedure untouched.
QString ReadRules(const QByteArray &Json, const QList<TRule> *Defaults, TProcedure &Out)
{
    QJsonParseError ParseError;
    const QJsonDocument Doc = QJsonDocument::fromJson(Json, &ParseError);
    if (ParseError.error != QJsonParseError::NoError)
        return QCoreApplication::translate("TProcedure",
                                           "The evaluation file is not valid JSON: %1 at character %2.")
            .arg(ParseError.errorString())
            .arg(ParseError.offset);
    // For a document that is not an object, object() returns an empty object; the isObject test
    // rejects that case.
    const QJsonObject Root = Doc.object();
    if (!Doc.isObject() || !Root.value(QLatin1String("rules")).isArray())
        return QCoreApplication::translate("TProcedure",
                                           "The evaluation file must be an object with a list \"rules\".");
    // Only "version" and "rules" are allowed at the top; the value of "version" is not checked.
    for (auto It = Root.constBegin(); It != Root.constEnd(); ++It)
        if (It.key() != QLatin1String("rules") && It.key() != QLatin1String("version"))
            return QCoreApplication::translate(
                       "TProcedure",
                       "The evaluation file has the unknown setting %1; it takes \"version\" and \"rules\".")
                .arg(Quote(It.key()));
    const QJsonArray Rules = Root.value(QLatin1String("rules")).toArray();
    QSet<QString> Ids;
    TProcedure P;
    for (int I = 0; I < Rules.size(); ++I) {
        TRule R;
        // Rules are numbered from 1 in messages about a rule that has no usable id.
        const QString Error = ReadRule(Rules.at(I), I + 1, Defaults, Ids, R);
        if (!Error.isEmpty())
            return Error;
        P.Rules << R;
    }
    Out = P;
    return {};
}

const TProcedure &Shipped()
{
    // A function-local static, so the text is parsed once, on first use. It is read without
    // defaults, so the shipped text must write out every setting of every kind.
    static const TProcedure P = [] {
        TProcedure Out;
        const QString Error = ReadRules(QByteArray(DefaultProcedureText), nullptr, Out);
        // The shipped file is part of the program; its test keeps it readable.
        Q_ASSERT_X(Error.isEmpty(), "DefaultProcedure", qPrintable(Error));
        return Out;
    }();
    return P;
}

} // namespace

QString KindName(TRuleKind Kind)
{
    for (const TKindName &K : Kinds)
        if (K.Kind == Kind)
            return QString::fromLatin1(K.Name);
    // Empty for a kind that has no row in the table.
    return {};
}

bool KindFromName(const QString &Name, TRuleKind &Kind)
{
    for (const TKindName &K : Kinds)
        if (Name == QLatin1String(K.Name)) {
            Kind = K.Kind;
            return true;
        }
    return false;
}

QString KindCaption(TRuleKind Kind)
{
    for (const TKindName &K : Kinds)
        if (K.Kind == Kind)
            return Tr(K.Caption);
    return {};
}

QString LevelName(TAlarmLevel Level)
{
    return QString::fromLatin1(Levels[int(Level)]);
}

bool LevelFromName(const QString &Name, TAlarmLevel &Level)
{
    // 3 is the number of entries in Levels.
    for (int I = 0; I < 3; ++I)
        if (Name == QLatin1String(Levels[I])) {
            Level = TAlarmLevel(I);
            return true;
        }
    return false;
}

TProcedure DefaultProcedure()
{
    return Shipped();
}

QByteArray DefaultProcedureJson()
{
    return QByteArray(DefaultProcedureText);
}

// All or nothing: one bad rule discards the whole file, and the shipped procedure is returned
// together with the reason.
TProcedureRead ReadProcedure(const QByteArray &Json)
{
    TProcedureRead Out;
    const QString Error = ReadRules(Json, &Shipped().Rules, Out.Procedure);
    if (!Error.isEmpty()) {
        Out.Procedure = Shipped();
        Out.Error =
            Error + QLatin1Char(' ') +
            QCoreApplication::translate(
                "TProcedure", "The default evaluation stays in force: correct the file and load it again.");
    }
    return Out;
}

QByteArray WriteProcedure(const TProcedure &P)
{
    QJsonArray Rules;
    for (const TRule &R : P.Rules) {
        QJsonObject O{{QStringLiteral("id"), R.Id},
                      {QStringLiteral("kind"), KindName(R.Kind)},
                      {QStringLiteral("level"), LevelName(R.Level)},
                      {QStringLiteral("on"), R.On}};
        for (const TParam &Param : Params)
            if (Param.KindMask & Bit(R.Kind))
                O.insert(QString::fromLatin1(Param.Key), WriteParam(Param, R));
        Rules.append(O);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("rules"), Rules}})
        .toJson(QJsonDocument::Indented);
}

TProcedureRead LoadProcedureFile(const QString &Path)
{
    const TFileRead File = ReadWholeFile(Path, MaxProcedureBytes);
    // A missing file is not an error: the shipped rules apply and the error stays empty. Any other
    // failure also returns the shipped rules, but with a message.
    if (File.Kind == TFileReadKind::Missing)
        return {Shipped(), {}};
    if (!File.Ok())
        return {Shipped(),
                QCoreApplication::translate(
                    "TProcedure",
                    "Cannot read the evaluation file %1: %2. The default evaluation stays in force.")
                    .arg(QDir::toNativeSeparators(Path), File.Error)};
    TProcedureRead R = ReadProcedure(File.Bytes);
    if (!R.Error.isEmpty())
        R.Error = QDir::toNativeSeparators(Path) + QStringLiteral(": ") + R.Error;
    return R;
}

QString SaveProcedureFile(const QString &Path, const TProcedure &P)
{
    const QString Where = QDir::toNativeSeparators(Path);
    // Creates the folder before writing, so a first save into a new settings folder can succeed.
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        return QCoreApplication::translate("TProcedure",
                                           "Cannot create the folder of %1: check that it may be written.")
            .arg(Where);
    const TFileWrite W = WriteWholeFile(Path, WriteProcedure(P));
    if (!W.Ok())
        return QCoreApplication::translate("TProcedure",
                                           "The evaluation was not saved to %1: %2. The file keeps the rules "
                                           "it had; free some space or check the folder, then save again.")
            .arg(Where, W.Error);
    return {};
}

QStringList FoldedWords(const QString &Text)
{
    // NFKD decomposition splits an accented letter into its base letter plus combining marks,
    // which the loop drops, and splits ligatures into their letters. So "Übung" becomes "ubung"
    // after folding, and the ligature "ﬁ" becomes "fi".
    const QString Decomposed = Text.normalized(QString::NormalizationForm_KD);
    QStringList Words;
    QString Word;
    for (const QChar C : Decomposed) {
        const QChar::Category Cat = C.category();
        if (Cat == QChar::Mark_NonSpacing || Cat == QChar::Mark_SpacingCombining ||
            Cat == QChar::Mark_Enclosing)
            continue;
        // Any character that is not a letter or digit ends a word, so "hold-2" gives the words
        // "hold" and "2".
        if (C.isLetterOrNumber()) {
            Word += C;
        } else if (!Word.isEmpty()) {
            Words << Word.toCaseFolded();
            Word.clear();
        }
    }
    if (!Word.isEmpty())
        Words << Word.toCaseFolded();
    return Words;
}

bool ContainsWords(const QString &Text, const QString &Phrase)
{
    const QStringList Want = FoldedWords(Phrase);
    const QStringList Have = FoldedWords(Text);
    if (Want.isEmpty())
        return false;
    // The phrase's words must appear consecutively and as whole words. "hold" matches "Hold phase
    // 2" but not "holding", and "hold phase" does not match "phase hold". A phrase with no words
    // never matches.
    for (qsizetype I = 0; I + Want.size() <= Have.size(); ++I) {
        qsizetype J = 0;
        while (J < Want.size() && Have[I + J] == Want[J])
            ++J;
        if (J == Want.size())
            return true;
    }
    return false;
}

bool ContainsAnyWords(const QString &Text, const QStringList &Phrases)
{
    // True as soon as any one phrase matches; an empty list never matches.
    for (const QString &Phrase : Phrases)
        if (ContainsWords(Text, Phrase))
            return true;
    return false;
}

// Pairs of setting key and display text, in Params order, for the kind's settings only. Lists are
// joined with ", ", and numbers use the same form as the error messages.
QList<QPair<QString, QString>> RuleSettings(const TRule &R)
{
    QList<QPair<QString, QString>> Out;
    for (const TParam &P : Params) {
        if (!(P.KindMask & Bit(R.Kind)))
            continue;
        QString Value;
        if (auto F = std::get_if<QStringList TRule::*>(&P.Field))
            Value = (R.*(*F)).join(QStringLiteral(", "));
        else if (auto F = std::get_if<QString TRule::*>(&P.Field))
            Value = R.*(*F);
        else if (auto F = std::get_if<int TRule::*>(&P.Field))
            Value = QString::number(R.*(*F));
        else
            Value = Number(R.*std::get<double TRule::*>(P.Field));
        Out.append({QString::fromLatin1(P.Key), Value});
    }
    return Out;
}
