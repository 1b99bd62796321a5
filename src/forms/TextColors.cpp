/*
 * Picks text colours that stay readable on the current palette: a colour is first flattened onto
 * the background, its WCAG contrast measured, and when too low it is moved in even steps towards
 * black or white until the ratio is met. The three role helpers all go through ReadableOn with the
 * palette's active colours.
 */
#include "TextColors.h"

#include <algorithm>
#include <cmath>

namespace textcolors {

namespace {

// The colours the forms were drawn with on a light window; darker or lighter only where the palette
// needs it.
const QColor DesignError(180, 24, 35);
const QColor DesignMessage(180, 108, 0);

// Turns a 0–1 sRGB channel into linear light, as WCAG luminance needs; the piecewise form keeps
// very dark values linear.
double Linear(double Channel)
{
    return Channel <= 0.04045 ? Channel / 12.92 : std::pow((Channel + 0.055) / 1.055, 2.4);
}

// A translucent colour is measured as it shows: each channel is mixed with the background by
// alpha, e.g. alpha 0.5 of 1.0 over 0.0 gives 0.5.
QColor Opaque(const QColor &Color, const QColor &Background)
{
    const double A = Color.alphaF();
    if (A >= 1.0)
        return Color.toRgb();
    const auto Mix = [A](double Fore, double Back) { return float(Fore * A + Back * (1 - A)); };
    return QColor::fromRgbF(Mix(Color.redF(), Background.redF()), Mix(Color.greenF(), Background.greenF()),
                            Mix(Color.blueF(), Background.blueF()));
}

} // namespace

double Luminance(const QColor &Color)
{
    const QColor C = Color.toRgb();
    return 0.2126 * Linear(C.redF()) + 0.7152 * Linear(C.greenF()) + 0.0722 * Linear(C.blueF());
}

double Contrast(const QColor &A, const QColor &B)
{
    const double La = Luminance(A), Lb = Luminance(B);
    // The lighter luminance goes on top, so the result is never below 1; white on black gives 1.05
    // / 0.05 = 21.
    return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

QColor ReadableOn(const QColor &Wanted, const QColor &Background, double Ratio)
{
    const QColor Start = Opaque(Wanted, Background);
    if (Contrast(Start, Background) >= Ratio)
        return Start;
    // Above this luminance black gives the background more contrast than white does.
    const bool Light = Luminance(Background) > std::sqrt(1.05 * 0.05) - 0.05;
    const double Target = Light ? 0.0 : 1.0;
    // Each step moves 1/64 of the way; at the last step T is 1, so when no earlier step reaches
    // Ratio the result is pure black or white.
    constexpr int Steps = 64;
    QColor C = Start;
    for (int I = 1; I <= Steps; ++I) {
        const double T = double(I) / Steps;
        const auto Towards = [T, Target](double From) { return float(From + (Target - From) * T); };
        C = QColor::fromRgbF(Towards(Start.redF()), Towards(Start.greenF()), Towards(Start.blueF()));
        if (Contrast(C, Background) >= Ratio)
            break;
    }
    return C;
}

QColor ErrorColor(const QPalette &Palette, QPalette::ColorRole Background)
{
    return ReadableOn(DesignError, Palette.color(QPalette::Active, Background));
}

QColor MessageColor(const QPalette &Palette, QPalette::ColorRole Background)
{
    return ReadableOn(DesignMessage, Palette.color(QPalette::Active, Background));
}

QColor HintColor(const QPalette &Palette, QPalette::ColorRole Background)
{
    return ReadableOn(Palette.color(QPalette::Active, QPalette::PlaceholderText),
                      Palette.color(QPalette::Active, Background));
}

} // namespace textcolors
