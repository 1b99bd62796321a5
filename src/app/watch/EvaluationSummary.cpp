/*
 * Builds an evaluation summary of one test and renders it three ways. Summarize makes a single
 * pass over the hit series, tallying hits into sections. Section 0 holds everything before the
 * first timed mark, and each later section S is opened by the mark at Timed[S-1]. It then places
 * every alarm log entry in a section and worsens the outcome of its rule. SummaryCsv writes two
 * CSV tables; SummaryHtml writes a standalone printable page with a stylesheet; SummaryPaneHtml
 * writes a fragment with inline badge colours for a light or dark pane. Every rule column follows
 * Summary.Rules, which holds only the rules that are on.
 */
#include "EvaluationSummary.h"

#include "AlarmLevels.h"
#include "ClassColors.h"
#include "CountText.h"
#include "CsvExport.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The page's and the states' words, under the translators' name for the summary.
struct TSummaryText
{
    // Every word of the page and of the states is translated in the one context
    // TEvaluationSummary.
    Q_DECLARE_TR_FUNCTIONS(TEvaluationSummary)
};

// Channels below this are counted in a flat table: the common case, and no hashing per hit.
constexpr qint32 FlatChannels = 1024;

// What one pass gathers for a section.
struct TTally
{
    // Hits counts every hit of the section, including those whose class index is beyond the class
    // count.
    qint64 Hits = 0;
    std::vector<qint64> ByClass;
    // Grows on demand up to the highest channel seen below FlatChannels. Channels that are
    // negative or at least FlatChannels go to OtherChannels.
    std::vector<qint64> LowChannels;
    QHash<qint32, qint64> OtherChannels;
    // Only meaningful when HasMax is true.
    float MaxDb = 0;
    bool HasMax = false;
};

// Takes the hold words of the first HoldActivity rule, whether it is on or not. When there is
// none, a default-constructed rule's words are used.
QStringList HoldWordsOf(const TProcedure &P)
{
    for (const TRule &R : P.Rules)
        if (R.Kind == TRuleKind::HoldActivity)
            return R.HoldWords;
    return TRule().HoldWords;
}

// The section a time falls in: the last whose start is at or before it, so that a hit at a mark's
// very time opens the new section. Section 0 takes everything before the first mark.
qsizetype SectionOf(const std::vector<qint64> &Starts, qint64 TimeMs)
{
    // Anything without a time belongs to section 0.
    if (TimeMs == NoTimeMs)
        return 0;
    // The search starts past Starts[0], the placeholder of section 0. Example: Starts {none, 1000,
    // 5000}. A time of 5000 gives upper_bound at index 3, so section 2. A time of 999 gives index
    // 1, so section 0.
    const auto It = std::upper_bound(Starts.begin() + 1, Starts.end(), TimeMs);
    return qsizetype(It - Starts.begin()) - 1;
}

void Worsen(TRuleOutcome &O, TAlarmLevel Level)
{
    // The first alarm sets the level; later ones keep the higher of the two levels. Alarms counts
    // every call.
    O.Level = O.Raised ? std::max(O.Level, Level) : Level;
    O.Raised = true;
    ++O.Alarms;
}

// Texts for people: "yyyy-MM-dd hh:mm:ss" in UTC, whole seconds.
QString TimeText(qint64 Ms)
{
    // left(19) keeps "yyyy-MM-dd hh:mm:ss" and drops anything after it. An unknown time gives an
    // empty text.
    return Ms == NoTimeMs ? QString() : MsToUtcText(Ms).left(19);
}

QString DurationText(qint64 Ms)
{
    // Hours are not folded into days. Example: 93784000 ms gives S = 93784, which prints as
    // "26:03:04".
    const qint64 S = Ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(S / 3600)
        .arg(S / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(S % 60, 2, 10, QLatin1Char('0'));
}

QString DbText(const std::optional<double> &Db)
{
    // One decimal in the CSV number format; empty when there is no value.
    return Db ? TCsvWriter::Number(*Db, 1) : QString();
}

QString ChannelsText(const QList<QPair<qint32, qint64>> &ByChannel)
{
    // The pairs are written in the order given, which Summarize sorts by channel, as "channel:
    // hits" joined by "; ".
    QStringList Parts;
    for (const auto &[Channel, Hits] : ByChannel)
        Parts << QStringLiteral("%1: %2").arg(Channel).arg(Hits);
    return Parts.join(QStringLiteral("; "));
}

QString SectionCaption(const TSummarySection &S)
{
    // The section before the first mark has no mark, so it gets a caption of its own.
    return S.MarkId == 0 && S.MarkText.isEmpty() ? TSummaryText::tr("Start of the test") : S.MarkText;
}

QString HitText(const TAlarmHit &H)
{
    // A negative index means no hit is attached to the alarm.
    if (H.Index < 0)
        return {};
    // The last two texts go into one arg call, so a class text that contains "%4" is not itself
    // substituted.
    return TSummaryText::tr("%1, channel %2, %3, %4 dB")
        .arg(TimeText(H.TimeMs))
        .arg(H.Channel)
        .arg(H.ClassText, QLocale().toString(H.AmplitudeDb, 'f', 1));
}

} // namespace

QString TRuleOutcome::StateName() const
{
    // A plain word, the level name or "ok", that the pages also use as a style class name.
    return Raised ? LevelName(Level) : QStringLiteral("ok");
}

QString TRuleOutcome::StateText() const
{
    // For the CSV: the state with its count, e.g. "alarm (3)"; just "ok" when nothing was raised.
    return Raised ? QStringLiteral("%1 (%2)").arg(StateName()).arg(Alarms) : StateName();
}

QString TRuleOutcome::StateCaption() const
{
    // The translated word for people; -1 asks for the word of the state with nothing raised.
    const QString Word = alarmlevels::LevelWord(Raised ? int(Level) : -1);
    return Raised ? QStringLiteral("%1 (%2)").arg(Word).arg(Alarms) : Word;
}

QString TSummarySection::KindName() const
{
    // Fixed English for the CSV. KindCaption below gives the translated word for the pages.
    return Kind == Hold ? QStringLiteral("hold") : QStringLiteral("load step");
}

QString TSummarySection::KindCaption() const
{
    return Kind == Hold ? TSummaryText::tr("hold") : TSummaryText::tr("load step");
}

// Only the rules that are on go into Out.Rules, and their order fixes every rule column of the
// sections and of the totals.
TEvaluationSummary Summarize(const THitSeries &Series, const QList<TTestMark> &Marks, const TTestRow &Row,
                             const TProcedure &Procedure, const QList<TAlarmLogEntry> &Alarms, qint64 NowMs)
{
    TEvaluationSummary Out;
    Out.TestId = Row.Id;
    Out.Running = Row.Running();
    for (const TRule &R : Procedure.Rules)
        if (R.On)
            Out.Rules << R;

    // Marks without a readable time cannot open a stretch; the evaluation skips them too.
    std::vector<std::pair<qint64, const TTestMark *>> Timed;
    for (const TTestMark &M : Marks)
        if (const qint64 Ms = UtcTextToMs(M.TimeUtc); Ms != NoTimeMs)
            Timed.push_back({Ms, &M});
    // Marks at the same time are ordered by id. A hit at that time falls into the last of them, so
    // each earlier one opens a section of zero length.
    std::sort(Timed.begin(), Timed.end(), [](const auto &A, const auto &B) {
        return A.first != B.first ? A.first < B.first : A.second->Id < B.second->Id;
    });
    // Starts[0] stands for section 0; Starts[S] for S > 0 is the time of Timed[S-1], in ascending
    // order.
    std::vector<qint64> Starts{NoTimeMs};
    for (const auto &[Ms, M] : Timed)
        Starts.push_back(Ms);

    // The one pass over the series. Hits mostly arrive in time order: the section of the previous
    // hit is tried before searching.
    std::vector<TTally> Tallies(Starts.size());
    // Each section counts by class index into a vector of this size.
    const size_t Classes = size_t(Series.ClassCount());
    for (TTally &T : Tallies)
        T.ByClass.assign(Classes, 0);
    qint64 FirstHitMs = NoTimeMs, LastHitMs = NoTimeMs;
    size_t Cur = 0;
    // The exclusive end of section S; the last section has no end.
    const auto Beyond = [&Starts](size_t S) {
        return S + 1 < Starts.size() ? Starts[S + 1] : std::numeric_limits<qint64>::max();
    };
    for (qsizetype I = 0; I < Series.Size(); ++I) {
        const THit &H = Series.At(I);
        // Hits without a time go to section 0. They do not move Cur and do not count toward the
        // first or last hit time.
        size_t S = 0;
        if (H.HasTime()) {
            const qint64 T = H.TimeMs();
            // While hits stay in the section of the previous hit, no search is needed. Only a hit
            // outside it triggers a search.
            if (!(T >= Starts[Cur] && T < Beyond(Cur)))
                Cur = size_t(SectionOf(Starts, T));
            S = Cur;
            FirstHitMs = FirstHitMs == NoTimeMs ? T : std::min(FirstHitMs, T);
            LastHitMs = LastHitMs == NoTimeMs ? T : std::max(LastHitMs, T);
        }
        TTally &Tally = Tallies[S];
        ++Tally.Hits;
        // A class index beyond the series' class count is left out of the class columns but still
        // counts in Hits.
        if (H.Class < Classes)
            ++Tally.ByClass[H.Class];
        // Channels 0 to 1023 are counted in the vector; all other channels go to the hash.
        if (H.Channel >= 0 && H.Channel < FlatChannels) {
            if (Tally.LowChannels.size() <= size_t(H.Channel))
                Tally.LowChannels.resize(size_t(H.Channel) + 1, 0);
            ++Tally.LowChannels[size_t(H.Channel)];
        } else
            ++Tally.OtherChannels[H.Channel];
        // NaN amplitudes are skipped; the first real amplitude sets the maximum.
        if (!std::isnan(H.AmplitudeDb) && (!Tally.HasMax || H.AmplitudeDb > Tally.MaxDb)) {
            Tally.MaxDb = H.AmplitudeDb;
            Tally.HasMax = true;
        }
    }

    // A start or stop the server did not give readably is taken from what was recorded.
    Out.StartMs = UtcTextToMs(Row.StartedUtc);
    // Without a readable start, the start is the earlier of the first mark and the first hit. With
    // no hits it is the first mark; with no marks it is the first hit.
    if (Out.StartMs == NoTimeMs)
        Out.StartMs =
            Starts.size() > 1 && (FirstHitMs == NoTimeMs || Starts[1] < FirstHitMs) ? Starts[1] : FirstHitMs;
    if (Out.Running) {
        // NowMs lets the caller fix "now"; without it the clock is read.
        Out.EndMs = NowMs != NoTimeMs ? NowMs : NowUtc().toMSecsSinceEpoch();
    } else {
        Out.EndMs = UtcTextToMs(Row.StoppedUtc);
        if (Out.EndMs == NoTimeMs)
            Out.EndMs = std::max(LastHitMs, Starts.back());
    }
    // The span is 0 when either end is unknown or the end lies before the start.
    const auto Span = [](qint64 From, qint64 To) {
        return From == NoTimeMs || To == NoTimeMs ? 0 : std::max<qint64>(0, To - From);
    };
    Out.DurationMs = Span(Out.StartMs, Out.EndMs);

    // The classes as every legend of the client orders them, not as they happened to arrive; a class
    // the series knows without a hit (from an answer that was refused) gets no column.
    std::vector<quint16> Order;
    // A class is given a column only when at least one section counted a hit of it.
    for (size_t C = 0; C < Classes; ++C) {
        qint64 Hits = 0;
        for (const TTally &T : Tallies)
            Hits += T.ByClass[C];
        if (Hits > 0)
            Order.push_back(quint16(C));
    }
    std::sort(Order.begin(), Order.end(), [&Series](quint16 A, quint16 B) {
        return classcolors::ClassBefore(Series.ClassText(A), Series.ClassText(B));
    });
    for (quint16 C : Order)
        Out.Classes << Series.ClassText(C);
    // Out.ByClass runs parallel to Out.Classes and is summed over the sections below.
    Out.ByClass.fill(0, Out.Classes.size());

    const QStringList HoldWords = HoldWordsOf(Procedure);
    QHash<qint64, qsizetype> SectionOfMark;
    for (size_t S = 0; S < Tallies.size(); ++S) {
        const TTally &T = Tallies[S];
        TSummarySection Sec;
        if (S > 0) {
            // Section S is opened by the mark at Timed[S-1].
            const TTestMark &M = *Timed[S - 1].second;
            Sec.MarkId = M.Id;
            Sec.MarkText = M.Text;
            Sec.Kind =
                ContainsAnyWords(M.Text, HoldWords) ? TSummarySection::Hold : TSummarySection::LoadStep;
            // This lets an alarm's "mark:<id>" episode find its section. With duplicate mark ids,
            // the later section replaces the earlier one.
            SectionOfMark.insert(M.Id, qsizetype(S));
        }
        // Section 0 starts when the test starts. The last section ends when the test ends; every
        // other section ends where the next one starts.
        Sec.StartMs = S > 0 ? Starts[S] : Out.StartMs;
        Sec.EndMs = S + 1 < Starts.size() ? Starts[S + 1] : Out.EndMs;
        Sec.DurationMs = Span(Sec.StartMs, Sec.EndMs);
        Sec.Hits = T.Hits;
        for (size_t C = 0; C < Order.size(); ++C) {
            Sec.ByClass << T.ByClass[Order[C]];
            Out.ByClass[qsizetype(C)] += T.ByClass[Order[C]];
        }
        // A channel is counted either in the vector or in the hash, never both, so sorting the
        // pairs orders them by channel alone.
        for (qint32 Ch = 0; Ch < qint32(T.LowChannels.size()); ++Ch)
            if (T.LowChannels[size_t(Ch)] > 0)
                Sec.ByChannel.append({Ch, T.LowChannels[size_t(Ch)]});
        for (auto It = T.OtherChannels.constBegin(); It != T.OtherChannels.constEnd(); ++It)
            Sec.ByChannel.append({It.key(), It.value()});
        std::sort(Sec.ByChannel.begin(), Sec.ByChannel.end());
        if (T.HasMax) {
            Sec.MaxDb = double(T.MaxDb);
            // The overall maximum is the highest of the sections' maxima.
            Out.MaxDb = Out.MaxDb ? std::max(*Out.MaxDb, *Sec.MaxDb) : *Sec.MaxDb;
        }
        // Each section starts with an outcome that is not raised for every rule that is on.
        Sec.Rules.fill(TRuleOutcome(), Out.Rules.size());
        Out.Hits += T.Hits;
        Out.Sections << Sec;
    }

    // Alarms by their episode ("start", "mark:<id>"); the others (silence, the stop, a mark gone
    // since) by their time.
    Out.RuleTotals.fill(TRuleOutcome(), Out.Rules.size());
    // With duplicate rule ids, the last index wins.
    QHash<QString, qsizetype> RuleIndex;
    for (qsizetype R = 0; R < Out.Rules.size(); ++R)
        RuleIndex.insert(Out.Rules[R].Id, R);
    for (const TAlarmLogEntry &E : Alarms) {
        // The key is expected as "<rule>/<episode>" with anything further after another "/". For
        // example, "burst/mark:42/3" of rule "burst" gives the episode "mark:42".
        const QString Prefix = E.RuleId + QLatin1Char('/');
        // The stretch only: the channel rule's episode adds its channel after it.
        const QString Episode =
            E.Key.startsWith(Prefix) ? E.Key.mid(Prefix.size()).section(QLatin1Char('/'), 0, 0) : QString();
        qsizetype S = -1;
        // The "start" episode always belongs to section 0.
        if (Episode == QLatin1String("start")) {
            S = 0;
        } else if (Episode.startsWith(QLatin1String("mark:"))) {
            bool Ok = false;
            // mid(5) skips "mark:".
            const qint64 Id = Episode.mid(5).toLongLong(&Ok);
            S = Ok ? SectionOfMark.value(Id, -1) : -1;
        }
        // An unknown episode, an id that does not parse, or a mark that is not among the timed
        // marks places the alarm by its own time.
        if (S < 0)
            S = SectionOf(Starts, E.TimeMs);
        // Every entry is listed and counted, even one of a rule that is off. Only the rules that
        // are on get an outcome.
        Out.Alarms.append({E, S});
        ++Out.AlarmsRaised;
        if (E.Acknowledged())
            ++Out.AlarmsAcknowledged;
        const auto R = RuleIndex.constFind(E.RuleId);
        if (R == RuleIndex.constEnd())
            continue;
        Worsen(Out.Sections[S].Rules[*R], E.Level);
        Worsen(Out.RuleTotals[*R], E.Level);
    }
    // stable_sort keeps the log's order among alarms with the same time.
    std::stable_sort(
        Out.Alarms.begin(), Out.Alarms.end(),
        [](const TSummaryAlarm &A, const TSummaryAlarm &B) { return A.Entry.TimeMs < B.Entry.TimeMs; });
    return Out;
}

// Writes the sections table with a total row, then the alarms table, joined by an extra CRLF.
QByteArray SummaryCsv(const TEvaluationSummary &Summary)
{
    // Headers are fixed English words, the same in every language, so that a sheet built on the
    // file keeps working; class names and rule ids are the data's own.
    QStringList Header{QStringLiteral("Section"),   QStringLiteral("Kind"),
                       QStringLiteral("Mark"),      QStringLiteral("Start (UTC)"),
                       QStringLiteral("End (UTC)"), QStringLiteral("Duration (s)"),
                       QStringLiteral("Hits")};
    // Class names and rule ids are data, so they pass through TCsvWriter::Text, as the other data
    // texts do.
    for (const QString &C : Summary.Classes)
        Header << TCsvWriter::Text(C);
    Header << QStringLiteral("Max dB") << QStringLiteral("Hits by channel");
    for (const TRule &R : Summary.Rules)
        Header << TCsvWriter::Text(R.Id);
    TCsvWriter Sections(Header);
    // Durations are written in seconds, computed from milliseconds.
    const auto Seconds = [](qint64 Ms) { return TCsvWriter::Number(double(Ms) / 1000.0); };
    for (qsizetype S = 0; S < Summary.Sections.size(); ++S) {
        const TSummarySection &Sec = Summary.Sections[S];
        // Sections are numbered from 1, as in the Section column of the alarms table (A.Section +
        // 1).
        QStringList Row{QString::number(S + 1),   Sec.KindName(),      TCsvWriter::Text(Sec.MarkText),
                        TimeText(Sec.StartMs),    TimeText(Sec.EndMs), Seconds(Sec.DurationMs),
                        QString::number(Sec.Hits)};
        for (qint64 N : Sec.ByClass)
            Row << QString::number(N);
        Row << DbText(Sec.MaxDb) << ChannelsText(Sec.ByChannel);
        for (const TRuleOutcome &O : Sec.Rules)
            Row << O.StateText();
        Sections.AddRow(Row);
    }
    // The total row leaves Kind and Mark empty, and below it leaves the channel cell empty.
    QStringList Total{QStringLiteral("Total"),
                      QString(),
                      QString(),
                      TimeText(Summary.StartMs),
                      TimeText(Summary.EndMs),
                      Seconds(Summary.DurationMs),
                      QString::number(Summary.Hits)};
    for (qint64 N : Summary.ByClass)
        Total << QString::number(N);
    Total << DbText(Summary.MaxDb) << QString();
    for (const TRuleOutcome &O : Summary.RuleTotals)
        Total << O.StateText();
    Sections.AddRow(Total);

    TCsvWriter Alarms({QStringLiteral("Time (UTC)"), QStringLiteral("Section"), QStringLiteral("Rule"),
                       QStringLiteral("Level"), QStringLiteral("What happened"),
                       QStringLiteral("Hit time (UTC)"), QStringLiteral("Channel"), QStringLiteral("Class"),
                       QStringLiteral("dB"), QStringLiteral("Acknowledged by"),
                       QStringLiteral("Acknowledged (UTC)")});
    for (const TSummaryAlarm &A : Summary.Alarms) {
        const TAlarmLogEntry &E = A.Entry;
        // A negative hit index means no hit, so the four hit cells stay empty.
        const bool HasHit = E.Hit.Index >= 0;
        Alarms.AddRow({TimeText(E.TimeMs), QString::number(A.Section + 1), TCsvWriter::Text(E.RuleId),
                       LevelName(E.Level), TCsvWriter::Text(E.Text),
                       HasHit ? TimeText(E.Hit.TimeMs) : QString(),
                       HasHit ? QString::number(E.Hit.Channel) : QString(),
                       HasHit ? TCsvWriter::Text(E.Hit.ClassText) : QString(),
                       HasHit ? TCsvWriter::Number(E.Hit.AmplitudeDb, 1) : QString(),
                       TCsvWriter::Text(E.AckBy), E.Acknowledged() ? TimeText(E.AckMs) : QString()});
    }
    return Sections.Bytes() + QByteArrayLiteral("\r\n") + Alarms.Bytes();
}

namespace {

// toHtmlEscaped escapes &, <, > and ", so texts from people cannot become markup.
QString Esc(const QString &Text)
{
    return Text.toHtmlEscaped();
}

// The state as a coloured badge that also says it in words: colour is never the only sign.
QString StateBadge(const TRuleOutcome &O)
{
    // StateName selects the .ok, .notice, .warning or .alarm rule of PageStyle; the caption says
    // the same state in words.
    return QStringLiteral("<span class=\"state %1\">%2</span>").arg(O.StateName(), Esc(O.StateCaption()));
}

QString Cell(const QString &Html, bool Number = false)
{
    return (Number ? QStringLiteral("<td class=\"n\">") : QStringLiteral("<td>")) + Html +
           QStringLiteral("</td>");
}

// Numbers on the page as the locale writes them; the CSV keeps "." and no groups.
QString ShownDb(const std::optional<double> &Db)
{
    // An unknown value gives an empty cell.
    return Db ? QLocale().toString(*Db, 'f', 1) : QString();
}

QString HeadRow(const QStringList &Titles)
{
    // The titles are already HTML, so the class headers keep their swatches.
    QString Out = QStringLiteral("<thead><tr>");
    for (const QString &T : Titles)
        Out += QStringLiteral("<th>") + T + QStringLiteral("</th>");
    return Out + QStringLiteral("</tr></thead>\n");
}

QString ClassHead(const QString &ClassText)
{
    // The swatch takes the colour of its class from classcolors, as the legends do.
    return QStringLiteral("<span class=\"swatch\" style=\"background:%1\"></span>%2")
        .arg(classcolors::ClassColor(ClassText).name(), Esc(ClassText));
}

// Light and dark text pairs of at least 4.5:1 contrast; the words carry the state in black and
// white print too.
const char *const PageStyle = R"(
body { font-family: sans-serif; font-size: 10.5pt; color: #1a1a1a; background: #ffffff; margin: 2em; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.15em; margin-top: 1.6em; }
p.facts { margin-top: 0.3em; }
table { border-collapse: collapse; margin: 0.4em 0 1em; }
th, td { border: 1px solid #8c8c8c; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
th { background: #eeeeee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.state { font-weight: bold; padding: 0 0.35em; border-radius: 3px; white-space: nowrap; }
.ok { background: #e2f1e2; color: #1b5e20; }
.notice { background: #e3eefa; color: #0b3d91; }
.warning { background: #fff0c2; color: #5c3b00; }
.alarm { background: #fbdfda; color: #8a1c0c; }
.swatch { display: inline-block; width: 0.8em; height: 0.8em; margin-right: 0.3em;
          border: 1px solid #555555; }
.none { color: #595959; }
@media print {
  body { margin: 0; font-size: 9.5pt; }
  .state, .swatch, th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  thead { display: table-header-group; }
  tr { page-break-inside: avoid; break-inside: avoid; }
  h2 { page-break-after: avoid; break-after: avoid; }
}
)";

} // namespace

// A standalone page whose style is embedded, returned as UTF-8 to match its meta charset.
QByteArray SummaryHtml(const TEvaluationSummary &Summary, const QString &TestCaption)
{
    QString H;
    // The language the page's words are in, for screen readers and hyphenation.
    const QString Lang = TSummaryText::tr("en", "the language code of the summary page's texts");
    H += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n<title>")
             .arg(Esc(Lang)) +
         Esc(TSummaryText::tr("Evaluation summary: %1").arg(TestCaption)) +
         QStringLiteral("</title>\n<style>") + QString::fromLatin1(PageStyle) +
         QStringLiteral("</style>\n</head>\n<body>\n");
    H += QStringLiteral("<h1>") + Esc(TestCaption) + QStringLiteral("</h1>\n");
    // Until keeps its own %1, which is filled with the end time below.
    const QString Until =
        Summary.Running ? TSummaryText::tr("running, as of %1 UTC") : TSummaryText::tr("stopped %1 UTC");
    // Escaping comes after every substitution, so times, counts and captions are all escaped once,
    // together.
    H +=
        QStringLiteral("<p class=\"facts\">") +
        Esc(TSummaryText::tr("Evaluation summary. Started %1 UTC, %2; %3 (h:mm:ss).")
                .arg(TimeText(Summary.StartMs), Until.arg(TimeText(Summary.EndMs)),
                     DurationText(Summary.DurationMs))) +
        QStringLiteral("<br>") +
        Esc(TSummaryText::tr("%1, highest %2 dB; %3 raised, %4 acknowledged.")
                .arg(CountText(Summary.Hits, TSummaryText::tr("%n hit(s)", nullptr, CountForm(Summary.Hits))),
                     Summary.MaxDb ? ShownDb(Summary.MaxDb) : QStringLiteral("-"),
                     CountText(Summary.AlarmsRaised,
                               TSummaryText::tr("%n alarm(s)", nullptr, CountForm(Summary.AlarmsRaised))))
                .arg(Summary.AlarmsAcknowledged)) +
        QStringLiteral("</p>\n");

    H += QStringLiteral("<h2>") + Esc(TSummaryText::tr("Procedure")) + QStringLiteral("</h2>\n");
    // With no rule on, a sentence takes the place of an empty table.
    if (Summary.Rules.isEmpty()) {
        H += QStringLiteral("<p class=\"none\">") + Esc(TSummaryText::tr("No rule is on.")) +
             QStringLiteral("</p>\n");
    } else {
        H += QStringLiteral("<table>\n") +
             HeadRow({Esc(TSummaryText::tr("Rule")), Esc(TSummaryText::tr("Kind")),
                      Esc(TSummaryText::tr("Level")), Esc(TSummaryText::tr("Settings")),
                      Esc(TSummaryText::tr("Whole test"))});
        for (qsizetype R = 0; R < Summary.Rules.size(); ++R) {
            const TRule &Rule = Summary.Rules[R];
            QStringList Settings;
            for (const auto &[Key, Value] : RuleSettings(Rule))
                Settings << Esc(Key) + QStringLiteral(": ") + Esc(Value);
            // Each setting is escaped on its own before the lines are joined with <br>.
            // RuleTotals.value gives a default outcome for an index it lacks.
            H += QStringLiteral("<tr>") + Cell(Esc(Rule.Id)) + Cell(Esc(KindCaption(Rule.Kind))) +
                 Cell(Esc(alarmlevels::LevelWord(int(Rule.Level)))) +
                 Cell(Settings.join(QStringLiteral("<br>"))) + Cell(StateBadge(Summary.RuleTotals.value(R))) +
                 QStringLiteral("</tr>\n");
        }
        H += QStringLiteral("</table>\n");
    }

    H += QStringLiteral("<h2>") + Esc(TSummaryText::tr("Load steps and holds")) +
         QStringLiteral("</h2>\n<table>\n");
    QStringList Titles{QStringLiteral("#"),
                       Esc(TSummaryText::tr("Kind")),
                       Esc(TSummaryText::tr("Mark")),
                       Esc(TSummaryText::tr("Start (UTC)")),
                       Esc(TSummaryText::tr("End (UTC)")),
                       Esc(TSummaryText::tr("Duration")),
                       Esc(TSummaryText::tr("Hits"))};
    for (const QString &C : Summary.Classes)
        Titles << ClassHead(C);
    Titles << Esc(TSummaryText::tr("Max dB")) << Esc(TSummaryText::tr("Hits by channel"));
    H += HeadRow(Titles);
    for (qsizetype S = 0; S < Summary.Sections.size(); ++S) {
        const TSummarySection &Sec = Summary.Sections[S];
        H += QStringLiteral("<tr>") + Cell(QString::number(S + 1), true) + Cell(Esc(Sec.KindCaption())) +
             Cell(Esc(SectionCaption(Sec))) + Cell(Esc(TimeText(Sec.StartMs))) +
             Cell(Esc(TimeText(Sec.EndMs))) + Cell(Esc(DurationText(Sec.DurationMs)), true) +
             Cell(NumberText(Sec.Hits), true);
        for (qint64 N : Sec.ByClass)
            H += Cell(NumberText(N), true);
        H += Cell(Esc(ShownDb(Sec.MaxDb)), true) + Cell(Esc(ChannelsText(Sec.ByChannel))) +
             QStringLiteral("</tr>\n");
    }
    // The header spans the six columns from # to Duration, so the total lines up under Hits.
    H += QStringLiteral("<tr><th colspan=\"6\">") + Esc(TSummaryText::tr("Whole test")) +
         QStringLiteral("</th>") + Cell(NumberText(Summary.Hits), true);
    for (qint64 N : Summary.ByClass)
        H += Cell(NumberText(N), true);
    H += Cell(Esc(ShownDb(Summary.MaxDb)), true) + Cell(QString()) + QStringLiteral("</tr>\n</table>\n");

    // Rule results are shown only when at least one rule is on.
    if (!Summary.Rules.isEmpty()) {
        H += QStringLiteral("<h2>") + Esc(TSummaryText::tr("Rule results")) +
             QStringLiteral("</h2>\n<table>\n");
        QStringList RuleTitles{QStringLiteral("#"), Esc(TSummaryText::tr("Mark"))};
        for (const TRule &R : Summary.Rules)
            RuleTitles << Esc(R.Id);
        H += HeadRow(RuleTitles);
        for (qsizetype S = 0; S < Summary.Sections.size(); ++S) {
            const TSummarySection &Sec = Summary.Sections[S];
            H += QStringLiteral("<tr>") + Cell(QString::number(S + 1), true) + Cell(Esc(SectionCaption(Sec)));
            for (const TRuleOutcome &O : Sec.Rules)
                H += Cell(StateBadge(O));
            H += QStringLiteral("</tr>\n");
        }
        // The header spans # and Mark.
        H += QStringLiteral("<tr><th colspan=\"2\">") + Esc(TSummaryText::tr("Whole test")) +
             QStringLiteral("</th>");
        for (const TRuleOutcome &O : Summary.RuleTotals)
            H += Cell(StateBadge(O));
        H += QStringLiteral("</tr>\n</table>\n");
    }

    H += QStringLiteral("<h2>") + Esc(TSummaryText::tr("Alarms")) + QStringLiteral("</h2>\n");
    if (Summary.Alarms.isEmpty()) {
        H += QStringLiteral("<p class=\"none\">") + Esc(TSummaryText::tr("No alarm was raised.")) +
             QStringLiteral("</p>\n");
    } else {
        H += QStringLiteral("<table>\n") +
             HeadRow({Esc(TSummaryText::tr("Time (UTC)")), QStringLiteral("#"), Esc(TSummaryText::tr("Rule")),
                      Esc(TSummaryText::tr("Level")), Esc(TSummaryText::tr("What happened")),
                      Esc(TSummaryText::tr("Hit")), Esc(TSummaryText::tr("Acknowledged"))});
        for (const TSummaryAlarm &A : Summary.Alarms) {
            const TAlarmLogEntry &E = A.Entry;
            // A one-off outcome, used only to get the style class name of the entry's level.
            const TRuleOutcome Level{true, E.Level, 1};
            const QString Ack = E.Acknowledged()
                                    ? Esc(TSummaryText::tr("by %1, %2 UTC").arg(E.AckBy, TimeText(E.AckMs)))
                                    : QStringLiteral("<span class=\"none\">") +
                                          Esc(TSummaryText::tr("not yet")) + QStringLiteral("</span>");
            H += QStringLiteral("<tr>") + Cell(Esc(TimeText(E.TimeMs))) +
                 Cell(QString::number(A.Section + 1), true) + Cell(Esc(E.RuleId)) +
                 Cell(QStringLiteral("<span class=\"state %1\">%2</span>")
                          .arg(Level.StateName(), Esc(alarmlevels::LevelWord(int(E.Level))))) +
                 Cell(Esc(E.Text)) + Cell(Esc(HitText(E.Hit))) + Cell(Ack) + QStringLiteral("</tr>\n");
        }
        H += QStringLiteral("</table>\n");
    }
    H += QStringLiteral("</body>\n</html>\n");
    return H.toUtf8();
}

namespace {

// A time that stays on one line however narrow the pane.
QString NoBreak(const QString &Text)
{
    // A no-break space in place of each space. toHtmlEscaped leaves it alone, so it survives Esc.
    return QString(Text).replace(QLatin1Char(' '), QChar(0x00A0));
}

// The badges' text and background pairs, each above 4.5:1, for a light and for a dark background.
struct TBadgeColors
{
    const char *State, *Light, *Dark;
};
// A state not in this table gets no colours, only bold text.
const TBadgeColors Badges[] = {
    {"ok", "color:#1b5e20; background-color:#e2f1e2;", "color:#c8efc9; background-color:#1d3b1e;"},
    {"notice", "color:#0b3d91; background-color:#e3eefa;", "color:#cfe2fb; background-color:#17304f;"},
    {"warning", "color:#5c3b00; background-color:#fff0c2;", "color:#ffe7a3; background-color:#4a3500;"},
    {"alarm", "color:#8a1c0c; background-color:#fbdfda;", "color:#ffd0c8; background-color:#5c1a10;"},
};

QString PaneBadge(const QString &State, const QString &Caption, bool Dark)
{
    const char *Style = "";
    for (const TBadgeColors &B : Badges)
        if (State == QLatin1String(B.State))
            Style = Dark ? B.Dark : B.Light;
    // The no-break spaces pad the badge on both sides, since the pane is given inline styles and
    // no stylesheet.
    return QStringLiteral("<span style=\"font-weight:bold; white-space:nowrap; %1\">&nbsp;%2&nbsp;</span>")
        .arg(QLatin1String(Style), Esc(Caption));
}

QString Line(const QString &Label, const QString &ValueHtml)
{
    return QStringLiteral("<br>") + Esc(Label) + QStringLiteral(": ") + ValueHtml;
}

QString Heading(const QString &Text)
{
    return QStringLiteral("<h3>") + Esc(Text) + QStringLiteral("</h3>\n");
}

} // namespace

// A fragment for the window's pane: inline colours chosen by Dark, and paragraphs in place of the
// page's tables so that it fits a narrow pane.
QString SummaryPaneHtml(const TEvaluationSummary &Summary, const QString &TestCaption, bool Dark)
{
    QString H = QStringLiteral("<h2>") + Esc(TestCaption) + QStringLiteral("</h2>\n<p>");
    const QString Until =
        Summary.Running ? TSummaryText::tr("running, as of %1 UTC") : TSummaryText::tr("stopped %1 UTC");
    H +=
        Esc(TSummaryText::tr("Evaluation summary. Started %1 UTC, %2; %3 (h:mm:ss).")
                .arg(NoBreak(TimeText(Summary.StartMs)), Until.arg(NoBreak(TimeText(Summary.EndMs))),
                     DurationText(Summary.DurationMs))) +
        QStringLiteral("<br>") +
        Esc(TSummaryText::tr("%1, highest %2 dB; %3 raised, %4 acknowledged.")
                .arg(CountText(Summary.Hits, TSummaryText::tr("%n hit(s)", nullptr, CountForm(Summary.Hits))),
                     Summary.MaxDb ? ShownDb(Summary.MaxDb) : QStringLiteral("-"),
                     CountText(Summary.AlarmsRaised,
                               TSummaryText::tr("%n alarm(s)", nullptr, CountForm(Summary.AlarmsRaised))))
                .arg(Summary.AlarmsAcknowledged)) +
        QStringLiteral("</p>\n");

    H += Heading(TSummaryText::tr("Procedure"));
    if (Summary.Rules.isEmpty())
        H +=
            QStringLiteral("<p><i>") + Esc(TSummaryText::tr("No rule is on.")) + QStringLiteral("</i></p>\n");
    for (qsizetype R = 0; R < Summary.Rules.size(); ++R) {
        const TRule &Rule = Summary.Rules[R];
        const TRuleOutcome Total = Summary.RuleTotals.value(R);
        H += QStringLiteral("<p><b>") + Esc(Rule.Id) + QStringLiteral("</b> ") +
             PaneBadge(Total.StateName(), Total.StateCaption(), Dark) +
             Line(TSummaryText::tr("Kind"), Esc(KindCaption(Rule.Kind))) +
             Line(TSummaryText::tr("Level"), Esc(alarmlevels::LevelWord(int(Rule.Level))));
        for (const auto &[Key, Value] : RuleSettings(Rule))
            H += QStringLiteral("<br>") + Esc(Key) + QStringLiteral(": ") + Esc(Value);
        H += QStringLiteral("</p>\n");
    }

    H += Heading(TSummaryText::tr("Load steps and holds"));
    for (qsizetype S = 0; S < Summary.Sections.size(); ++S) {
        const TSummarySection &Sec = Summary.Sections[S];
        QStringList ByClass;
        // Both bounds keep the loop inside the shorter of the two lists.
        for (qsizetype C = 0; C < Summary.Classes.size() && C < Sec.ByClass.size(); ++C)
            ByClass << Esc(Summary.Classes[C]) + QStringLiteral(" ") + NumberText(Sec.ByClass[C]);
        QString Hits = NumberText(Sec.Hits);
        if (!ByClass.isEmpty())
            Hits += QStringLiteral(" (") + ByClass.join(QStringLiteral(", ")) + QLatin1Char(')');
        H += QStringLiteral("<p><b>%1. %2: %3</b>")
                 .arg(QString::number(S + 1), Esc(Sec.KindCaption()), Esc(SectionCaption(Sec))) +
             Line(TSummaryText::tr("Start (UTC)"), Esc(NoBreak(TimeText(Sec.StartMs)))) +
             Line(TSummaryText::tr("End (UTC)"), Esc(NoBreak(TimeText(Sec.EndMs)))) +
             Line(TSummaryText::tr("Duration"), Esc(DurationText(Sec.DurationMs))) +
             Line(TSummaryText::tr("Hits"), Hits);
        if (Sec.MaxDb)
            H += Line(TSummaryText::tr("Max dB"), Esc(ShownDb(Sec.MaxDb)));
        if (!Sec.ByChannel.isEmpty())
            H += Line(TSummaryText::tr("Hits by channel"), Esc(ChannelsText(Sec.ByChannel)));
        QStringList Outcomes;
        // Both bounds keep the loop inside the shorter of the two lists.
        for (qsizetype R = 0; R < Summary.Rules.size() && R < Sec.Rules.size(); ++R)
            Outcomes << Esc(Summary.Rules[R].Id) + QStringLiteral(" ") +
                            PaneBadge(Sec.Rules[R].StateName(), Sec.Rules[R].StateCaption(), Dark);
        if (!Outcomes.isEmpty())
            H += QStringLiteral("<br>") + Outcomes.join(QStringLiteral(", "));
        H += QStringLiteral("</p>\n");
    }

    H += Heading(TSummaryText::tr("Alarms"));
    if (Summary.Alarms.isEmpty())
        H += QStringLiteral("<p><i>") + Esc(TSummaryText::tr("No alarm was raised.")) +
             QStringLiteral("</i></p>\n");
    for (const TSummaryAlarm &A : Summary.Alarms) {
        const TAlarmLogEntry &E = A.Entry;
        const TRuleOutcome Level{true, E.Level, 1};
        H += QStringLiteral("<p><b>") + Esc(NoBreak(TimeText(E.TimeMs))) + QStringLiteral(" UTC</b> ") +
             PaneBadge(Level.StateName(), alarmlevels::LevelWord(int(E.Level)), Dark) +
             Line(TSummaryText::tr("Rule"), Esc(E.RuleId) + QStringLiteral(" (#%1)").arg(A.Section + 1)) +
             Line(TSummaryText::tr("What happened"), Esc(E.Text));
        // The hit line appears only when a hit is attached to the alarm.
        if (E.Hit.Index >= 0)
            H += Line(TSummaryText::tr("Hit"), Esc(HitText(E.Hit)));
        H += Line(TSummaryText::tr("Acknowledged"),
                  E.Acknowledged()
                      ? Esc(TSummaryText::tr("by %1, %2 UTC").arg(E.AckBy, NoBreak(TimeText(E.AckMs))))
                      : QStringLiteral("<i>") + Esc(TSummaryText::tr("not yet")) + QStringLiteral("</i>")) +
             QStringLiteral("</p>\n");
    }
    return H;
}
