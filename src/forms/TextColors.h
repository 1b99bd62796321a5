#pragma once

#include <QColor>
#include <QPalette>

// Colours for texts that must stay readable on whatever palette the desktop gives: light, dark or
// high contrast. Contrast is the WCAG 2 ratio of relative luminances, from 1 (none) to 21 (black on
// white); running text needs 4.5.
namespace textcolors {

constexpr double TextContrast = 4.5;

// WCAG 2 relative luminance of the colour, from 0 (black) to 1 (white); alpha is ignored.
double Luminance(const QColor &Color);
double Contrast(const QColor &A, const QColor &B);

// Wanted itself when it reaches Ratio against Background; otherwise the first step from Wanted
// towards black (on a light background) or white (on a dark one) that does, so the hue stays.
QColor ReadableOn(const QColor &Wanted, const QColor &Background, double Ratio = TextContrast);

// The texts of a form or list in red (a failure), amber (what is still wrong in the input) and grey
// (a hint), readable on the palette's Background role.
QColor ErrorColor(const QPalette &Palette, QPalette::ColorRole Background = QPalette::Window);
QColor MessageColor(const QPalette &Palette, QPalette::ColorRole Background = QPalette::Window);
QColor HintColor(const QPalette &Palette, QPalette::ColorRole Background = QPalette::Window);

} // namespace textcolors
