#pragma once

#include <QLayout>
#include <QList>

// A row of controls that continues on a further line when the width runs out, so that a bar of
// buttons never makes its window wider than the screen, nor cuts a caption. Each control keeps its
// preferred width; the space left on a line goes to the controls that may expand (an edit box), and
// a control whose width policy is Ignored takes only that space.
class TWrapLayout : public QLayout
{
public:
    explicit TWrapLayout(QWidget *Parent = nullptr);
    ~TWrapLayout() override;

    void addItem(QLayoutItem *Item) override;
    int count() const override;
    QLayoutItem *itemAt(int Index) const override;
    QLayoutItem *takeAt(int Index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int Width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &Rect) override;

private:
    int Arrange(const QRect &Rect, bool Place) const; // the height used
    int HSpace() const;
    int VSpace() const;

    QList<QLayoutItem *> FItems;
};
