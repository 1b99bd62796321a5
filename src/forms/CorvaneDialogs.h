#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QShowEvent;
class QTimer;

// One captioned input of a field form. The kind follows from the flags, in this order: IsFlag,
// IsChoices, IsDate, non-empty Picks, Memo, else an edit box (masked when Password).
struct TField
{
    QString Caption;
    QString Value;
    QString Hint;
    QStringList Picks;
    bool Fixed = false;
    bool Password = false;
    bool Memo = false;
    bool IsDate = false;
    bool IsFlag = false;
    bool IsChoices = false;
    bool Required = false;
    qint32 MinLen = 0;
    // What the caller reads the value back by: the value of a field is never found by its position.
    QString Key;
    // How the form's messages name the field when its caption is a whole sentence; empty: the caption.
    QString ShortName;

    TField Named(const QString &AKey) const;
    static TField Edit(const QString &ACaption, const QString &AValue, const QString &AHint, bool ARequired);
    static TField Pick(const QString &ACaption, const QString &AValue, const QStringList &APicks, bool AFixed,
                       bool ARequired);
    static TField Day(const QString &ACaption, const QString &AIsoDate, bool ARequired);
    static TField Flag(const QString &ACaption, bool AChecked);
    static TField Choices(const QString &ACaption, const QStringList &APicks, const QString &ATicked,
                          bool ARequired);
};

// The value of the field named Key; a key no field has is a programming error and throws.
const QString &FieldValue(const QList<TField> &Fields, const QString &Key);
bool HasField(const QList<TField> &Fields, const QString &Key);

// Both receive the current fields with every Value up to date; the empty text means "fine".
using TFieldsCheck = std::function<QString(const QList<TField> &)>;
using TFieldsCommit = std::function<QString(const QList<TField> &)>;
// A commit step whose work goes on after it returns (a server call on another thread): it calls
// Done exactly once, now or later on the form's thread, with the empty text for success. The form
// stays open, painting and movable, with OK and Cancel held, until then.
using TFieldsDone = std::function<void(const QString &)>;
using TFieldsCommitLater = std::function<void(const QList<TField> &, TFieldsDone Done)>;

// A form's caption as shown, and the name that tools driving the window from outside find it by: the
// caption changes with the language, the name never does.
struct TFormTitle
{
    TFormTitle(const QString &Text) : Text(Text) {}
    TFormTitle(const char *Text) : Text(QString::fromUtf8(Text)) {}
    TFormTitle(const char *Name, const QString &Text) : Name(QLatin1String(Name)), Text(Text) {}
    QString Name;
    QString Text;
};

class TFieldsForm : public QDialog
{
    Q_OBJECT
public:
    // Shows the form modally; true when confirmed, and then Fields holds the final values.
    static bool Execute(const TFormTitle &Title, QList<TField> &Fields, const QString &OkCaption,
                        TFieldsCheck Check = {}, TFieldsCommit Commit = {}, QWidget *Parent = nullptr);
    // The same with a commit step that finishes later (see TFieldsCommitLater). With CancelWaits, a
    // step that only reads or signs in can be abandoned: Cancel stays pressable while it runs, the form
    // says that it waits once the answer is slow, and a Done that comes after a cancel is dropped.
    static bool ExecuteAsync(const TFormTitle &Title, QList<TField> &Fields, const QString &OkCaption,
                             TFieldsCheck Check, TFieldsCommitLater Commit, QWidget *Parent = nullptr,
                             bool CancelWaits = false);
    // Shown while a CancelWaits step has run for WaitShownMs.
    static constexpr const char *WaitingText =
        QT_TRANSLATE_NOOP("TFieldsForm", "Waiting for Tavrin… Cancel stops waiting.");
    static constexpr int WaitShownMs = 500;

    // Tests drive an open form through this hook: it runs inside the form's modal loop, once the
    // form is shown, and may fill inputs and press the buttons. Empty: no hook. When the hook returns
    // with the form still open, the form stays open; a hook that must wait for something schedules
    // its further steps itself with QTimer::singleShot. So that a forgotten press cannot hang a test,
    // a form opened under a hook cancels itself after a long spell (15 s) with no input or press.
    using TOpenedHook = std::function<void(TFieldsForm &)>;
    static void SetOpenedHook(TOpenedHook Hook);

    // Access for tests and hooks.
    int FieldCount() const;
    QWidget *Input(int Index) const;
    // As if typed: edit, memo, combo text (a fixed list takes only one of its entries, letter case
    // ignored), date "yyyy-MM-dd" or "" (unticked), "1"/"0" for a flag, check list positions.
    void SetInputText(int Index, const QString &Text);
    QString StatusText() const;
    QColor StatusColor() const;
    bool OkEnabled() const;
    bool Committing() const { return FCommitting; }
    void PressOk();
    void PressCancel();
    QList<TField> CurrentFields(); // reads the inputs

    // A layout size in pixels at the form's font (the layout is drawn for 9 pt at normal scaling).
    int Scaled(int Pixels) const;

    ~TFieldsForm() override;

protected:
    void showEvent(QShowEvent *Event) override;

public slots:
    void reject() override;

private:
    TFieldsForm(const TFormTitle &Title, const QList<TField> &Fields, const QString &OkCaption,
                TFieldsCheck Check, TFieldsCommitLater Commit, QWidget *Parent);
    static bool Run(TFieldsForm *Form, QList<TField> &Fields);
    void Committed(const QString &Result);
    void SetBusyCursor(bool On);
    void FitStatus();
    void Build(const QString &OkCaption);
    void PlaceInitialFocus();
    void ReadInputs();
    void InputChanged();
    void Validate();
    void Confirm();
    void RunHook(const TOpenedHook &Hook);
    // Ties a message to the fields it concerns (their accessible description) and announces it
    // once; the empty text unties.
    void TieProblem(const QString &Text);
    QList<int> FieldsConcerned(const QString &Text) const;
    static QList<QWidget *> PartsOf(QWidget *Input);

    QList<TField> FFields;
    QList<QWidget *> FInputs;
    TFieldsCheck FCheck;
    TFieldsCommitLater FCommit;
    QLabel *FStatus = nullptr;
    QPushButton *FOk = nullptr;
    QPushButton *FCancel = nullptr;
    int FStatusTop = 0;    // design pixels
    int FColumn = 0;       // design pixels
    int FStatusHeight = 0; // scaled pixels, as laid out for the current text
    quint64 FCommitNo = 0; // a Done of an earlier commit is not this one's
    bool FBusyCursor = false;
    bool FBusyFromStart = false;
    QString FServerError;
    double FScale = 1.0;
    bool FBuilt = false;
    bool FCommitting = false;
    bool FHookStarted = false;
    bool FCancelWaits = false;
    QList<int> FTied; // the fields FTiedText is tied to
    QString FTiedText;
    QTimer *FWatchdog = nullptr;
    QTimer *FWaitShown = nullptr;
    void ShowWaiting();
};
