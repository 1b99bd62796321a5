#include "CorvaneMain.h"

#include "CorvaneDialogs.h"
#include "UserSeam.h"

#include <QApplication>
#include <QScopeGuard>

namespace {

// A commit step runs while its dialog is open; a poll behind it may have ended the session.
QString SessionGone()
{
    return TfrmCorvane::ErrorText(ELabError(401, QString()));
}

} // namespace

void TfrmCorvane::btnNewTestClick()
{
    QList<qint32> Agents;
    if (!Guarded([&] { Agents = FConn->TestService().Agents(); }, false))
        return;
    if (Agents.isEmpty()) {
        Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                          QStringLiteral("None of your Ekovars was active in the last day."),
                          TUserSeam::TButtons::Ok);
        return;
    }

    QStringList Picks;
    for (qint32 A : Agents)
        Picks << QString::number(A);
    const QString Operator = FConn ? FConn->Session().User : QString();
    QList<TField> Fields = {
        TField::Pick(QStringLiteral("Ekovar ID"), Picks.first(), Picks, true, true),
        TField::Edit(QStringLiteral("Title"), QString(), QStringLiteral("e.g. Hydrotest of vessel V-101"),
                     true),
        TField::Edit(QStringLiteral("Object"), QString(),
                     QStringLiteral("what is tested: tag, serial number"), false),
        TField::Edit(QStringLiteral("Operator"), Operator, QStringLiteral("who runs the test"), false),
    };
    qint64 NewId = 0;
    const bool Confirmed = TFieldsForm::Execute(
        QStringLiteral("New test"), Fields, QStringLiteral("Start"), {},
        [&](const QList<TField> &F) -> QString {
            if (!FConn)
                return SessionGone();
            try {
                NewId = FConn->TestService().Start(F[0].Value, F[1].Value, F[2].Value, F[3].Value);
            } catch (const std::exception &E) {
                return ErrorText(E);
            }
            return {};
        },
        this);
    if (!Confirmed)
        return;
    FSelectedId = NewId;
    LoadTests();
    SetStatus(QStringLiteral("Test %1 started.").arg(NewId));
}

void TfrmCorvane::btnMarkClick()
{
    if (!FConn)
        return;
    TTestRow T;
    if (!FConn->TestService().MarkTarget(FTests, FSelectedId, T)) {
        Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                          QStringLiteral("Select the running test the mark is for."),
                          TUserSeam::TButtons::Ok);
        return;
    }
    // The mark is for the moment the dialog opened, however long the user then types.
    const QString When = NowUtcText();
    QList<TField> Fields = {TField::Edit(
        QStringLiteral("Mark for test %1 (Ekovar %2), at %3 UTC").arg(T.Id).arg(T.AgentId).arg(When),
        QStringLiteral("Mark %1").arg(T.Marks + 1), QStringLiteral("e.g. PLB ch1 before, pressure 50 bar"),
        true)};
    const bool Confirmed = TFieldsForm::Execute(
        QStringLiteral("Mark"), Fields, QStringLiteral("Add mark"), {},
        [&](const QList<TField> &F) -> QString {
            if (!FConn)
                return SessionGone();
            try {
                FConn->TestService().AddMark(T.Id, F[0].Value, When);
            } catch (const std::exception &E) {
                return ErrorText(E);
            }
            return {};
        },
        this);
    if (Confirmed)
        LoadLive();
}

void TfrmCorvane::btnStopClick()
{
    TTestRow T;
    if (!FindSelected(T) || !T.Running())
        return;
    if (Seam().MessageBox(
            this, TUserSeam::TBoxKind::Confirmation,
            QStringLiteral("Stop test %1 on Ekovar %2? Its hits are copied and the key waveforms kept.")
                .arg(T.Id)
                .arg(T.AgentId),
            TUserSeam::TButtons::YesNo) != TUserSeam::TAnswer::Yes)
        return;

    TStopResult R;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        auto Restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        if (!Guarded([&] { R = FConn->TestService().Stop(T.Id); }, false))
            return;
        Restore.dismiss();
        QApplication::restoreOverrideCursor();
        LoadTests();
    }
    const QString Note = R.Note.isEmpty() ? QString() : QStringLiteral("\r\n") + R.Note;
    Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                      QStringLiteral("Test %1 stopped: %2 hits, %3 waveforms kept.%4")
                          .arg(R.TestId)
                          .arg(R.Hits)
                          .arg(R.WavesKept)
                          .arg(Note),
                      TUserSeam::TButtons::Ok);
}
