#include "PlotKinds.h"

namespace {

// Each plot's texts, one row a plot: its chart title, its entry in the selector, its key in file
// names and in the settings.
struct TPlotTexts
{
    TPlotKind Kind;
    const char *Title, *Caption, *Key;
};

constexpr TPlotTexts PlotTexts[] = {
    {TPlotKind::Amplitude, "Hits: amplitude over time (UTC)", "Amplitude over time", "amplitude"},
    {TPlotKind::Cumulative, "Cumulative hits over time (UTC)", "Cumulative hits", "cumulative"},
    {TPlotKind::Rate, "Hit rate over time (UTC)", "Hit rate", "rate"},
    {TPlotKind::PerChannel, "Hits per channel", "Hits per channel", "channels"},
    {TPlotKind::Distribution, "Amplitude distribution", "Amplitude distribution", "distribution"},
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
    return T ? QString::fromUtf8(T->Title) : QString();
}

QString PlotCaption(TPlotKind Kind)
{
    const TPlotTexts *T = TextsOf(Kind);
    return T ? QString::fromUtf8(T->Caption) : QString();
}

QString PlotKey(TPlotKind Kind)
{
    const TPlotTexts *T = TextsOf(Kind);
    return T ? QString::fromUtf8(T->Key) : QString();
}

bool PlotFromKey(const QString &Key, TPlotKind &Kind)
{
    for (TPlotKind K : AllPlots)
        if (PlotKey(K).compare(Key.trimmed(), Qt::CaseInsensitive) == 0) {
            Kind = K;
            return true;
        }
    return false;
}
