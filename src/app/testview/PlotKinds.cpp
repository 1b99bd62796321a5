/*
 * Maps each plot kind to its texts through one table: the chart title and selector caption,
 * translated when asked for, and the key used in settings and file names, never translated. Each
 * lookup scans the table for the kind, and a kind with no row gives an empty string. PlotFromKey
 * does the key lookup in reverse over AllPlots and leaves Kind untouched when no key matches.
 */
#include "PlotKinds.h"

#include <QCoreApplication>

namespace {

// Each plot's texts, one row a plot: its chart title, its entry in the selector (both shown in the
// language in use), its key in file names and in the settings (never translated).
struct TPlotTexts
{
    TPlotKind Kind;
    const char *Title, *Caption, *Key;
};

// QT_TRANSLATE_NOOP only marks the texts for extraction; they are translated at lookup under the
// same "PlotKinds" context, so the language in use at the call applies.
constexpr TPlotTexts PlotTexts[] = {
    {TPlotKind::Amplitude, QT_TRANSLATE_NOOP("PlotKinds", "Hits: amplitude over time (UTC)"),
     QT_TRANSLATE_NOOP("PlotKinds", "Amplitude over time"), "amplitude"},
    {TPlotKind::Cumulative, QT_TRANSLATE_NOOP("PlotKinds", "Cumulative hits over time (UTC)"),
     QT_TRANSLATE_NOOP("PlotKinds", "Cumulative hits"), "cumulative"},
    {TPlotKind::Rate, QT_TRANSLATE_NOOP("PlotKinds", "Hit rate over time (UTC)"),
     QT_TRANSLATE_NOOP("PlotKinds", "Hit rate"), "rate"},
    {TPlotKind::PerChannel, QT_TRANSLATE_NOOP("PlotKinds", "Hits per channel"),
     QT_TRANSLATE_NOOP("PlotKinds", "Hits per channel"), "channels"},
    {TPlotKind::Distribution, QT_TRANSLATE_NOOP("PlotKinds", "Amplitude distribution"),
     QT_TRANSLATE_NOOP("PlotKinds", "Amplitude distribution"), "distribution"},
};

const TPlotTexts *TextsOf(TPlotKind Kind)
{
    for (const TPlotTexts &T : PlotTexts)
        if (T.Kind == Kind)
            return &T;
    return nullptr;
}

} // namespace

QString PlotTitle(TPlotKind Kind)
{
    const TPlotTexts *T = TextsOf(Kind);
    return T ? QCoreApplication::translate("PlotKinds", T->Title) : QString();
}

QString PlotCaption(TPlotKind Kind)
{
    const TPlotTexts *T = TextsOf(Kind);
    return T ? QCoreApplication::translate("PlotKinds", T->Caption) : QString();
}

QString PlotKey(TPlotKind Kind)
{
    const TPlotTexts *T = TextsOf(Kind);
    return T ? QString::fromUtf8(T->Key) : QString();
}

// Case and surrounding spaces are ignored, so " Rate " reads as Rate; an empty key matches no row,
// since each key in the table is non-empty.
bool PlotFromKey(const QString &Key, TPlotKind &Kind)
{
    for (TPlotKind K : AllPlots)
        if (PlotKey(K).compare(Key.trimmed(), Qt::CaseInsensitive) == 0) {
            Kind = K;
            return true;
        }
    return false;
}
