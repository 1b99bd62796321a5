#pragma once

#include <QString>

// The plots the live view can show; the amplitude scatter is the default.
enum class TPlotKind
{
    Amplitude,
    Cumulative,
    Rate,
    PerChannel,
    Distribution
};

constexpr TPlotKind AllPlots[] = {TPlotKind::Amplitude, TPlotKind::Cumulative, TPlotKind::Rate,
                                  TPlotKind::PerChannel, TPlotKind::Distribution};

QString PlotTitle(TPlotKind Kind);   // the chart's title
QString PlotCaption(TPlotKind Kind); // the selector's text
QString PlotKey(TPlotKind Kind);     // settings value and file-name part: "amplitude"...
bool PlotFromKey(const QString &Key, TPlotKind &Kind);
