#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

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

    static TField Edit(const QString &ACaption, const QString &AValue, const QString &AHint, bool ARequired);
    static TField Pick(const QString &ACaption, const QString &AValue, const QStringList &APicks, bool AFixed,
                       bool ARequired);
    static TField Day(const QString &ACaption, const QString &AIsoDate, bool ARequired);
    static TField Flag(const QString &ACaption, bool AChecked);
    static TField Choices(const QString &ACaption, const QStringList &APicks, const QString &ATicked,
                          bool ARequired);
};

// Both receive the current fields with every Value up to date; the empty text means "fine".
using TFieldsCheck = std::function<QString(const QList<TField> &)>;
using TFieldsCommit = std::function<QString(const QList<TField> &)>;

class TFieldsForm : public QDialog
{
    Q_OBJECT
public:
    // Shows the form modally; true when confirmed, and then Fields holds the final values.
    static bool Execute(const QString &Title, QList<TField> &Fields, const QString &OkCaption,
                        TFieldsCheck Check = {}, TFieldsCommit Commit = {}, QWidget *Parent = nullptr);

    // Tests drive an open form through this hook: it runs inside the form's modal loop, once the
    // form is shown, and may fill inputs and press the buttons. Empty: no hook.
    using TOpenedHook = std::function<void(TFieldsForm &)>;
    static void SetOpenedHook(TOpenedHook Hook);

    // Access for tests and hooks.
    int FieldCount() const;
    QWidget *Input(int Index) const;
    void SetInputText(int Index, const QString &Text); // as if typed: edit, memo, combo text, date "yyyy-MM-dd" or "" (unticked), "1"/"0" for a flag, check list positions
    QString StatusText() const;
    QColor StatusColor() const;
    bool OkEnabled() const;
    void PressOk();
    void PressCancel();
    QList<TField> CurrentFields(); // reads the inputs

private:
    // The implementation adds what it needs here.
    friend struct TFieldsFormPrivate;
    TFieldsForm(QWidget *Parent);
};
