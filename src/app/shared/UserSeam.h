#pragma once

#include <QString>
#include <QStringList>

class QWidget;
struct TNotice;

// Everything that reaches the user outside the window itself: message boxes, the file dialog and
// opening a file with the desktop's program, notifications and the alarm sound. Tests install a scripted seam
// so nothing modal blocks. (The clock is in AELabContract: SetClock.)
class TUserSeam
{
public:
    enum class TBoxKind
    {
        Information,
        Warning,
        Error,
        Confirmation
    };
    enum class TButtons
    {
        Ok,
        YesNo,
        NoYes // Yes and No with No the default: for what cannot be undone
    };
    enum class TAnswer
    {
        Ok,
        Yes,
        No
    };

    virtual ~TUserSeam() = default;
    virtual TAnswer MessageBox(QWidget *Parent, TBoxKind Kind, const QString &Text, TButtons Buttons) = 0;
    // The chosen file's path, or empty when cancelled.
    virtual QString OpenFileName(QWidget *Parent, const QString &Title, const QString &Filter) = 0;
    // Where to save a file: DefaultName is offered (a bare name lands in the last folder used, else
    // the documents folder); the chosen path, or empty when cancelled.
    virtual QString SaveFileName(QWidget *Parent, const QString &Title, const QString &DefaultName,
                                 const QString &Filter) = 0;
    virtual bool OpenWithDesktop(const QString &Path) = 0;
    // A desktop notification for Key, or a change of the one shown for it (the desktop's notification
    // service where one runs; nothing otherwise). Never waits and never opens anything modal.
    virtual void Notify(const QString &Key, const TNotice &Notice);
    // The alarm sound.
    virtual void Sound();
};

TUserSeam &Seam();             // the installed seam, or the real one
void SetSeam(TUserSeam *Seam); // nullptr restores the real one; the caller keeps ownership
