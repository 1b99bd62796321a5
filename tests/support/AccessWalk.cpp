/*
 * Walks a widget tree the way a screen reader would, through Qt's accessibility interfaces, and
 * turns problems into readable lines for test failure messages. FocusableControls gathers the
 * reachable controls with their spoken name and shown value. NamingFaults checks each of them.
 * MnemonicFaults works on a list the caller gives, using the a11y caption helpers.
 */
#include "AccessWalk.h"

#include "Accessible.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QWidget>

namespace accesswalk {

QString TControl::Describe() const
{
    return QStringLiteral("%1 (%2): name \"%3\", value \"%4\"")
        .arg(Widget->objectName(), QString::fromLatin1(Widget->metaObject()->className()), Name, Value);
}

QList<TControl> FocusableControls(QWidget *Root)
{
    QList<TControl> Found;
    // findChildren searches recursively by default, so nested controls are included.
    for (QWidget *W : Root->findChildren<QWidget *>()) {
        // isVisible is also false when an ancestor is hidden, so controls on hidden pages are
        // skipped.
        if (!(W->focusPolicy() & Qt::TabFocus) || !W->isVisible())
            continue;
        // An editable combo box's or a spin box's edit speaks through its owner.
        if (qobject_cast<QComboBox *>(W->parentWidget()) ||
            qobject_cast<QAbstractSpinBox *>(W->parentWidget()))
            continue;
        // A widget with no accessible interface cannot be reached by a screen reader and is left
        // out.
        QAccessibleInterface *Iface = QAccessible::queryAccessibleInterface(W);
        if (!Iface)
            continue;
        TControl C;
        C.Widget = W;
        C.Name = Iface->text(QAccessible::Name);
        // What the control shows as its value (a list's interface gives its name as its value).
        if (const auto *Combo = qobject_cast<QComboBox *>(W))
            C.Value = Combo->currentText();
        else if (const auto *Edit = qobject_cast<QLineEdit *>(W))
            C.Value = Edit->text();
        else if (const auto *Spin = qobject_cast<QAbstractSpinBox *>(W))
            C.Value = Spin->text();
        // Other widget kinds keep an empty Value, so the named-by-its-value check never applies to
        // them.
        Found.append(C);
    }
    return Found;
}

QStringList NamingFaults(QWidget *Root)
{
    QStringList Faults;
    for (const TControl &C : FocusableControls(Root)) {
        // A name of only blanks counts as no name.
        if (C.Name.trimmed().isEmpty())
            Faults << QStringLiteral("no name: ") + C.Describe();
        else if (!C.Value.isEmpty() && C.Name == C.Value)
            Faults << QStringLiteral("named by its value: ") + C.Describe();
    }
    return Faults;
}

QStringList MnemonicFaults(const QList<QWidget *> &Controls)
{
    QStringList Faults;
    // Order records letters as first seen, because iterating a QHash gives no fixed order and the
    // report must be stable.
    QHash<QChar, QStringList> ByLetter;
    QList<QChar> Order;
    for (const QWidget *W : Controls) {
        const QString Caption = a11y::CaptionOf(W);
        const QChar Letter = a11y::MnemonicOf(Caption);
        // A null letter means the caption has no mnemonic; such a control is reported and not
        // grouped.
        if (Letter.isNull()) {
            Faults << QStringLiteral("no mnemonic: \"%1\" (%2)").arg(Caption, W->objectName());
            continue;
        }
        if (!ByLetter.contains(Letter))
            Order << Letter;
        ByLetter[Letter] << a11y::PlainCaption(Caption);
    }
    for (const QChar L : Order)
        if (ByLetter[L].size() > 1)
            Faults << QStringLiteral("letter %1: %2").arg(L).arg(ByLetter[L].join(QStringLiteral(", ")));
    return Faults;
}

} // namespace accesswalk
