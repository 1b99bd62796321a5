/*
 * The Tests tab's commands that change a test on the server: starting a new test, adding a mark to
 * a running one, and stopping one. Each one gathers its input on the window's thread. It then
 * hands the server call either to Guarded or to a dialog's CommitStep, so the call runs on the
 * connection's worker. The worker and the window's continuation share results through shared_ptr
 * holders: the worker fills them, and the continuation reads them only after the call succeeded.
 * After a change, the tests list or the live view is read again, so that the window shows what the
 * server now holds.
 */
#include "CorvaneMain.h"

#include "CountText.h"

#include "CorvaneDialogs.h"
#include "UserSeam.h"

// The agents are read first, as a Command call, so the dialog's pick list offers only what the
// server reports; an empty answer shows a note and opens no dialog.
void TfrmCorvane::btnNewTestClick()
{
    // Shared between the worker's lambda and the window's continuation: the worker writes the list
    // before Then reads it.
    auto Agents = std::make_shared<QList<qint32>>();
    Guarded([Agents](TLabConnection &C) { *Agents = C.TestService().Agents(); },
            [this, Agents] {
                if (Agents->isEmpty()) {
                    Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                                      QStringLiteral("None of your Ekovars was active in the last day."),
                                      TUserSeam::TButtons::Ok);
                    return;
                }
                // Agents is known to be non-empty here, so Picks.first(), the preselected agent,
                // always exists.
                QStringList Picks;
                for (qint32 A : *Agents)
                    Picks << QString::number(A);
                QList<TField> Fields = {
                    TField::Pick(QStringLiteral("Ekovar ID"), Picks.first(), Picks, true, true)
                        .Named(QStringLiteral("agent")),
                    TField::Edit(QStringLiteral("Title"), QString(),
                                 QStringLiteral("e.g. Hydrotest of vessel V-101"), true)
                        .Named(QStringLiteral("title")),
                    TField::Edit(QStringLiteral("Object"), QString(),
                                 QStringLiteral("what is tested: tag, serial number"), false)
                        .Named(QStringLiteral("object")),
                    TField::Edit(QStringLiteral("Operator"), FSession.User,
                                 QStringLiteral("who runs the test"), false)
                        .Named(QStringLiteral("operator")),
                };
                // Filled by the commit work on the worker; it is read only after ExecuteAsync
                // reports the dialog confirmed.
                auto NewId = std::make_shared<qint64>(0);
                // The field values are copied into the work's captures on the window's thread, so
                // the worker never touches the dialog's fields; this step never sets a refusal.
                const auto Commit = CommitStep([NewId](const QList<TField> &F, QString &) -> TWork {
                    return [NewId, Agent = FieldValue(F, QStringLiteral("agent")),
                            Title = FieldValue(F, QStringLiteral("title")),
                            Object = FieldValue(F, QStringLiteral("object")),
                            Operator = FieldValue(F, QStringLiteral("operator"))](TLabConnection &C) {
                        *NewId = C.TestService().Start(Agent, Title, Object, Operator);
                    };
                });
                if (!TFieldsForm::ExecuteAsync(QStringLiteral("New test"), Fields, QStringLiteral("Start"),
                                               {}, Commit, this))
                    return;
                // Set before the reload, so that once the list is read the new test's id is the
                // selected one.
                FSelectedId = *NewId;
                // The id is captured by value, and the status appears only once the list has been
                // read.
                LoadTests([this, Id = *NewId] { SetStatus(QStringLiteral("Test %1 started.").arg(Id)); });
            },
            TCallKind::Command);
}

// No server call happens before the dialog: MarkTarget chooses the test from the list already held
// in FTests.
void TfrmCorvane::btnMarkClick()
{
    // LinkConn needs a link, so without one the click does nothing.
    if (!FConn)
        return;
    TTestRow T;
    if (!LinkConn()->TestService().MarkTarget(FTests, FSelectedId, T)) {
        Seam().MessageBox(this, TUserSeam::TBoxKind::Information,
                          QStringLiteral("Select the running test the mark is for."),
                          TUserSeam::TButtons::Ok);
        return;
    }
    // The mark is for the moment the dialog opened, however long the user then types.
    const QString When = NowUtcText();
    // The default text numbers the mark after those already made; a test with Marks = 2 proposes
    // "Mark 3".
    TField Text =
        TField::Edit(
            QStringLiteral("Mark for test %1 (Ekovar %2), at %3 UTC").arg(T.Id).arg(T.AgentId).arg(When),
            QStringLiteral("Mark %1").arg(T.Marks + 1),
            QStringLiteral("e.g. PLB ch1 before, pressure 50 bar"), true)
            .Named(QStringLiteral("text"));
    Text.ShortName = QStringLiteral("the mark's text");
    QList<TField> Fields = {Text};
    // Id and When are captured, so the stored mark carries the time the dialog opened, not the
    // time of the commit.
    const auto Commit = CommitStep([Id = T.Id, When](const QList<TField> &F, QString &) -> TWork {
        return [Id, When, Text = FieldValue(F, QStringLiteral("text"))](TLabConnection &C) {
            C.TestService().AddMark(Id, Text, When);
        };
    });
    // The live view is read again only when the mark was confirmed, so the new mark shows up.
    if (TFieldsForm::ExecuteAsync(QStringLiteral("Mark"), Fields, QStringLiteral("Add mark"), {}, Commit,
                                  this))
        LoadLive();
}

// This applies only to a selected test that is running, and only after a yes/no question.
void TfrmCorvane::btnStopClick()
{
    TTestRow T;
    if (!FindSelected(T) || !T.Running())
        return;
    if (!Confirm(QStringLiteral("Stop test %1 on Ekovar %2? Its hits are copied and the key waveforms kept.")
                     .arg(T.Id)
                     .arg(T.AgentId)))
        return;

    // Filled with the server's stop result on the worker and read by the continuation on the
    // window's thread.
    auto R = std::make_shared<TStopResult>();
    // The busy cursor belongs to the call alone: it is gone before any box below appears.
    Guarded(
        [R, Id = T.Id](TLabConnection &C) { *R = C.TestService().Stop(Id); },
        [this, R] {
            // The result box waits until the list has been read again, so the list behind it
            // already shows the test as stopped.
            LoadTests([this, R] {
                // A non-empty server note goes on a line of its own after the counts.
                const QString Note = R->Note.isEmpty() ? QString() : QStringLiteral("\r\n") + R->Note;
                Seam().MessageBox(
                    this, TUserSeam::TBoxKind::Information,
                    QStringLiteral("Test %1 stopped: %2, %3 kept.%4")
                        .arg(R->TestId)
                        .arg(CountText(R->Hits, QStringLiteral("hit"), QStringLiteral("hits")),
                             CountText(R->WavesKept, QStringLiteral("waveform"), QStringLiteral("waveforms")),
                             Note),
                    TUserSeam::TButtons::Ok);
            });
        },
        TCallKind::Command);
}
