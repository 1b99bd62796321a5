#pragma once

#include "Procedure.h"

#include <QCoreApplication>
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Evaluation...": the lab's procedure file as text, checked before it is saved. A text that is
// refused keeps the dialog open with the reason (which names the rule) and nothing of it is used;
// the rules in force stay until a good text is saved.
class TEvaluationDialog : public QDialog
{
    Q_DECLARE_TR_FUNCTIONS(TEvaluationDialog)

public:
    // Path: the procedure file; shown as it is on disk (or the default when there is none), so that
    // a damaged file can be mended here.
    TEvaluationDialog(const QString &Path, QWidget *Parent);

    // A good text was saved: the procedure now in force.
    std::function<void(const TProcedure &)> OnSaved;

    // For tests and keys: what Save and Restore defaults do.
    bool Save();
    void RestoreDefaults();

    // controls, public so that tests can reach them as a user would
    QPlainTextEdit *edProcedure = nullptr;
    QLabel *lblProcedureError = nullptr;
    QPushButton *btnSaveProcedure = nullptr;
    QPushButton *btnDefaultProcedure = nullptr;
    QPushButton *btnCloseProcedure = nullptr;

private:
    void ShowError(const QString &Error); // empty: none
    QString FPath;
};
