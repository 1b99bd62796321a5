/*
 * Stands in for the user seam in tests: every message box, file dialog, desktop open and
 * notification is appended to the public record lists in call order instead of being shown.
 * Answers come from the two private queues. Yes/No and No/Yes boxes take the next queued answer,
 * other boxes answer Ok, and both file dialogs draw from one queue of names. Clear empties the
 * records and both queues so one instance can serve several phases of a test.
 */
#include "ScriptedSeam.h"

#include "AlarmNotifier.h"

QStringList TScriptedSeam::Texts(TBoxKind Kind) const
{
    QStringList Result;
    for (const TShownBox &B : Boxes)
        if (B.Kind == Kind)
            Result << B.Text;
    return Result;
}

QStringList TScriptedSeam::Texts() const
{
    QStringList Result;
    for (const TShownBox &B : Boxes)
        Result << B.Text;
    return Result;
}

void TScriptedSeam::Clear()
{
    Boxes.clear();
    FileDialogTitles.clear();
    OpenedFiles.clear();
    SaveDefaults.clear();
    FAnswers.clear();
    FFileNames.clear();
    Notices.clear();
    // OpenResult and OnBox keep whatever the test set; only records, queues and the sound count
    // are reset.
    Sounds = 0;
}

TUserSeam::TAnswer TScriptedSeam::MessageBox(QWidget *, TBoxKind Kind, const QString &Text, TButtons Buttons)
{
    TShownBox Box{Kind, Text, Buttons, TAnswer::Ok};
    if (Buttons == TButtons::YesNo || Buttons == TButtons::NoYes) {
        Box.Answer = TAnswer::No;
        if (!FAnswers.empty()) {
            Box.Answer = FAnswers.front();
            FAnswers.pop_front();
        }
    }
    Boxes << Box;
    // The box is already in Boxes and its answer already chosen when OnBox runs, so the callback
    // sees it as the last entry.
    if (OnBox)
        OnBox(Box);
    return Box.Answer;
}

QString TScriptedSeam::OpenFileName(QWidget *, const QString &Title, const QString &)
{
    FileDialogTitles << Title;
    if (FFileNames.empty())
        return {};
    QString Name = FFileNames.front();
    FFileNames.pop_front();
    return Name;
}

QString TScriptedSeam::SaveFileName(QWidget *Parent, const QString &Title, const QString &DefaultName,
                                    const QString &Filter)
{
    SaveDefaults << DefaultName;
    // The default name goes to SaveDefaults here, while the title lands in FileDialogTitles
    // through OpenFileName.
    return OpenFileName(Parent, Title, Filter);
}

bool TScriptedSeam::OpenWithDesktop(const QString &Path)
{
    OpenedFiles << Path;
    return OpenResult;
}

void TScriptedSeam::Notify(const QString &Key, const TNotice &Notice)
{
    Notices.append({Key, Notice.Summary, Notice.Body});
}
