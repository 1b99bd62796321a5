/*
 * Lays items out left to right and starts a new line when the next item's base width, plus
 * spacing, would pass the available width. Arrange serves both heightForWidth, which only
 * measures, and setGeometry, which places, so the reported height always matches the placement. On
 * each line the spare width is shared among the growing items. A line is as tall as its tallest
 * size hint, and shorter items are centred in it. Items whose isEmpty() is true are skipped
 * everywhere.
 */
#include "WrapLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

bool Ignored(const QLayoutItem *Item)
{
    // Only widgets carry a size policy. Other layout items are never Ignored.
    return Item->widget() && Item->widget()->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
}

bool Grows(const QLayoutItem *Item)
{
    return Ignored(Item) || (Item->expandingDirections() & Qt::Horizontal);
}

// The width a control asks for on its line before the line's spare space is shared out.
int BaseWidth(const QLayoutItem *Item)
{
    if (Ignored(Item))
        return Item->minimumSize().width();
    // The size hint, kept between the item's minimum and maximum width.
    return std::clamp(Item->sizeHint().width(), Item->minimumSize().width(), Item->maximumSize().width());
}

} // namespace

TWrapLayout::TWrapLayout(QWidget *Parent) : QLayout(Parent)
{
    setContentsMargins(0, 0, 0, 0);
}

TWrapLayout::~TWrapLayout()
{
    // The layout owns its items and deletes each one it still holds.
    while (QLayoutItem *Item = takeAt(0))
        delete Item;
}

void TWrapLayout::addItem(QLayoutItem *Item)
{
    FItems.append(Item);
}

int TWrapLayout::count() const
{
    return int(FItems.size());
}

QLayoutItem *TWrapLayout::itemAt(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems[Index] : nullptr;
}

QLayoutItem *TWrapLayout::takeAt(int Index)
{
    return Index >= 0 && Index < FItems.size() ? FItems.takeAt(Index) : nullptr;
}

Qt::Orientations TWrapLayout::expandingDirections() const
{
    // The layout itself does not ask to expand; its items' growth is handled within each line.
    return {};
}

bool TWrapLayout::hasHeightForWidth() const
{
    return true;
}

int TWrapLayout::heightForWidth(int Width) const
{
    // Only the width matters for measuring, so a zero height is passed and nothing is placed.
    return Arrange(QRect(0, 0, Width, 0), false);
}

QSize TWrapLayout::minimumSize() const
{
    // As narrow as the widest control, every control on a line of its own.
    QSize Size;
    for (const QLayoutItem *Item : FItems)
        if (!Item->isEmpty())
            Size = Size.expandedTo(Item->minimumSize().expandedTo(QSize(BaseWidth(Item), 0)));
    const QMargins M = contentsMargins();
    return Size + QSize(M.left() + M.right(), M.top() + M.bottom());
}

QSize TWrapLayout::sizeHint() const
{
    // Everything on one line.
    int Width = 0, Height = 0, Shown = 0;
    for (const QLayoutItem *Item : FItems)
        if (!Item->isEmpty()) {
            // An Ignored item counts only its minimum width here; any other item counts the larger
            // of its base width and its hint.
            Width += std::max(BaseWidth(Item), Ignored(Item) ? 0 : Item->sizeHint().width());
            Height = std::max(Height, Item->sizeHint().height());
            ++Shown;
        }
    const QMargins M = contentsMargins();
    // The gaps fall only between shown items: three items give two gaps.
    return QSize(Width + std::max(0, Shown - 1) * HSpace() + M.left() + M.right(),
                 Height + M.top() + M.bottom());
}

void TWrapLayout::setGeometry(const QRect &Rect)
{
    QLayout::setGeometry(Rect);
    Arrange(Rect, true);
}

int TWrapLayout::HSpace() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget *Parent = parentWidget();
    // Without an explicit spacing the parent's style decides; with no parent, 6 pixels.
    return Parent ? Parent->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, Parent) : 6;
}

int TWrapLayout::VSpace() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget *Parent = parentWidget();
    return Parent ? Parent->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, Parent) : 6;
}

int TWrapLayout::Arrange(const QRect &Rect, bool Place) const
{
    const QRect Area = Rect.marginsRemoved(contentsMargins());
    const int Gap = HSpace();
    int Y = Area.y();
    QList<QLayoutItem *> Line;
    int LineWidth = 0;
    const auto Flush = [&] {
        if (Line.isEmpty())
            return;
        int Height = 0, Growing = 0;
        for (const QLayoutItem *Item : std::as_const(Line)) {
            Height = std::max(Height, Item->sizeHint().height());
            Growing += Grows(Item) ? 1 : 0;
        }
        if (Place) {
            // Spare is shared out one item at a time, so the last growing item takes the rounding:
            // 100 pixels over three items give 33, 33 and 34.
            int Spare = std::max(0, Area.width() - LineWidth);
            int X = Area.x();
            for (QLayoutItem *Item : std::as_const(Line)) {
                int W = BaseWidth(Item);
                if (Grows(Item) && Growing > 0) {
                    const int Share = Spare / Growing;
                    W += Share;
                    Spare -= Share;
                    --Growing;
                }
                // Never wider than the item allows, nor than the area itself.
                W = std::min({W, Item->maximumSize().width(), Area.width()});
                const int H = std::min(Height, Item->sizeHint().height());
                Item->setGeometry(QRect(X, Y + (Height - H) / 2, W, H));
                X += W + Gap;
            }
        }
        // The vertical gap is added after every line, the last included; the total at the end
        // takes it back off.
        Y += Height + VSpace();
        Line.clear();
        LineWidth = 0;
    };
    for (QLayoutItem *Item : FItems) {
        if (Item->isEmpty())
            continue;
        const int W = BaseWidth(Item);
        const int Need = Line.isEmpty() ? W : LineWidth + Gap + W;
        // A line always takes at least one item, even one wider than the area; that item is then
        // cut to the area's width when placed.
        if (!Line.isEmpty() && Need > Area.width())
            Flush();
        LineWidth = Line.isEmpty() ? W : LineWidth + Gap + W;
        Line.append(Item);
    }
    Flush();
    // With no lines placed the height is 0. Otherwise it is the distance to the end of the last
    // line, without the final gap.
    const int Used = Y == Area.y() ? 0 : Y - VSpace() - Area.y();
    return Used + contentsMargins().top() + contentsMargins().bottom();
}
