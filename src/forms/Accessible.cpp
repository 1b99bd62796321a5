#include "Accessible.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <functional>

namespace a11y {

namespace {

// A frame over the view's viewport that draws its focus, above the rows and letting the mouse through.
class TFocusFrame : public QWidget
{
public:
    explicit TFocusFrame(QAbstractItemView *View) : QWidget(View->viewport()), FView(View)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    void Follow()
    {
        const bool Show = FView->hasFocus() && !FView->currentIndex().isValid();
        if (Show) {
            setGeometry(FView->viewport()->rect());
            raise();
        }
        setVisible(Show);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter Painter(this);
        QStyleOptionFocusRect Option;
        Option.initFrom(this);
        Option.rect = rect().adjusted(1, 1, -1, -1);
        Option.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Option, &Painter, this);
        // Styles that draw focus only on request leave nothing: a plain line in the highlight colour.
        QPen Pen(palette().color(QPalette::Active, QPalette::Highlight), 2);
        Painter.setPen(Pen);
        Painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }

private:
    QAbstractItemView *FView;
};

class TFocusWatch : public QObject
{
public:
    TFocusWatch(QAbstractItemView *View, TFocusFrame *Frame) : QObject(View), FFrame(Frame) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        switch (Event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
            FFrame->Follow();
            break;
        default:
            break;
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    TFocusFrame *FFrame;
};

// Qt's own interface of a combo box on Linux names it by its current text, whatever name it was
// given: a screen reader says "Amplitude over time" where it should say "Plot". This one is named as
// every other control (its accessible name, else the label it is the buddy of) and keeps the value,
// the list of choices as its child and the action that opens it.
class TComboAccess : public QAccessibleWidget
{
public:
    explicit TComboAccess(QComboBox *Combo) : QAccessibleWidget(Combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text Kind) const override
    {
        if (Kind == QAccessible::Value)
            return Combo()->isEditable() ? Combo()->lineEdit()->text() : Combo()->currentText();
        const QString Text = QAccessibleWidget::text(Kind);
        // Unnamed, it is at least spoken by what it shows, as before.
        return Kind == QAccessible::Name && Text.isEmpty() ? text(QAccessible::Value) : Text;
    }

    int childCount() const override { return Combo()->isEditable() ? 2 : 1; }

    QAccessibleInterface *child(int Index) const override
    {
        if (Index == 0)
            return QAccessible::queryAccessibleInterface(Combo()->view());
        if (Index == 1 && Combo()->isEditable())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface *Child) const override
    {
        for (int I = 0; I < childCount(); ++I)
            if (child(I) == Child)
                return I;
        return -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State State = QAccessibleWidget::state();
        State.expandable = true;
        State.expanded = Combo()->view()->isVisible();
        State.editable = Combo()->isEditable();
        State.hasPopup = true;
        return State;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &Action) override
    {
        if (Action != showMenuAction() && Action != pressAction()) {
            QAccessibleWidget::doAction(Action);
            return;
        }
        if (Combo()->view()->isVisible())
            Combo()->hidePopup();
        else
            Combo()->showPopup();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *Combo() const { return static_cast<QComboBox *>(object()); }
};

QAccessibleInterface *NamedInterfaces(const QString &ClassName, QObject *Object)
{
    if (ClassName == QLatin1String("QComboBox"))
        if (auto *Combo = qobject_cast<QComboBox *>(Object))
            return new TComboAccess(Combo);
    return nullptr;
}

bool IsMnemonicChar(QChar C)
{
    return C.isLetterOrNumber();
}

} // namespace

void InstallNaming()
{
    static bool Installed = false;
    if (Installed)
        return;
    Installed = true;
    QAccessible::installFactory(&NamedInterfaces);
}

QString PlainCaption(const QString &Text)
{
    QString Plain;
    Plain.reserve(Text.size());
    for (qsizetype I = 0; I < Text.size(); ++I) {
        if (Text[I] == u'&' && I + 1 < Text.size())
            ++I;
        else if (Text[I] == u'&')
            continue;
        Plain += Text[I];
    }
    return Plain;
}

QChar MnemonicOf(const QString &Text)
{
    for (qsizetype I = 0; I + 1 < Text.size(); ++I) {
        if (Text[I] != u'&')
            continue;
        if (Text[I + 1] != u'&')
            return Text[I + 1].toLower();
        ++I; // "&&" is a plain '&'
    }
    return {};
}

namespace {

// Where a mnemonic may go in Text, best first: a word's first letter, then the letters inside words;
// one place per letter. A '&' already in the text is a literal one and is skipped with its double.
QList<qsizetype> MnemonicPlaces(const QString &Text)
{
    QList<qsizetype> Starts, Others;
    QSet<QChar> Seen;
    bool InWord = false;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        if (Text[I] == u'&') {
            ++I;
            InWord = false;
            continue;
        }
        const bool Letter = IsMnemonicChar(Text[I]);
        if (Letter)
            (InWord ? Others : Starts).append(I);
        InWord = Letter;
    }
    QList<qsizetype> Places;
    for (const qsizetype I : Starts + Others)
        if (!Seen.contains(Text[I].toLower())) {
            Seen.insert(Text[I].toLower());
            Places.append(I);
        }
    return Places;
}

} // namespace

QString WithMnemonic(const QString &Text, QSet<QChar> &Taken)
{
    if (const QChar Given = MnemonicOf(Text); !Given.isNull()) {
        Taken.insert(Given);
        return Text;
    }
    for (const qsizetype I : MnemonicPlaces(Text)) {
        const QChar Key = Text[I].toLower();
        if (Taken.contains(Key))
            continue;
        Taken.insert(Key);
        return Text.left(I) + u'&' + Text.mid(I);
    }
    return Text;
}

QList<QWidget *> CaptionedControls(QWidget *Root)
{
    QList<QWidget *> Found;
    const QWidget *Window = Root->window();
    for (QWidget *W : Root->findChildren<QWidget *>()) {
        if (W->window() != Window || CaptionOf(W).isEmpty())
            continue;
        if (qobject_cast<QAbstractButton *>(W) || qobject_cast<QGroupBox *>(W))
            Found.append(W);
        else if (const auto *Label = qobject_cast<QLabel *>(W); Label && Label->buddy())
            Found.append(W);
    }
    return Found;
}

QString CaptionOf(const QWidget *Control)
{
    if (const auto *Button = qobject_cast<const QAbstractButton *>(Control))
        return Button->text();
    if (const auto *Box = qobject_cast<const QGroupBox *>(Control))
        return Box->title();
    if (const auto *Label = qobject_cast<const QLabel *>(Control))
        return Label->textFormat() == Qt::RichText ? QString() : Label->text();
    return {};
}

namespace {

void SetCaption(QWidget *Control, const QString &Text)
{
    if (auto *Button = qobject_cast<QAbstractButton *>(Control))
        Button->setText(Text);
    else if (auto *Box = qobject_cast<QGroupBox *>(Control))
        Box->setTitle(Text);
    else if (auto *Label = qobject_cast<QLabel *>(Control))
        Label->setText(Text);
}

} // namespace

int AssignMnemonics(QWidget *Root, QSet<QChar> &Taken)
{
    return AssignMnemonics(CaptionedControls(Root), Taken);
}

int AssignMnemonics(const QList<QWidget *> &Controls, QSet<QChar> &Taken)
{
    for (const QWidget *W : Controls)
        if (const QChar Given = MnemonicOf(CaptionOf(W)); !Given.isNull())
            Taken.insert(Given);
    QList<QWidget *> Open;
    QList<QString> Captions;
    QList<QList<qsizetype>> Places;
    for (QWidget *W : Controls)
        if (const QString Caption = CaptionOf(W); MnemonicOf(Caption).isNull()) {
            Open.append(W);
            Captions.append(Caption);
            Places.append(MnemonicPlaces(Caption));
        }
    // Letters are matched to captions so that as many captions as possible get one (a caption that
    // takes the first free letter could leave a short one such as "CSV..." none); earlier controls
    // are never left without one for later ones, and each prefers its best place.
    QHash<QChar, int> Owner; // letter -> index in Open
    QList<qsizetype> Chosen(Open.size(), -1);
    const std::function<bool(int, QSet<QChar> &)> Match = [&](int I, QSet<QChar> &Tried) {
        for (const qsizetype Place : std::as_const(Places[I])) {
            const QChar Key = Captions[I][Place].toLower();
            if (Taken.contains(Key) || Tried.contains(Key))
                continue;
            Tried.insert(Key);
            if (!Owner.contains(Key) || Match(Owner[Key], Tried)) {
                Owner[Key] = I;
                Chosen[I] = Place;
                return true;
            }
        }
        return false;
    };
    int Without = 0;
    for (int I = 0; I < Open.size(); ++I) {
        QSet<QChar> Tried;
        if (!Match(I, Tried))
            ++Without;
    }
    for (int I = 0; I < Open.size(); ++I)
        if (Chosen[I] >= 0) {
            Taken.insert(Captions[I][Chosen[I]].toLower());
            SetCaption(Open[I], Captions[I].left(Chosen[I]) + u'&' + Captions[I].mid(Chosen[I]));
        }
    return Without;
}

namespace {

std::function<void(QWidget *, const QString &)> &AnnounceHook()
{
    static std::function<void(QWidget *, const QString &)> Hook;
    return Hook;
}

} // namespace

void SetAnnounceHook(std::function<void(QWidget *Source, const QString &Text)> Hook)
{
    AnnounceHook() = std::move(Hook);
}

void Announce(QWidget *Source, const QString &Text)
{
    if (!Source || Text.isEmpty())
        return;
    if (AnnounceHook())
        AnnounceHook()(Source, Text);
    Source->setAccessibleDescription(Text);
    QAccessibleEvent Event(Source, QAccessible::Alert);
    QAccessible::updateAccessibility(&Event);
}

void ShowFocusWithoutRow(QAbstractItemView *View)
{
    auto *Frame = new TFocusFrame(View);
    View->installEventFilter(new TFocusWatch(View, Frame));
    const auto Follow = [Frame] { Frame->Follow(); };
    // Called once the view has its model: a new model brings a new selection model.
    if (View->selectionModel())
        QObject::connect(View->selectionModel(), &QItemSelectionModel::currentChanged, Frame, Follow);
    if (QAbstractItemModel *Model = View->model()) {
        QObject::connect(Model, &QAbstractItemModel::modelReset, Frame, Follow, Qt::QueuedConnection);
        QObject::connect(Model, &QAbstractItemModel::rowsRemoved, Frame, Follow, Qt::QueuedConnection);
    }
}

} // namespace a11y
