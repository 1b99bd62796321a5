#pragma once

#include "UserSeam.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// A TUserSeam for tests: nothing modal ever opens. Every message box is recorded and answered at
// once, file dialogs return queued names, and files "opened with the desktop" are only recorded.
class TScriptedSeam : public TUserSeam
{
public:
    struct TShownBox
    {
        TBoxKind Kind = TBoxKind::Information;
        QString Text;
        TButtons Buttons = TButtons::Ok;
        TAnswer Answer = TAnswer::Ok;
    };

    // Answers for Yes/No boxes, in order. A box with only OK can be answered nothing but OK and does
    // not take from this queue, so an unexpected error box cannot swallow an answer meant for a
    // question. A Yes/No box with the queue empty is answered No (the choice that changes nothing).
    void QueueAnswer(TAnswer Answer) { FAnswers.push_back(Answer); }
    int PendingAnswers() const { return int(FAnswers.size()); }

    // Names the file dialog returns, in order; with the queue empty it reports a cancel ("").
    void QueueFileName(const QString &Name) { FFileNames.push_back(Name); }

    // Runs while a box is "up", before it is answered: tests look at the window's state there.
    std::function<void(const TShownBox &)> OnBox;

    // What happened, in order.
    QList<TShownBox> Boxes;
    QStringList FileDialogTitles;
    QStringList OpenedFiles;
    QStringList SaveDefaults; // the default name every save dialog offered
    bool OpenResult = true;   // what OpenWithDesktop reports

    // The texts of the boxes of one kind, for compact assertions.
    QStringList Texts(TBoxKind Kind) const;
    QStringList Texts() const;
    void Clear();

    TAnswer MessageBox(QWidget *Parent, TBoxKind Kind, const QString &Text, TButtons Buttons) override;
    QString OpenFileName(QWidget *Parent, const QString &Title, const QString &Filter) override;
    // Takes from the same queue of names as OpenFileName.
    QString SaveFileName(QWidget *Parent, const QString &Title, const QString &DefaultName,
                         const QString &Filter) override;
    bool OpenWithDesktop(const QString &Path) override;
    void Notify(const QString &Key, const TNotice &Notice) override;
    void Sound() override { ++Sounds; }

    // Desktop notifications as sent: the alarm's key and what it said, in order.
    struct TSentNotice
    {
        QString Key;
        QString Summary;
        QString Body;
    };
    QList<TSentNotice> Notices;
    int Sounds = 0;

private:
    std::deque<TAnswer> FAnswers;
    std::deque<QString> FFileNames;
};
