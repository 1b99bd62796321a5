#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What a screen reader finds in a window: the controls it can reach and what it would say.
namespace accesswalk {

struct TControl
{
    QWidget *Widget = nullptr;
    QString Name;             // QAccessible::Name, as a screen reader speaks it
    QString Value;            // QAccessible::Value, or the text shown for controls that have no value
    QString Describe() const; // object name, class and both texts, for failure messages
};

// The controls under Root that take the keyboard focus and are shown (the parts of compound controls,
// such as a combo box's edit, are left to their owner), through their accessible interfaces. Those
// that hand the focus on to another are counted too: AT-SPI lists them as focusable.
QList<TControl> FocusableControls(QWidget *Root);
// One line per control that a screen reader would not name: no name, or its value as its name.
QStringList NamingFaults(QWidget *Root);

// One line per clash among the mnemonics of Controls ("letter x: A, B") and per caption without one.
QStringList MnemonicFaults(const QList<QWidget *> &Controls);

} // namespace accesswalk
