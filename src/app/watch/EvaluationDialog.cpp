/*
 * Shows the procedure file as editable text and checks it before anything is used. The constructor
 * fills the editor from disk, or with the default rules, and at once shows any reading error. Save
 * parses the editor's text again, writes it only when it reads cleanly, and only then passes the
 * procedure to OnSaved. RestoreDefaults swaps in the default text without checking it. ShowError
 * is the one place an error appears: in the label, in the editor's accessible description, and in
 * an announcement.
 */
#include "EvaluationDialog.h"

#include "Accessible.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TEvaluationDialog::TEvaluationDialog(const QString &Path, QWidget *Parent) : QDialog(Parent), FPath(Path)
{
    setObjectName(QStringLiteral("dlgEvaluation"));
    setWindowTitle(tr("Evaluation"));
    auto *Layout = new QVBoxLayout(this);
    //: The file's own words (notice, warning, alarm, "on") stay as they are written in it.
    auto *Intro =
        new QLabel(tr("The rules every watched test is evaluated by. Each rule has an id, a kind, a level "
                      "(notice, warning or alarm), its parameters and \"on\"."),
                   this);
    Intro->setWordWrap(true);
    edProcedure = new QPlainTextEdit(this);
    edProcedure->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edProcedure->setAccessibleName(tr("Evaluation rules"));
    edProcedure->setLineWrapMode(QPlainTextEdit::NoWrap);
    Intro->setBuddy(edProcedure);
    lblProcedureError = new QLabel(this);
    lblProcedureError->setTextFormat(Qt::PlainText);
    lblProcedureError->setWordWrap(true);
    lblProcedureError->setVisible(false);
    auto *Buttons = new QHBoxLayout;
    btnDefaultProcedure = new QPushButton(tr("&Restore defaults"), this);
    btnSaveProcedure = new QPushButton(tr("&Save"), this);
    btnCloseProcedure = new QPushButton(tr("&Close"), this);
    btnSaveProcedure->setDefault(false);
    btnSaveProcedure->setAutoDefault(false); // Enter is a new line in the text
    btnDefaultProcedure->setAutoDefault(false);
    btnCloseProcedure->setAutoDefault(false);
    Buttons->addWidget(btnDefaultProcedure);
    Buttons->addStretch(1);
    Buttons->addWidget(btnSaveProcedure);
    Buttons->addWidget(btnCloseProcedure);
    Layout->addWidget(Intro);
    Layout->addWidget(edProcedure, 1);
    Layout->addWidget(lblProcedureError);
    Layout->addLayout(Buttons);
    resize(640, 560);

    // Controls are named here, after they exist, so that tests can find each one by its object
    // name.
    const std::pair<QObject *, const char *> Controls[] = {
        {edProcedure, "edProcedure"},
        {lblProcedureError, "lblProcedureError"},
        {btnSaveProcedure, "btnSaveProcedure"},
        {btnDefaultProcedure, "btnDefaultProcedure"},
        {btnCloseProcedure, "btnCloseProcedure"},
    };
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));

    // At most MaxProcedureBytes are read. When nothing comes back (an empty file, a missing one or
    // a failed read), the default rules go into the editor instead.
    const TFileRead File = ReadWholeFile(FPath, MaxProcedureBytes);
    edProcedure->setPlainText(QString::fromUtf8(File.Bytes.isEmpty() ? DefaultProcedureJson() : File.Bytes));
    // A missing file is not an error in itself. The text now in the editor is checked like any
    // other, and its reading error is shown, or nothing when it reads cleanly. Any other read
    // failure leaves the default text shown, with the reason.
    if (File.Ok() || File.Kind == TFileReadKind::Missing)
        ShowError(ReadProcedure(edProcedure->toPlainText().toUtf8()).Error);
    else
        ShowError(tr("Cannot read %1: %2. The default rules are shown; saving them puts a file in its place.")
                      .arg(QDir::toNativeSeparators(FPath), File.Error));

    // The dialog closes only on a successful save. A refused text keeps it open, with the reason
    // shown by Save.
    connect(btnSaveProcedure, &QPushButton::clicked, this, [this] {
        if (Save())
            accept();
    });
    connect(btnDefaultProcedure, &QPushButton::clicked, this, [this] { RestoreDefaults(); });
    connect(btnCloseProcedure, &QPushButton::clicked, this, [this] { reject(); });
    // Mnemonics are assigned once every button exists with its text. Taken starts empty, so no
    // letter is reserved beforehand.
    QSet<QChar> Taken;
    a11y::AssignMnemonics(this, Taken);
}

// An empty Error hides the label and clears the editor's accessible description.
void TEvaluationDialog::ShowError(const QString &Error)
{
    lblProcedureError->setText(Error);
    lblProcedureError->setVisible(!Error.isEmpty());
    // The text the error is about carries it, so a screen reader says it there too.
    edProcedure->setAccessibleDescription(Error);
    // Only a real error is announced, so clearing an error says nothing.
    if (!Error.isEmpty())
        a11y::Announce(lblProcedureError, Error);
}

bool TEvaluationDialog::Save()
{
    // The editor's text is what gets checked, not the file on disk.
    const TProcedureRead Read = ReadProcedure(edProcedure->toPlainText().toUtf8());
    QString Error = Read.Error;
    // Here the rules in force stay whatever they are, not necessarily the default. The reading says
    // so in the language in use.
    const QString InForce = QCoreApplication::translate(
        "TProcedure", "The default evaluation stays in force: correct the file and load it again.");
    // If the reading's wording ever differs from InForce, nothing is replaced and the load-time
    // sentence is shown as it is.
    Error.replace(InForce, tr("Nothing was saved: correct the text and save again."));
    // A text with any reading error is never written. An empty result from SaveProcedureFile is
    // taken as success.
    if (Error.isEmpty())
        Error = SaveProcedureFile(FPath, Read.Procedure);
    ShowError(Error);
    if (!Error.isEmpty())
        return false;
    // OnSaved runs only after the file was written, and only if someone set it.
    if (OnSaved)
        OnSaved(Read.Procedure);
    return true;
}

void TEvaluationDialog::RestoreDefaults()
{
    // Only the text: nothing is in force until it is saved.
    edProcedure->setPlainText(QString::fromUtf8(DefaultProcedureJson()));
    // Clears any error shown for the old text. The default text is not checked here.
    ShowError(QString());
}
