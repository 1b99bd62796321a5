/*
 * Saves and restores a window's geometry, maximised flag, splitter sizes and header states through
 * QSettings, and also stores named values and adds keyboard shortcuts with tooltips.
 * SaveWindowState writes the keys that RestoreWindowState reads back. Each restore step checks the
 * stored value against the live widget and leaves the widget alone on a mismatch. A restored
 * header keeps, in a dynamic property, the pixels added for a language change until
 * TakeWidthAddedForLanguage collects them. The shortcut helpers keep the first tooltip in a
 * property, so that a repeated call rebuilds the tooltip from it.
 */
#include "WindowState.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

namespace {

QString WindowKey(const QWidget &Window, const char *Leaf)
{
    // Windows without an object name all share the "Main" keys.
    const QString Name = Window.objectName().isEmpty() ? QStringLiteral("Main") : Window.objectName();
    return QStringLiteral("Window/%1/%2").arg(Name, QLatin1String(Leaf));
}

// A header without a name of its own is known by its view's.
QString HeaderName(const QHeaderView &Header)
{
    if (!Header.objectName().isEmpty())
        return Header.objectName();
    return Header.parentWidget() ? Header.parentWidget()->objectName() : QString();
}

qint64 Area(const QRect &R)
{
    // An empty intersection counts as 0, so a screen that shows none of the window can never be
    // picked.
    return R.isValid() ? qint64(R.width()) * R.height() : 0;
}

// The sort the header shows is what its view sorts by: restoring the one must redo the other.
void SortAsShown(QHeaderView &Header)
{
    // restoreState moves only the header's sort indicator. The view is re-sorted here to match it,
    // and only if the view has sorting turned on.
    const int Section = Header.sortIndicatorSection();
    const Qt::SortOrder Order = Header.sortIndicatorOrder();
    if (auto *Tree = qobject_cast<QTreeView *>(Header.parentWidget()); Tree && Tree->isSortingEnabled())
        Tree->sortByColumn(Section, Order);
    else if (auto *Table = qobject_cast<QTableView *>(Header.parentWidget());
             Table && Table->isSortingEnabled())
        Table->sortByColumn(Section, Order);
}

// Name of the dynamic property that holds the pixels added by RestoreHeader.
constexpr char AddedForLanguage[] = "corvaneWidthAddedForLanguage";

void RestoreHeader(QSettings &Settings, QHeaderView &Header)
{
    const QString Name = HeaderName(Header);
    if (Name.isEmpty())
        return;
    const QVariant State = Settings.value(QStringLiteral("Headers/%1/State").arg(Name));
    bool CountOk = false;
    const int Count = Settings.value(QStringLiteral("Headers/%1/Count").arg(Name)).toInt(&CountOk);
    // The stored state must be a byte array, with a readable, non-zero column count equal to the
    // header's current one. Otherwise the header stays as built.
    if (State.typeId() != QMetaType::QByteArray || !CountOk || Count != Header.count() || Count == 0)
        return;
    // Before allows a failed restore to be rolled back. Fitting records the widths as built for
    // the current language, before the restore changes them.
    const QByteArray Before = Header.saveState();
    QList<int> Fitting; // the widths made for the language shown
    for (int C = 0; C < Count; ++C)
        Fitting << Header.sectionSize(C);
    // A state that reads but would hide every column is as useless as one that does not read.
    if (!Header.restoreState(State.toByteArray()) || Header.count() != Count ||
        Header.hiddenSectionCount() >= Header.count()) {
        Header.restoreState(Before);
        return;
    }
    // Widths chosen while another language was shown would cut this one's longer captions and
    // words; in the same language the person's narrower choice stands.
    int Added = 0;
    // A missing Locale key reads as an empty name and also counts as another language. Example: a
    // column saved at 80 and built at 110 is widened to 110, and 30 is added to Added.
    if (Settings.value(QStringLiteral("Headers/%1/Locale").arg(Name)).toString() != QLocale().name())
        for (int C = 0; C < Count; ++C)
            if (!Header.isSectionHidden(C) && Header.sectionSize(C) < Fitting[C]) {
                Added += Fitting[C] - Header.sectionSize(C);
                Header.resizeSection(C, Fitting[C]);
            }
    // Written even when 0, so an earlier restore's figure is replaced.
    Header.setProperty(AddedForLanguage, Added);
    SortAsShown(Header);
}

void RestoreSplitter(QSettings &Settings, QSplitter &Splitter)
{
    if (Splitter.objectName().isEmpty())
        return;
    const QStringList Texts =
        Settings.value(QStringLiteral("Splitters/%1/Sizes").arg(Splitter.objectName())).toStringList();
    // The list must have one size per pane.
    if (Texts.size() != Splitter.count())
        return;
    QList<int> Sizes;
    qint64 Sum = 0;
    for (const QString &T : Texts) {
        bool Ok = false;
        const int Size = T.trimmed().toInt(&Ok);
        // A single unreadable or negative entry abandons the whole list.
        if (!Ok || Size < 0)
            return;
        Sizes << Size;
        Sum += Size;
    }
    // All zeros would collapse every pane, so that list is ignored.
    if (Sum > 0)
        Splitter.setSizes(Sizes);
}

QString ShortcutText(const QKeySequence &Keys)
{
    return Keys.toString(QKeySequence::NativeText);
}

// The tooltip before any shortcut was added, so that adding again replaces the named shortcut.
QString BaseToolTip(QWidget &Control, const QString &Fallback)
{
    // Recorded on the first call only. Later calls return the kept text even if the tooltip has
    // changed since, which stops shortcuts from piling up in it.
    static const char *const Property = "corvaneBaseToolTip";
    const QVariant Kept = Control.property(Property);
    if (Kept.isValid())
        return Kept.toString();
    const QString Base = Control.toolTip().isEmpty() ? Fallback : Control.toolTip();
    Control.setProperty(Property, Base);
    return Base;
}

QString ToolTipWith(const QString &Base, const QKeySequence &Keys)
{
    if (Keys.isEmpty())
        return Base;
    // With no keys the base is returned alone. With no base, only the shortcut text is returned.
    return Base.isEmpty() ? ShortcutText(Keys) : QStringLiteral("%1 (%2)").arg(Base, ShortcutText(Keys));
}

} // namespace

int TakeWidthAddedForLanguage(QHeaderView &Header)
{
    const int Added = Header.property(AddedForLanguage).toInt();
    // Reading clears the property, so a second call returns 0.
    Header.setProperty(AddedForLanguage, QVariant());
    return Added;
}

// The screen whose available area shows the most of Rect wins; on a tie the earlier screen stays.
// With none, the primary screen is used and the rectangle is centred. With no screen at all, Rect
// comes back unchanged.
QRect FitOnScreens(const QRect &Rect)
{
    const QList<QScreen *> Screens = QGuiApplication::screens();
    QScreen *Best = nullptr;
    qint64 BestArea = 0;
    for (QScreen *S : Screens) {
        const qint64 Shown = Area(S->availableGeometry().intersected(Rect));
        if (Shown > BestArea) {
            Best = S;
            BestArea = Shown;
        }
    }
    const bool Lost = !Best;
    if (Lost)
        Best = QGuiApplication::primaryScreen();
    if (!Best)
        return Rect;
    const QRect Avail = Best->availableGeometry();
    // The size is first cut to the available area, so the position clamps below always have room.
    QRect R(Rect.topLeft(), Rect.size().boundedTo(Avail.size()));
    if (Lost)
        R.moveCenter(Avail.center());
    // right() is inclusive, hence the +1. Example: area 0..1919 and a width of 400 give at most
    // 1520.
    R.moveLeft(qBound(Avail.left(), R.left(), Avail.right() - R.width() + 1));
    R.moveTop(qBound(Avail.top(), R.top(), Avail.bottom() - R.height() + 1));
    return R;
}

void SaveWindowState(QSettings &Settings, const QWidget &Window, const QList<QSplitter *> &Splitters,
                     const QList<QHeaderView *> &Headers)
{
    const bool Maximized = Window.isMaximized();
    // The normal geometry, so that leaving the maximised state next time returns to it.
    Settings.setValue(WindowKey(Window, "Geometry"), Maximized ? Window.normalGeometry() : Window.geometry());
    Settings.setValue(WindowKey(Window, "Maximized"), Maximized);
    for (const QSplitter *S : Splitters) {
        if (!S || S->objectName().isEmpty())
            continue;
        QStringList Sizes;
        for (int Size : S->sizes())
            Sizes << QString::number(Size);
        Settings.setValue(QStringLiteral("Splitters/%1/Sizes").arg(S->objectName()), Sizes);
    }
    for (const QHeaderView *H : Headers) {
        if (!H || HeaderName(*H).isEmpty())
            continue;
        // Each header is saved under its own name or, failing that, its view's. Headers with
        // neither are skipped.
        Settings.setValue(QStringLiteral("Headers/%1/State").arg(HeaderName(*H)), H->saveState());
        Settings.setValue(QStringLiteral("Headers/%1/Count").arg(HeaderName(*H)), H->count());
        // Recorded so that RestoreHeader can tell whether the widths were chosen in another
        // language.
        Settings.setValue(QStringLiteral("Headers/%1/Locale").arg(HeaderName(*H)), QLocale().name());
    }
}

void RestoreWindowState(QSettings &Settings, QWidget &Window, const QList<QSplitter *> &Splitters,
                        const QList<QHeaderView *> &Headers)
{
    const QVariant Geometry = Settings.value(WindowKey(Window, "Geometry"));
    if (Geometry.typeId() == QMetaType::QRect) {
        const QRect Saved = Geometry.toRect();
        // The smallest acceptable size is the window's minimum, and never less than 1x1, so a
        // stored empty rectangle is ignored.
        const QSize Least = Window.minimumSize().expandedTo(QSize(1, 1));
        if (Saved.isValid() && Saved.width() >= Least.width() && Saved.height() >= Least.height())
            Window.setGeometry(FitOnScreens(Saved));
    }
    const QVariant Maximized = Settings.value(WindowKey(Window, "Maximized"));
    // Read as text, so both a stored bool and the words "true"/"false" work. Any other value
    // leaves the window's state untouched.
    const QString Flag = Maximized.toString();
    if (Flag == QLatin1String("true"))
        Window.setWindowState(Window.windowState() | Qt::WindowMaximized);
    else if (Flag == QLatin1String("false"))
        Window.setWindowState(Window.windowState() & ~Qt::WindowMaximized);

    for (QSplitter *S : Splitters)
        if (S)
            RestoreSplitter(Settings, *S);
    for (QHeaderView *H : Headers)
        if (H)
            RestoreHeader(Settings, *H);
}

void SaveWindowValue(QSettings &Settings, const QString &Name, const QString &Value)
{
    Settings.setValue(QStringLiteral("Values/%1").arg(Name), Value);
}

QString RestoreWindowValue(QSettings &Settings, const QString &Name, const QStringList &Allowed,
                           const QString &Default)
{
    const QVariant Value = Settings.value(QStringLiteral("Values/%1").arg(Name));
    // A stored value that is not a string, or is not in Allowed, gives Default.
    if (Value.typeId() != QMetaType::QString || !Allowed.contains(Value.toString()))
        return Default;
    return Value.toString();
}

void AddShortcut(QAbstractButton *Button, const QKeySequence &Keys)
{
    if (!Button)
        return;
    // Mnemonic ampersands are dropped and "&&" is kept as one "&" by way of a placeholder
    // character: "&Save && Close" becomes "Save & Close".
    QString Caption = Button->text();
    Caption.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
    Caption.remove(QLatin1Char('&'));
    Caption.replace(QChar(0xFFFF), QLatin1Char('&'));
    const QString Base = BaseToolTip(*Button, Caption);
    Button->setShortcut(Keys);
    Button->setToolTip(ToolTipWith(Base, Keys));
}

QShortcut *AddShortcut(QLineEdit *Edit, const QKeySequence &Keys)
{
    if (!Edit)
        return nullptr;
    static const QString Name = QStringLiteral("corvaneFocusShortcut");
    // The earlier shortcut is found by its object name and reused, so repeated calls change its
    // keys instead of adding one more.
    QShortcut *Shortcut = Edit->findChild<QShortcut *>(Name, Qt::FindDirectChildrenOnly);
    if (!Shortcut) {
        Shortcut = new QShortcut(Edit);
        Shortcut->setObjectName(Name);
        // Fires anywhere in the edit's window, not only while the edit has focus.
        Shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(Shortcut, &QShortcut::activated, Edit, [Edit] {
            Edit->setFocus(Qt::ShortcutFocusReason);
            Edit->selectAll();
        });
    }
    Shortcut->setKey(Keys);
    // With no tooltip of its own, the edit's placeholder text becomes the base.
    Edit->setToolTip(ToolTipWith(BaseToolTip(*Edit, Edit->placeholderText()), Keys));
    return Shortcut;
}
