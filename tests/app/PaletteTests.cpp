// Dark desktops: texts that must be read reach their contrast on any palette, the chart takes the
// window's colours, and the colours that carry a meaning (hit classes, alarm levels) stay readable.
#include "AlarmLevels.h"
#include "ChartMarks.h"
#include "ClassColors.h"
#include "CorvaneDialogs.h"
#include "LiveChart.h"
#include "RecordedWindow.h"
#include "TextColors.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QChartView>
#include <QImage>
#include <QPalette>
#include <QGraphicsSimpleTextItem>
#include <QScatterSeries>
#include <QStyle>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <vector>

namespace {

using textcolors::Contrast;

QPalette Palette(QColor Window, QColor Base, QColor Text)
{
    QPalette P(Window);
    P.setColor(QPalette::Window, Window);
    P.setColor(QPalette::Base, Base);
    P.setColor(QPalette::AlternateBase, Base);
    for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        P.setColor(Role, Text);
    QColor Placeholder = Text;
    Placeholder.setAlpha(128);
    P.setColor(QPalette::PlaceholderText, Placeholder);
    return P;
}

// A dark desktop as the common dark themes paint it.
QPalette DarkPalette()
{
    return Palette(QColor(0x35, 0x35, 0x35), QColor(0x2A, 0x2A, 0x2A), Qt::white);
}

struct TPaletteCase
{
    const char *Name;
    QPalette Palette;
};

std::vector<TPaletteCase> Palettes()
{
    return {
        {"the style's light palette", QApplication::style()->standardPalette()},
        {"white", Palette(Qt::white, Qt::white, Qt::black)},
        {"dark", DarkPalette()},
        {"black (high contrast)", Palette(Qt::black, Qt::black, Qt::white)},
        {"mid grey", Palette(QColor(0x80, 0x80, 0x80), QColor(0x77, 0x77, 0x77), Qt::black)},
        {"dark blue", Palette(QColor(0x1B, 0x2B, 0x44), QColor(0x10, 0x1C, 0x30), QColor(0xE0, 0xE6, 0xF0))},
        {"warm light", Palette(QColor(0xF4, 0xEC, 0xD8), QColor(0xFF, 0xF8, 0xE8), QColor(0x30, 0x28, 0x20))},
    };
}

// Hue in degrees; a text's colour may get lighter or darker, but a red stays a red.
int Hue(const QColor &C)
{
    return C.toHsv().hsvHue();
}

} // namespace

TEST(TextColours, TheContrastIsTheOneOfWcag)
{
    EXPECT_DOUBLE_EQ(textcolors::Luminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(textcolors::Luminance(Qt::black), 0.0);
    EXPECT_NEAR(Contrast(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(Contrast(Qt::black, Qt::white), 21.0, 1e-9);
    // The forms' red and amber as they were, on a dark window and on the light one.
    EXPECT_NEAR(Contrast(QColor(180, 24, 35), QColor(0x35, 0x35, 0x35)), 1.81, 0.01);
    EXPECT_NEAR(Contrast(QColor(180, 108, 0), QColor(0x35, 0x35, 0x35)), 2.97, 0.01);
    EXPECT_NEAR(Contrast(QColor(180, 108, 0), QColor(0xEF, 0xEF, 0xEF)), 3.59, 0.01);
}

TEST(TextColours, ErrorMessageAndHintTextsReachTheTextContrastOnEveryPalette)
{
    for (const TPaletteCase &C : Palettes())
        for (QPalette::ColorRole Background : {QPalette::Window, QPalette::Base}) {
            SCOPED_TRACE(std::string(C.Name) + (Background == QPalette::Window ? ", window" : ", list"));
            const QColor Back = C.Palette.color(QPalette::Active, Background);
            const QColor Error = textcolors::ErrorColor(C.Palette, Background);
            const QColor Message = textcolors::MessageColor(C.Palette, Background);
            const QColor Hint = textcolors::HintColor(C.Palette, Background);
            EXPECT_GE(Contrast(Error, Back), textcolors::TextContrast) << Error.name().toStdString();
            EXPECT_GE(Contrast(Message, Back), textcolors::TextContrast) << Message.name().toStdString();
            EXPECT_GE(Contrast(Hint, Back), textcolors::TextContrast) << Hint.name().toStdString();
            EXPECT_NEAR(Hue(Error), Hue(QColor(180, 24, 35)), 3);
            EXPECT_NEAR(Hue(Message), Hue(QColor(180, 108, 0)), 3);
            EXPECT_GE(Contrast(Error, Message), 1.0) << "both are drawn opaque";
            EXPECT_EQ(Error.alpha(), 255);
            EXPECT_EQ(Hint.alpha(), 255);
        }
    // Where the forms' own colours were readable they stay as they were.
    EXPECT_EQ(textcolors::ErrorColor(Palette(Qt::white, Qt::white, Qt::black)), QColor(180, 24, 35));
}

// The form's status line, drawn by the form itself on a dark desktop: each of its three states.
TEST(TextColours, TheFormsStatusLineIsReadableOnADarkDesktop)
{
    const QPalette Before = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    QList<std::pair<QString, QColor>> Seen;
    TFieldsForm::SetOpenedHook([&Seen](TFieldsForm &Form) {
        Seen.append({Form.StatusText(), Form.StatusColor()}); // "* required"
        Form.SetInputText(0, QStringLiteral("abc"));
        Seen.append({Form.StatusText(), Form.StatusColor()}); // too short
        Form.SetInputText(0, QStringLiteral("abcdef"));
        Form.PressOk(); // the commit step refuses
        Seen.append({Form.StatusText(), Form.StatusColor()});
        Form.PressCancel();
    });
    QList<TField> Fields{TField::Edit(QStringLiteral("Name"), QString(), QString(), false)};
    Fields[0].MinLen = 5;
    TFieldsForm::Execute(QStringLiteral("Dark"), Fields, QStringLiteral("Save"), {},
                         [](const QList<TField> &) { return QStringLiteral("Refused by the server."); });
    TFieldsForm::SetOpenedHook({});
    QApplication::setPalette(Before);

    ASSERT_EQ(Seen.size(), 3);
    EXPECT_EQ(Seen[0].first, QStringLiteral("* required"));
    EXPECT_EQ(Seen[1].first, QStringLiteral("Name: at least 5 characters."));
    EXPECT_EQ(Seen[2].first, QStringLiteral("Refused by the server."));
    for (const auto &[Text, Color] : Seen)
        EXPECT_GE(Contrast(Color, DarkPalette().color(QPalette::Window)), textcolors::TextContrast)
            << Text.toStdString() << " in " << Color.name().toStdString();
}

// The class colours are fixed, the same in every view and in the server's report; each must stand out
// from both the light and the dark chart. 2:1 keeps every hit in sight; WCAG's 3:1 for graphics would
// take the Okabe-Ito sky blue and orange from the light chart, and with them the colours' distance
// under colour-vision deficiencies (scripts/check-class-colours).
TEST(ClassColours, EveryClassStandsOutFromTheLightAndTheDarkChart)
{
    const std::vector<std::pair<const char *, QColor>> Charts = {
        {"light", QApplication::style()->standardPalette().color(QPalette::Base)},
        {"white", Qt::white},
        {"dark", DarkPalette().color(QPalette::Base)},
        {"dark window", DarkPalette().color(QPalette::Window)},
    };
    // The fixed classes and names that take each of the other colours.
    const char *Classes[] = {"crack", "leak", "rub", "noise", "burst", "spike", "x", "y", "z", "w"};
    for (const auto &[Chart, Back] : Charts)
        for (const char *Class : Classes) {
            const QColor C = classcolors::ClassColor(QString::fromLatin1(Class));
            EXPECT_GE(Contrast(C, Back), 2.0) << Class << " " << C.name().toStdString() << " on the " << Chart
                                              << " chart " << Back.name().toStdString();
        }
}

TEST(AlarmLevelColours, EveryLevelIsNamedAndItsTextReadableOnItsBand)
{
    QStringList Words;
    for (int Level = -1; Level <= int(TAlarmLevel::Alarm); ++Level) {
        SCOPED_TRACE(Level);
        const QString Word = alarmlevels::LevelCaption(Level);
        EXPECT_FALSE(Word.isEmpty());
        EXPECT_FALSE(Words.contains(Word));
        Words << Word;
        EXPECT_GE(Contrast(alarmlevels::LevelTextColor(Level), alarmlevels::LevelColor(Level)),
                  textcolors::TextContrast);
    }
}

namespace {

QJsonArray SomeHits()
{
    QJsonArray A;
    for (int I = 0; I < 40; ++I)
        A.append(wire::Hit(QStringLiteral("2025-05-01T10:00:%1.250").arg(59 - I, 2, 10, QChar('0')),
                           I % 2 ? "noise" : "crack", 40 + I, 1));
    return A;
}

class TChartColours : public TRecordedWindow
{
protected:
    void OpenWithHits()
    {
        const QJsonObject T = wire::Test(42, "stopped", 40, 79, 7, 1);
        PushList({T}, T, SomeHits(),
                 QJsonArray{wire::Mark(1, QStringLiteral("2025-05-01T10:00:30"), QStringLiteral("Hold"))});
        Open();
        Window->resize(1180, 720);
        Pump();
    }
    TTestView &View() const { return *Window->tsTests->pnlLive; }
    QImage Shot() const
    {
        QApplication::processEvents();
        return View().FChartView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// How many pixels of the image are (nearly) the colour.
int PixelsLike(const QImage &Img, const QColor &C)
{
    int N = 0;
    for (int Y = 0; Y < Img.height(); ++Y)
        for (int X = 0; X < Img.width(); ++X) {
            const QColor P = Img.pixelColor(X, Y);
            N += std::abs(P.red() - C.red()) + std::abs(P.green() - C.green()) +
                             std::abs(P.blue() - C.blue()) <=
                         24
                     ? 1
                     : 0;
        }
    return N;
}

} // namespace

TEST_F(TChartColours, TheChartTakesTheWindowsPaletteAndBackWhenTheDesktopChangesIt)
{
    OpenWithHits();
    TLiveChart &Live = *View().LiveChart();
    ASSERT_FALSE(Live.Hits().Rows.isEmpty());

    View().setPalette(DarkPalette());
    const QImage Dark = Shot();
    const QColor Base = DarkPalette().color(QPalette::Base);
    // The corners are background, away from the axes and the legend.
    for (const QPoint P :
         {QPoint(2, 2), QPoint(Dark.width() - 3, 2), QPoint(Dark.width() - 3, Dark.height() - 3)})
        EXPECT_EQ(Dark.pixelColor(P).name(), Base.name()) << P.x() << "," << P.y();
    EXPECT_GT(PixelsLike(Dark, Base), Dark.width() * Dark.height() / 2)
        << "most of the chart is its background";
    EXPECT_EQ(PixelsLike(Dark, Qt::white) > 20, true)
        << "title, labels and marks are drawn in the light text";
    EXPECT_EQ(Live.Chart()->titleBrush().color(), QColor(Qt::white));
    EXPECT_EQ(Live.AxisY()->labelsBrush().color(), QColor(Qt::white));
    ASSERT_NE(Live.MarksSeries(), nullptr);
    EXPECT_EQ(Live.MarksSeries()->color(), QColor(Qt::white));
    for (QGraphicsSimpleTextItem *Label : Live.MarkLabels())
        EXPECT_EQ(Label->brush().color(), QColor(Qt::white));
    EXPECT_GE(Contrast(Live.AxisY()->gridLineColor(), Base), 1.2) << "the grid shows, faintly";
    // The class colours do not follow the palette: a class is one colour everywhere.
    EXPECT_EQ(PixelsLike(Dark, classcolors::ClassColor("crack")) > 0, true);

    View().setPalette(QPalette());
    const QImage Light = Shot();
    const QColor LightBase = Window->palette().color(QPalette::Base);
    EXPECT_EQ(Light.pixelColor(2, 2).name(), LightBase.name());
    EXPECT_EQ(Live.MarksSeries()->color(), Window->palette().color(QPalette::Text));
}

// On a screen of twice the pixels the marks' triangle has twice the pixels, so it is not enlarged.
TEST_F(TChartColours, TheMarkTriangleHasThePixelsOfTheScreenItIsShownOn)
{
    QScreen *Double = nullptr;
    for (QScreen *S : QGuiApplication::screens())
        if (S->devicePixelRatio() == 2)
            Double = S;
    ASSERT_NE(Double, nullptr) << "the offscreen screens of screens.json";
    QCursor::setPos(Double->geometry().center());
    OpenWithHits();
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
    ASSERT_EQ(Window->screen(), Double);
    TLiveChart &Live = *View().LiveChart();
    ASSERT_NE(Live.MarksSeries(), nullptr);
    const QImage Marker = Live.MarksSeries()->lightMarker();
    EXPECT_EQ(Marker.size(), QSize(2 * chartmarks::TriangleSize, 2 * chartmarks::TriangleSize));
    EXPECT_DOUBLE_EQ(Marker.devicePixelRatio(), 2.0);
    EXPECT_DOUBLE_EQ(Marker.deviceIndependentSize().width(), chartmarks::TriangleSize);

    // An enlarged export asks for more.
    Live.SetPixelRatio(3);
    EXPECT_EQ(Live.MarksSeries()->lightMarker().size(),
              QSize(3 * chartmarks::TriangleSize, 3 * chartmarks::TriangleSize));
}
