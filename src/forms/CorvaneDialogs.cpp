/*
 * Builds and runs a modal form in which each TField becomes one input (check box, check list, date
 * picker, combo box, memo or line edit), laid out at scaled absolute positions in a single column
 * under a caption that carries a mnemonic. FInputs is parallel to FFields by index, and every
 * method that pairs them depends on that. Each change reads the inputs back into FFields and runs
 * Validate: required fields first, then minimum lengths, then the caller's check. The first
 * problem is shown on the status line and becomes the accessible description of the fields it
 * concerns. OK runs the commit step, either synchronously through Execute or with a later answer
 * through ExecuteAsync; an empty answer accepts the form, and anything else is shown as an error.
 * A numbered commit lets a late answer be dropped after cancelling, and a test hook runs once
 * after the first show, with a watchdog that cancels a form left idle.
 */
#include "CorvaneDialogs.h"

#include "AELabContract.h"
#include "Accessible.h"
#include "TextColors.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

// The kind of input a field is built as. KindOf chooses it, and Build, ReadInputs and SetInputText
// switch on it.
enum class TKind
{
    Flag,
    Choices,
    Day,
    Pick,
    Memo,
    Edit
};

// Earlier tests win, so a field with IsFlag set is a check box even if it also has Picks or
// IsDate. Edit is what remains when no marker is set.
TKind KindOf(const TField &F)
{
    if (F.IsFlag)
        return TKind::Flag;
    if (F.IsChoices)
        return TKind::Choices;
    if (F.IsDate)
        return TKind::Day;
    if (!F.Picks.isEmpty())
        return TKind::Pick;
    if (F.Memo)
        return TKind::Memo;
    return TKind::Edit;
}

// The layout was drawn for a 9 pt font at 96 dpi: an em of 12 px.
constexpr double DesignEmPixels = 12.0;
// One pick longer than this widens the whole column from 400 to 580 design pixels.
constexpr int WidePickLength = 52;
// Idle time allowed once the test hook has run. InputChanged and Confirm restart it.
constexpr int WatchdogMs = 15000;

// Shown when a commit step fails without a message: an empty text would read as success.
const char *const SilentFailureText =
    QT_TRANSLATE_NOOP("TFieldsForm", "The operation failed without a message.");

// One hook shared by every form, held in a function-local static. SetOpenedHook replaces it, and
// showEvent copies it into the deferred call.
TFieldsForm::TOpenedHook &OpenedHook()
{
    static TFieldsForm::TOpenedHook hook;
    return hook;
}

// A caller's caption is plain text: its own '&' is shown, never taken for a mnemonic.
QString EscapedCaption(const QString &Caption)
{
    QString Text = Caption;
    return Text.replace(u'&', QStringLiteral("&&"));
}

// An empty string counts as not all digits, so an empty piece or date part is rejected. Only ASCII
// 0-9 are accepted, which also rules out signs.
bool AllDigits(const QString &S)
{
    return !S.isEmpty() && std::all_of(S.begin(), S.end(), [](QChar C) { return C >= u'0' && C <= u'9'; });
}

// Characters 1-4, 6-7 and 9-10 hold year, month and day; the separators are not looked at.
QDate DateOf(const QString &Value)
{
    // A value shorter than ten characters gives a null date. Digits that form no real day (month
    // 13, say) give an invalid QDate, which SetValue tests with isValid.
    if (Value.size() < 10)
        return {};
    const QString y = Value.mid(0, 4), m = Value.mid(5, 2), d = Value.mid(8, 2);
    if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d))
        return {};
    return QDate(y.toInt(), m.toInt(), d.toInt());
}

// Positions ticked by a check-list value; pieces that are not a valid position are ignored.
QList<bool> TickedOf(const QString &Value, int Count)
{
    // Example: Value "0, 2,x,9" with Count 3 gives {true, false, true}. " 2" is trimmed, "x" is
    // not digits, and 9 is not below Count. A number too large for int fails toInt and is skipped.
    QList<bool> ticked(Count, false);
    for (const QString &piece : Value.split(u',')) {
        const QString p = piece.trimmed();
        if (!AllDigits(p))
            continue;
        bool ok = false;
        const int pos = p.toInt(&ok);
        if (ok && pos < Count)
            ticked[pos] = true;
    }
    return ticked;
}

// Draws the password mask with U+25CF whatever the platform style would use.
class TMaskStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint Hint, const QStyleOption *Option, const QWidget *Widget,
                  QStyleHintReturn *Return) const override
    {
        if (Hint == SH_LineEdit_PasswordCharacter)
            return 0x25CF;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
};

// A date picker with a tick box: unticked means "no date", and the date is greyed out meanwhile.
class TDayPicker : public QWidget
{
public:
    // The check box is the focus proxy, so the caption's buddy and its Alt-letter land on the
    // tick. The date stays disabled until the tick is set, because toggled drives setEnabled.
    // Names are applied again each time the tick changes.
    explicit TDayPicker(QWidget *Parent) : QWidget(Parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        Tick = new QCheckBox(this);
        Date = new QDateEdit(this);
        Date->setDisplayFormat(ShownDayFormat()); // as every list writes dates
        Date->setCalendarPopup(true);
        Date->setMinimumDate(QDate(100, 1, 1));
        row->addWidget(Tick);
        row->addWidget(Date, 1);
        setFocusProxy(Tick);
        QObject::connect(Tick, &QCheckBox::toggled, Date, &QWidget::setEnabled);
        QObject::connect(Tick, &QCheckBox::toggled, this, [this] { NameParts(); });
        Date->setEnabled(false);
    }

    // A value that is not a date the picker can show leaves it unticked on today's date.
    void SetValue(const QString &Value)
    {
        const QDate day = DateOf(Value);
        // Dates outside the editor's range are treated like invalid ones; setting them would be
        // clamped by QDateEdit.
        if (day.isValid() && day >= Date->minimumDate() && day <= Date->maximumDate()) {
            Date->setDate(day);
            Tick->setChecked(true);
        } else {
            Date->setDate(NowLocal().date());
            Tick->setChecked(false);
        }
    }

    QString Value() const
    {
        // An unticked picker yields an empty value, which Validate counts as missing for a
        // required field.
        return Tick->isChecked() ? Date->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }

    // The tick box has no text of its own: both parts are named after the field's caption.
    void SetCaption(const QString &Caption)
    {
        FCaption = Caption;
        NameParts();
    }

    QCheckBox *Tick;
    QDateEdit *Date;

private:
    void NameParts()
    {
        // The tick box is named with the caption plus a translated suffix, and the date edit with
        // the bare caption.
        Tick->setAccessibleName(QCoreApplication::translate("TFieldsForm", "%1: has a date").arg(FCaption));
        Date->setAccessibleName(FCaption);
    }

    QString FCaption;
};

} // namespace

TField TField::Edit(const QString &ACaption, const QString &AValue, const QString &AHint, bool ARequired)
{
    TField f;
    f.Caption = ACaption;
    f.Value = AValue;
    f.Hint = AHint;
    f.Required = ARequired;
    return f;
}

TField TField::Pick(const QString &ACaption, const QString &AValue, const QStringList &APicks, bool AFixed,
                    bool ARequired)
{
    TField f;
    f.Caption = ACaption;
    f.Value = AValue;
    f.Picks = APicks;
    f.Fixed = AFixed;
    f.Required = ARequired;
    return f;
}

TField TField::Day(const QString &ACaption, const QString &AIsoDate, bool ARequired)
{
    TField f;
    f.Caption = ACaption;
    f.Value = AIsoDate;
    f.IsDate = true;
    f.Required = ARequired;
    return f;
}

TField TField::Flag(const QString &ACaption, bool AChecked)
{
    TField f;
    f.Caption = ACaption;
    f.Value = AChecked ? QStringLiteral("1") : QStringLiteral("0");
    f.IsFlag = true;
    return f;
}

TField TField::Choices(const QString &ACaption, const QStringList &APicks, const QString &ATicked,
                       bool ARequired)
{
    TField f;
    f.Caption = ACaption;
    f.Picks = APicks;
    f.Value = ATicked;
    f.IsChoices = true;
    f.Required = ARequired;
    return f;
}

// A copy with Key set. HasField and FieldValue look fields up by this key.
TField TField::Named(const QString &AKey) const
{
    TField f = *this;
    f.Key = AKey;
    return f;
}

bool HasField(const QList<TField> &Fields, const QString &Key)
{
    return std::any_of(Fields.begin(), Fields.end(), [&](const TField &f) { return f.Key == Key; });
}

// Returns a reference into Fields, valid only while that list is unchanged. With duplicate keys
// the first match wins, and an unknown key throws std::logic_error.
const QString &FieldValue(const QList<TField> &Fields, const QString &Key)
{
    for (const TField &f : Fields)
        if (f.Key == Key)
            return f.Value;
    throw std::logic_error("No field is named " + Key.toStdString() + ".");
}

bool TFieldsForm::Execute(const TFormTitle &Title, QList<TField> &Fields, const QString &OkCaption,
                          TFieldsCheck Check, TFieldsCommit Commit, QWidget *Parent)
{
    TFieldsCommitLater Later;
    // A synchronous commit is adapted to the later form by calling Done at once with its result.
    // With no Commit, Later stays empty, so Confirm accepts directly.
    if (Commit)
        Later = [Commit = std::move(Commit)](const QList<TField> &F, TFieldsDone Done) { Done(Commit(F)); };
    auto *Form = new TFieldsForm(Title, Fields, OkCaption, std::move(Check), std::move(Later), Parent);
    // A commit step that does its work before returning holds the thread: busy from the start.
    Form->FBusyFromStart = true;
    return Run(Form, Fields);
}

bool TFieldsForm::ExecuteAsync(const TFormTitle &Title, QList<TField> &Fields, const QString &OkCaption,
                               TFieldsCheck Check, TFieldsCommitLater Commit, QWidget *Parent,
                               bool CancelWaits)
{
    // With CancelWaits set, Cancel stays usable during a commit and abandons it (see reject);
    // otherwise cancelling waits for the answer.
    auto *Form = new TFieldsForm(Title, Fields, OkCaption, std::move(Check), std::move(Commit), Parent);
    Form->FCancelWaits = CancelWaits;
    return Run(Form, Fields);
}

// Fields is written only when the form was accepted. If the form was destroyed during exec, false
// is returned and Fields is left as given.
bool TFieldsForm::Run(TFieldsForm *Form, QList<TField> &Fields)
{
    // A pointer that notices when the parent takes the form down with it during the modal loop.
    QPointer<TFieldsForm> form = Form;
    const bool confirmed = form->exec() == QDialog::Accepted;
    if (!form)
        return false;
    if (confirmed) {
        // The inputs are read once more so that Fields receives the normalised values (trimmed
        // text, "1"/"0", row lists, ISO dates).
        form->ReadInputs();
        Fields = form->FFields;
    }
    delete form.data();
    return confirmed;
}

void TFieldsForm::SetOpenedHook(TOpenedHook Hook)
{
    OpenedHook() = std::move(Hook);
}

TFieldsForm::TFieldsForm(const TFormTitle &Title, const QList<TField> &Fields, const QString &OkCaption,
                         TFieldsCheck Check, TFieldsCommitLater Commit, QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FFields(Fields), FCheck(std::move(Check)), FCommit(std::move(Commit))
{
    // Runs in every constructor; a11y::InstallNaming does nothing after its first call.
    a11y::InstallNaming();
    setWindowTitle(Title.Text);
    setObjectName(Title.Name);
    setSizeGripEnabled(false);
    Build(OkCaption);
}

// Example: with FScale 1.25, 23 design pixels become qRound(28.75) = 29.
int TFieldsForm::Scaled(int Pixels) const
{
    return qRound(Pixels * FScale);
}

void TFieldsForm::Build(const QString &OkCaption)
{
    // The desktop's font size, in the family the layout was drawn for where there is one.
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(QStringLiteral("Segoe UI")))
        font.setFamily(QStringLiteral("Segoe UI"));
    setFont(font);
    // Grow the layout with a larger font (or a higher logical dpi); never shrink it below its design.
    FScale = std::max(1.0, QFontInfo(font).pixelSize() / DesignEmPixels);

    int column = 400;
    for (const TField &f : std::as_const(FFields))
        for (const QString &pick : f.Picks)
            if (pick.size() > WidePickLength)
                column = 580;

    const auto place = [this](QWidget *W, int Left, int Top, int Width, int Height) {
        W->setGeometry(Scaled(Left), Scaled(Top), Scaled(Width), Scaled(Height));
    };
    const QColor grey = textcolors::HintColor(palette());
    // Every caption and both buttons get a letter of their own, the fields first: Alt and the letter
    // reaches the field.
    QSet<QChar> taken;
    // pos is the next free row in design pixels. Each input adds its height plus a 10 px gap.
    int pos = 16;
    for (const TField &f : std::as_const(FFields)) {
        const TKind kind = KindOf(f);
        // The same Taken set is later passed to OK and Cancel, so fields claim letters before the
        // buttons do.
        const QString caption = a11y::WithMnemonic(EscapedCaption(f.Caption), taken);
        if (kind == TKind::Flag) {
            auto *box = new QCheckBox(caption, this);
            // Only the value "1" ticks the box; any other value leaves it unticked.
            box->setChecked(f.Value == u"1");
            place(box, 16, pos, column, 19);
            connect(box, &QCheckBox::toggled, this, &TFieldsForm::InputChanged);
            box->setAccessibleDescription(f.Hint);
            // The name uses FInputs.size() before the append, so "fieldN" matches index N in
            // FFields.
            box->setObjectName(QStringLiteral("field%1").arg(FInputs.size()));
            FInputs.append(box);
            pos += 27;
            continue;
        }

        // Required captions get " *" and bold type; the status line's "* required" explains the
        // mark.
        auto *label = new QLabel(f.Required ? caption + QStringLiteral(" *") : caption, this);
        if (f.Required) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        }
        place(label, 16, pos, column, 15);
        pos += 18;

        QWidget *input = nullptr;
        switch (kind) {
        case TKind::Choices: {
            auto *list = new QListWidget(this);
            const QList<bool> ticked = TickedOf(f.Value, f.Picks.size());
            for (int i = 0; i < f.Picks.size(); ++i) {
                auto *item = new QListWidgetItem(f.Picks[i], list);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                item->setCheckState(ticked[i] ? Qt::Checked : Qt::Unchecked);
            }
            list->setUniformItemSizes(true);
            list->setSpacing(0);
            // Rows as tall as the list's height allows for, so no empty band is left under them.
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setSizeHint(QSize(0, Scaled(18)));
            // Shows between two and seven rows: 10 picks give 18*7+6 = 132, one pick gives 18*2+6
            // = 42.
            const int height = 18 * std::clamp(int(f.Picks.size()), 2, 7) + 6;
            place(list, 16, pos, column, height);
            connect(list, &QListWidget::itemChanged, this, &TFieldsForm::InputChanged);
            input = list;
            pos += height;
            break;
        }
        case TKind::Day: {
            auto *picker = new TDayPicker(this);
            picker->SetValue(f.Value);
            picker->SetCaption(f.Caption);
            // The picker keeps a fixed width of 160 design pixels whatever the column width.
            place(picker, 16, pos, 160, 23);
            connect(picker->Tick, &QCheckBox::toggled, this, &TFieldsForm::InputChanged);
            connect(picker->Date, &QDateEdit::dateChanged, this, &TFieldsForm::InputChanged);
            input = picker;
            pos += 23;
            break;
        }
        case TKind::Pick: {
            auto *combo = new QComboBox(this);
            combo->addItems(f.Picks);
            // A fixed list selects the first case-insensitive match of the value, or the first
            // entry when none matches.
            if (f.Fixed) {
                int index = -1;
                for (int i = 0; i < f.Picks.size() && index < 0; ++i)
                    if (f.Picks[i].compare(f.Value, Qt::CaseInsensitive) == 0)
                        index = i;
                combo->setCurrentIndex(std::max(index, 0));
                combo->setPlaceholderText(f.Hint);
                connect(combo, &QComboBox::currentIndexChanged, this, &TFieldsForm::InputChanged);
            } else {
                // NoInsert keeps typed text out of the list. The index is cleared before the text
                // is set so that no entry replaces the given value.
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCurrentIndex(-1);
                combo->setEditText(f.Value);
                combo->lineEdit()->setPlaceholderText(f.Hint);
                connect(combo, &QComboBox::editTextChanged, this, &TFieldsForm::InputChanged);
            }
            place(combo, 16, pos, column, 23);
            input = combo;
            pos += 23;
            break;
        }
        case TKind::Memo: {
            auto *memo = new QPlainTextEdit(f.Value, this);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo->setTabChangesFocus(true);
            place(memo, 16, pos, column, 64);
            connect(memo, &QPlainTextEdit::textChanged, this, &TFieldsForm::InputChanged);
            input = memo;
            pos += 64;
            break;
        }
        case TKind::Flag: // placed above
        case TKind::Edit: {
            auto *edit = new QLineEdit(f.Value, this);
            edit->setPlaceholderText(f.Hint);
            if (f.Password)
                edit->setEchoMode(QLineEdit::Password);
            place(edit, 16, pos, column, 23);
            connect(edit, &QLineEdit::textChanged, this, &TFieldsForm::InputChanged);
            input = edit;
            pos += 23;
            break;
        }
        }
        // The buddy makes the label's Alt-letter move focus to the input; for a date picker that
        // focus goes on to its tick box.
        label->setBuddy(input);
        // A combo box would otherwise be spoken by its value and a list by nothing at all.
        if (kind != TKind::Day)
            input->setAccessibleName(f.Caption);
        // PartsOf gives both parts of a date picker, so the hint is read on the tick and on the
        // date alike.
        for (QWidget *part : PartsOf(input))
            part->setAccessibleDescription(f.Hint);
        // Named by position, so that tools driving the dialog from outside find the inputs.
        input->setObjectName(QStringLiteral("field%1").arg(FInputs.size()));
        FInputs.append(input);

        // Only memos and date pickers get a visible hint line. Edits and combo boxes show the hint
        // as placeholder text, while check boxes and lists carry it only as a description.
        if ((kind == TKind::Memo || kind == TKind::Day) && !f.Hint.isEmpty()) {
            auto *hint = new QLabel(f.Hint, this);
            QPalette pal = hint->palette();
            pal.setColor(QPalette::WindowText, grey);
            hint->setPalette(pal);
            place(hint, 16, pos + 2, column, 15);
            pos += 17;
        }
        pos += 10;
    }

    // FStatusTop and FColumn are kept in design pixels, so FitStatus can scale them again;
    // FStatusHeight is already scaled.
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("status"));
    FStatus->setWordWrap(true);
    FStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(FStatus, 16, pos, column, 32);
    FStatusTop = pos;
    FColumn = column;
    FStatusHeight = Scaled(32);

    FOk = new QPushButton(a11y::WithMnemonic(OkCaption, taken), this);
    FOk->setDefault(true);
    FOk->setObjectName(QStringLiteral("ok"));
    connect(FOk, &QPushButton::clicked, this, &TFieldsForm::Confirm);
    FCancel = new QPushButton(a11y::WithMnemonic(tr("Cancel"), taken), this);
    FCancel->setObjectName(QStringLiteral("cancel"));
    connect(FCancel, &QPushButton::clicked, this, &TFieldsForm::reject);
    // The buttons still sit at y 0 here, so this first call always positions them and sizes the
    // form.
    FitStatus();

    // Created after every input, so that it outlives them when the form's children are deleted in order.
    auto *mask = new TMaskStyle;
    mask->setParent(this);
    // The loop walks FFields and FInputs together, relying on both being in the same order.
    for (int i = 0; i < FFields.size(); ++i)
        if (KindOf(FFields[i]) == TKind::Edit && FFields[i].Password)
            FInputs[i]->setStyle(mask);

    // The timer only runs once RunHook has started it. While a commit runs it simply restarts, so
    // a slow commit is never cut short.
    FWatchdog = new QTimer(this);
    FWatchdog->setSingleShot(true);
    FWatchdog->setInterval(WatchdogMs);
    connect(FWatchdog, &QTimer::timeout, this, [this] {
        if (FCommitting) {
            FWatchdog->start();
            return;
        }
        if (isVisible()) {
            qWarning("A field form opened under a test hook stood idle for %d ms and was cancelled.",
                     WatchdogMs);
            QDialog::reject();
        }
    });

    // FBuilt is set only now. Validate returns early before this point because it needs FOk and
    // FStatus to exist.
    PlaceInitialFocus();
    FBuilt = true;
    Validate();
}

// Focus goes to the first required field still empty after trimming, leaving out date pickers and
// check lists. Failing that, it goes to the first empty edit or combo box, then to the first
// input. Example: a required date and an empty optional edit send focus to the edit.
void TFieldsForm::PlaceInitialFocus()
{
    int target = -1;
    for (int i = 0; i < FFields.size() && target < 0; ++i) {
        const TKind kind = KindOf(FFields[i]);
        if (FFields[i].Required && FFields[i].Value.trimmed().isEmpty() && kind != TKind::Day &&
            kind != TKind::Choices)
            target = i;
    }
    for (int i = 0; i < FFields.size() && target < 0; ++i) {
        const TKind kind = KindOf(FFields[i]);
        if (FFields[i].Value.isEmpty() && (kind == TKind::Edit || kind == TKind::Pick))
            target = i;
    }
    if (target < 0 && !FInputs.isEmpty())
        target = 0;
    if (target >= 0)
        FInputs[target]->setFocus(Qt::OtherFocusReason);
}

// Example: rows 0 and 2 ticked give "0,2", and nothing ticked gives an empty value. Passwords are
// kept untrimmed because spaces may belong to them.
void TFieldsForm::ReadInputs()
{
    for (int i = 0; i < FFields.size(); ++i) {
        TField &f = FFields[i];
        QWidget *input = FInputs[i];
        switch (KindOf(f)) {
        case TKind::Flag:
            f.Value =
                static_cast<QCheckBox *>(input)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
            break;
        case TKind::Choices: {
            const auto *list = static_cast<QListWidget *>(input);
            QStringList ticked;
            for (int row = 0; row < list->count(); ++row)
                if (list->item(row)->checkState() == Qt::Checked)
                    ticked.append(QString::number(row));
            f.Value = ticked.join(u',');
            break;
        }
        case TKind::Day:
            f.Value = static_cast<TDayPicker *>(input)->Value();
            break;
        case TKind::Pick:
            f.Value = static_cast<QComboBox *>(input)->currentText().trimmed();
            break;
        case TKind::Memo:
            f.Value = static_cast<QPlainTextEdit *>(input)->toPlainText().trimmed();
            break;
        case TKind::Edit: {
            const QString text = static_cast<QLineEdit *>(input)->text();
            f.Value = f.Password ? text : text.trimmed();
            break;
        }
        }
    }
}

void TFieldsForm::InputChanged()
{
    // Any edit makes an error returned by the commit step out of date, so the error is cleared
    // before validating.
    FServerError.clear();
    if (FWatchdog && FHookStarted)
        FWatchdog->start();
    Validate();
}

void TFieldsForm::Validate()
{
    if (!FBuilt)
        return;
    // Validation works on the values read from the inputs, so FFields is refreshed first.
    ReadInputs();

    QStringList missing;
    QString lengthMessage;
    // A later field's length message overwrites an earlier one, so only the last short field is
    // reported. Required fields already reported as missing are skipped for the length test.
    for (const TField &f : std::as_const(FFields)) {
        const QString &name = f.ShortName.isEmpty() ? f.Caption : f.ShortName;
        if (f.Required && f.Value.isEmpty())
            missing.append(name);
        else if (f.MinLen > 0 && !f.Value.isEmpty() && f.Value.size() < f.MinLen)
            lengthMessage = tr("%1: at least %2 characters.").arg(name, QString::number(f.MinLen));
    }

    QString message;
    if (!missing.isEmpty()) {
        message = tr("Still to fill in: ") + missing.join(QStringLiteral(", ")) + u'.';
    } else if (!lengthMessage.isEmpty()) {
        message = lengthMessage;
    } else if (FCheck) {
        // A check step that throws must not take the client down; its text stands as the message.
        try {
            message = FCheck(FFields);
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
            if (message.isEmpty())
                message = tr(SilentFailureText);
        } catch (...) {
            message = tr(SilentFailureText);
        }
    }

    // OK stays disabled while a commit runs, even if every check passes.
    FOk->setEnabled(message.isEmpty() && !FCommitting);

    QString text;
    QColor color;
    // A commit error outranks a validation message. With neither, the status line explains the
    // required mark in the hint colour.
    if (!FServerError.isEmpty()) {
        text = FServerError;
        color = textcolors::ErrorColor(palette());
    } else if (!message.isEmpty()) {
        text = message;
        color = textcolors::MessageColor(palette());
    } else {
        text = tr("* required");
        color = textcolors::HintColor(palette());
    }
    FStatus->setText(text);
    QPalette pal = FStatus->palette();
    pal.setColor(QPalette::WindowText, color);
    FStatus->setPalette(pal);
    FitStatus();
    // The plain "* required" text is not a problem, so nothing gets tied to a field for it.
    TieProblem(FServerError.isEmpty() && message.isEmpty() ? QString() : text);
}

// A date picker is two focusable widgets, and every other input is itself.
QList<QWidget *> TFieldsForm::PartsOf(QWidget *Input)
{
    if (auto *picker = dynamic_cast<TDayPicker *>(Input))
        return {picker->Tick, picker->Date};
    return {Input};
}

// A field is concerned when its short name, or else its caption, occurs in Text regardless of
// case. Example: "Name: at least 3 characters." ties the field called "Name".
QList<int> TFieldsForm::FieldsConcerned(const QString &Text) const
{
    QList<int> named;
    for (int i = 0; i < FFields.size(); ++i) {
        const TField &f = FFields[i];
        const QString &name = f.ShortName.isEmpty() ? f.Caption : f.ShortName;
        if (!name.isEmpty() && Text.contains(name, Qt::CaseInsensitive))
            named.append(i);
    }
    if (!named.isEmpty())
        return named;
    // A message that names no field concerns the one the person is in, else the first.
    const QWidget *focus = focusWidget();
    for (int i = 0; i < FInputs.size(); ++i)
        if (focus && (FInputs[i] == focus || FInputs[i]->isAncestorOf(focus)))
            return {i};
    return FInputs.isEmpty() ? QList<int>() : QList<int>{0};
}

void TFieldsForm::TieProblem(const QString &Text)
{
    // Returning on unchanged text keeps the announcement from repeating on every keystroke that
    // leaves the message as it was.
    if (Text == FTiedText)
        return;
    FTiedText = Text;
    // Fields tied before get their own hints back before the new set is worked out.
    for (const int i : std::as_const(FTied))
        for (QWidget *part : PartsOf(FInputs[i]))
            part->setAccessibleDescription(FFields[i].Hint);
    FTied = Text.isEmpty() ? QList<int>() : FieldsConcerned(Text);
    // The field's description carries the message: a screen reader speaks it on the field in focus
    // and again whenever the person comes back to the field.
    for (const int i : std::as_const(FTied))
        for (QWidget *part : PartsOf(FInputs[i]))
            part->setAccessibleDescription(Text);
    // Nothing is announced before the form is shown, such as the first Validate during Build.
    if (!Text.isEmpty() && isVisible())
        a11y::Announce(FStatus, Text);
}

void TFieldsForm::FitStatus()
{
    // Two lines are kept free for the status line; a longer message makes the form taller rather
    // than losing its end.
    const int width = Scaled(FColumn);
    const int need = std::max(Scaled(32), FStatus->heightForWidth(width));
    // The buttons sit at y 0 until the first layout, so this test lets the first call through even
    // when the height has not changed.
    if (need == FStatusHeight && FOk->y() > 0)
        return;
    FStatusHeight = need;
    FStatus->setGeometry(Scaled(16), Scaled(FStatusTop), width, need);
    const int buttons = Scaled(FStatusTop) + need + Scaled(6);
    // Example at scale 1 with a 400 column: OK spans x 226 to 321 and Cancel 326 to 416, with the
    // form 432 wide.
    FOk->setGeometry(Scaled(FColumn - 174), buttons, Scaled(95), Scaled(27));
    FCancel->setGeometry(Scaled(FColumn - 74), buttons, Scaled(90), Scaled(27));
    setFixedSize(Scaled(FColumn + 32), buttons + Scaled(43));
}

void TFieldsForm::Confirm()
{
    // A press that arrives while the commit step runs (through a nested event loop) is not a new press.
    if (FCommitting)
        return;
    if (FWatchdog && FHookStarted)
        FWatchdog->start();
    Validate();
    // Validate has just run, so the enabled state reflects the current inputs.
    if (!FOk->isEnabled())
        return;
    if (!FCommit) {
        accept();
        return;
    }

    FCommitting = true;
    FOk->setEnabled(false);
    // Cancel is disabled during the commit unless the commit may be abandoned.
    FCancel->setEnabled(FCancelWaits);
    // The commit step receives a copy, so edits made during the commit do not change what it is
    // working on.
    const QList<TField> fields = FFields;
    // The number is captured in Done. A cancel or a later commit changes FCommitNo, and an answer
    // carrying an older number is then ignored.
    const quint64 number = ++FCommitNo;
    if (FCancelWaits) {
        if (!FWaitShown) {
            FWaitShown = new QTimer(this);
            FWaitShown->setSingleShot(true);
            FWaitShown->setInterval(WaitShownMs);
            connect(FWaitShown, &QTimer::timeout, this, [this] { ShowWaiting(); });
        }
        FWaitShown->start();
    }
    // The busy cursor comes only once the step has handed its work on: a question the step asks
    // first is answered under the ordinary cursor.
    QPointer<TFieldsForm> self(this);
    if (FBusyFromStart)
        SetBusyCursor(true);
    try {
        // The QPointer check lets Done be called after the form has been deleted without touching
        // it.
        FCommit(fields, [self, number](const QString &Result) {
            if (self && number == self->FCommitNo && self->FCommitting)
                self->Committed(Result);
        });
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        if (self && FCommitting)
            Committed(text.isEmpty() ? tr(SilentFailureText) : text);
        return;
    } catch (...) {
        if (self && FCommitting)
            Committed(tr(SilentFailureText));
        return;
    }
    // With a synchronous commit, Done has already run Committed and cleared FCommitting, so the
    // cursor is only set here while an answer is still awaited.
    if (self && FCommitting)
        SetBusyCursor(true);
}

// The flag keeps the application override cursor balanced, with at most one push outstanding per
// form.
void TFieldsForm::SetBusyCursor(bool On)
{
    if (On == FBusyCursor)
        return;
    FBusyCursor = On;
    if (On)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

TFieldsForm::~TFieldsForm()
{
    // Pops the wait cursor if the form is destroyed while a commit is still marked busy.
    SetBusyCursor(false);
}

void TFieldsForm::ShowWaiting()
{
    // The timer may fire after the commit has ended; the status is then left as it is.
    if (!FCommitting)
        return;
    FStatus->setText(tr(WaitingText));
    QPalette pal = FStatus->palette();
    pal.setColor(QPalette::WindowText, textcolors::HintColor(palette()));
    FStatus->setPalette(pal);
    FitStatus();
}

// The wait timer is stopped and the cursor restored before accepting, so neither outlives the
// commit.
void TFieldsForm::Committed(const QString &Result)
{
    if (FWaitShown)
        FWaitShown->stop();
    SetBusyCursor(false);
    FCommitting = false;
    FCancel->setEnabled(true);
    if (Result.isEmpty()) {
        accept();
        return;
    }
    FServerError = Result;
    // Validate shows the error and re-enables OK if the inputs still pass the checks.
    Validate();
    // Back to the field the error concerns, unless the person is in one of them already.
    const QWidget *focus = focusWidget();
    bool inTied = false;
    for (const int i : std::as_const(FTied))
        inTied = inTied || (focus && (FInputs[i] == focus || FInputs[i]->isAncestorOf(focus)));
    if (!inTied && !FTied.isEmpty())
        FInputs[FTied.first()]->setFocus(Qt::OtherFocusReason);
}

void TFieldsForm::reject()
{
    // Cancel, Esc and the close box wait until a running commit step has returned, unless the step
    // may be abandoned: then its late answer is not this form's any more.
    if (FCommitting && !FCancelWaits)
        return;
    if (FCommitting) {
        // Raising the number makes the abandoned commit's late Done fail its check, so that answer
        // is dropped.
        ++FCommitNo;
        FCommitting = false;
        if (FWaitShown)
            FWaitShown->stop();
        SetBusyCursor(false);
    }
    QDialog::reject();
}

// The hook runs at most once per form. It is deferred to the event loop so that exec is already
// running when it acts, and the hook is copied at show so a later SetOpenedHook does not affect
// this form.
void TFieldsForm::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    if (FHookStarted || !OpenedHook())
        return;
    FHookStarted = true;
    QTimer::singleShot(0, this, [this, hook = OpenedHook()] { RunHook(hook); });
}

// A hook that throws cancels the form unless a commit is running; otherwise the watchdog starts
// only after the hook has returned.
void TFieldsForm::RunHook(const TOpenedHook &Hook)
{
    if (!isVisible())
        return;
    try {
        Hook(*this);
    } catch (...) {
        qWarning("A test hook of a field form failed with an exception; the form was cancelled.");
        if (!FCommitting && isVisible())
            QDialog::reject();
        return;
    }
    if (isVisible())
        FWatchdog->start();
}

int TFieldsForm::FieldCount() const
{
    return int(FFields.size());
}

QWidget *TFieldsForm::Input(int Index) const
{
    // An index out of range gives a null pointer rather than failing.
    return Index >= 0 && Index < FInputs.size() ? FInputs[Index] : nullptr;
}

// The input's own change signal runs InputChanged, so validation and the status line follow as if
// the text had been typed. An index out of range is ignored.
void TFieldsForm::SetInputText(int Index, const QString &Text)
{
    if (Index < 0 || Index >= FInputs.size())
        return;
    const TField &f = FFields[Index];
    QWidget *input = FInputs[Index];
    switch (KindOf(f)) {
    case TKind::Flag:
        static_cast<QCheckBox *>(input)->setChecked(Text == u"1");
        break;
    // Uses the same comma-separated row format that ReadInputs produces.
    case TKind::Choices: {
        auto *list = static_cast<QListWidget *>(input);
        const QList<bool> ticked = TickedOf(Text, list->count());
        for (int row = 0; row < list->count(); ++row)
            list->item(row)->setCheckState(ticked[row] ? Qt::Checked : Qt::Unchecked);
        break;
    }
    case TKind::Day:
        static_cast<TDayPicker *>(input)->SetValue(Text);
        break;
    case TKind::Pick: {
        auto *combo = static_cast<QComboBox *>(input);
        if (combo->isEditable()) {
            combo->setEditText(Text);
            break;
        }
        // A fixed list takes only its entries; anything else leaves the choice as it was.
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).compare(Text, Qt::CaseInsensitive) == 0) {
                combo->setCurrentIndex(i);
                break;
            }
        break;
    }
    case TKind::Memo:
        static_cast<QPlainTextEdit *>(input)->setPlainText(Text);
        break;
    case TKind::Edit:
        static_cast<QLineEdit *>(input)->setText(Text);
        break;
    }
}

QString TFieldsForm::StatusText() const
{
    return FStatus->text();
}

QColor TFieldsForm::StatusColor() const
{
    return FStatus->palette().color(QPalette::WindowText);
}

bool TFieldsForm::OkEnabled() const
{
    return FOk->isEnabled();
}

void TFieldsForm::PressOk()
{
    Confirm();
}

void TFieldsForm::PressCancel()
{
    reject();
}

// Reads the inputs first so that the returned fields reflect what is on screen now.
QList<TField> TFieldsForm::CurrentFields()
{
    ReadInputs();
    return FFields;
}
