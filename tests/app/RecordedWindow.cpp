/*
 * Builds scripted JSON answers for a recording server and drives a signed-in main window against
 * it. The wire helpers build the pieces a test answer is made of. Push either holds an answer in
 * FQueued or hands it straight to Rec, depending on whether the window exists yet. Open first
 * pushes the login and info answers, then everything held back, so the server answers in that
 * order. Requests and Calls wait for the window to go idle and drop the first FSeen recorded
 * requests, which ClearRequests sets.
 */
#include "RecordedWindow.h"

#include "AppFixture.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace wire {

// StoppedUtc is empty only for status "running". Cracks and Leaks come from Hits by integer
// division, so Hits 45 gives Cracks 4 and Leaks 2.
QJsonObject Test(qint64 Id, const QString &Status, int Hits, double MaxAmpDb, int AgentId, int Marks)
{
    return QJsonObject{{"Id", Id},
                       {"Company", "ACME"},
                       {"AgentId", AgentId},
                       {"Title", QStringLiteral("Title %1").arg(Id)},
                       {"ObjectName", QStringLiteral("V-%1").arg(Id)},
                       {"OperatorName", "ann"},
                       {"Notes", ""},
                       {"StartedUtc", "2025-05-01 10:00:00"},
                       {"StoppedUtc", Status == "running" ? "" : "2025-05-01 11:00:00"},
                       {"Status", Status},
                       {"StatusText", "ignored by the client"},
                       {"Hits", Hits},
                       {"Cracks", Hits / 10},
                       {"Leaks", Hits / 20},
                       {"Marks", Marks},
                       {"MaxAmpDb", MaxAmpDb},
                       {"Conclusion", ""},
                       {"ReportStatus", "Draft"},
                       {"ReportRev", 0},
                       {"ApprovedBy", ""}};
}

QJsonObject Hit(const QString &TimeUtc, const QString &ClassText, double AmplitudeDb, int Channel)
{
    // Only time, class, amplitude and channel vary; probability, peak, rise and duration are the
    // same for every hit.
    return QJsonObject{{"TimeUtc", TimeUtc},    {"Channel", Channel},         {"ClassText", ClassText},
                       {"Probability", 0.8751}, {"AmplitudeDb", AmplitudeDb}, {"PeakKHz", 151.26},
                       {"RiseUs", 42.6},        {"DurationUs", 1234.4}};
}

QJsonArray SecondHits(int Count, int FirstSecond)
{
    QJsonArray A;
    // Counts down so the newest second comes first. For example, Count 3 with FirstSecond 60 gives
    // seconds 62, 61 and 60, which are minute 01 seconds 02, 01 and 00. Second 60 is "crack"
    // because 60 % 3 is 0. Second 62 has 52 dB (40 + 62 % 50) and channel 3 (1 + 62 % 4). The hour
    // stays 10, so minutes wrap after 3600 seconds.
    for (int I = FirstSecond + Count - 1; I >= FirstSecond; --I)
        A.append(wire::Hit(QStringLiteral("2025-05-01T10:%1:%2.250")
                               .arg(I / 60 % 60, 2, 10, QChar('0'))
                               .arg(I % 60, 2, 10, QChar('0')),
                           I % 3 ? "noise" : "crack", 40 + I % 50, 1 + I % 4));
    return A;
}

QJsonObject Mark(qint64 Id, const QString &TimeUtc, const QString &Text)
{
    return QJsonObject{{"Id", Id}, {"TimeUtc", TimeUtc}, {"Text", Text}};
}

std::string List(const QJsonArray &Items)
{
    // Wraps the array as {"value":[...]}, in compact form.
    return QJsonDocument(QJsonObject{{"value", Items}}).toJson(QJsonDocument::Compact).toStdString();
}

std::string Object(const QJsonObject &O)
{
    return QJsonDocument(O).toJson(QJsonDocument::Compact).toStdString();
}

std::string Scalar(const QJsonValue &V)
{
    // Gives a single value the same {"value":...} wrapper that List uses.
    return QJsonDocument(QJsonObject{{"value", V}}).toJson(QJsonDocument::Compact).toStdString();
}

TScriptedAnswer Error(int Status, const QString &Message)
{
    // Error bodies always carry code "E"; only the HTTP status and the message vary.
    return TRecordingServer::Json(
        Object(QJsonObject{{"error", QJsonObject{{"code", "E"}, {"message", Message}}}}), Status);
}

} // namespace wire

void TRecordedWindow::FormOpened(TFieldsForm &Form)
{
    const QList<TField> Fields = Form.CurrentFields();
    // Appends one entry per opened form, so indices follow the opening order; a form with no
    // fields adds an empty string.
    FormCaptions << (Fields.isEmpty() ? QString() : Fields.first().Caption);
}

void TRecordedWindow::Open(bool CanTest, bool CanApprove)
{
    // The server answers in push order, so the login answer must come first, then the info answer.
    Rec.Push(TRecordingServer::Json(wire::Object(QJsonObject{{"Token", "tok-1"},
                                                             {"User", "ann"},
                                                             {"Company", "ACME"},
                                                             {"Role", "operator"},
                                                             {"CanTest", CanTest},
                                                             {"CanApprove", CanApprove},
                                                             {"CanUsers", false},
                                                             {"MustChange", false}})));
    Rec.Push(TRecordingServer::Json(wire::Object(QJsonObject{{"Name", "Tavrin"}, {"Version", "0.4.4"}})));
    // Answers pushed before Open follow the sign-in's two answers, keeping their own order.
    for (TScriptedAnswer &A : FQueued)
        Rec.Push(std::move(A));
    FQueued.clear();

    // The settings point at the server's base URL, with a trailing slash, as user "ann".
    WriteSettings(QString::fromStdString(Rec.BaseUrl()) + "/", "ann");
    // The sign-in form gets its password in field 2 and is confirmed.
    ScriptForm([](TFieldsForm &Form) {
        Form.SetInputText(2, "secret-pass");
        Form.PressOk();
    });
    Window = std::make_unique<TfrmCorvane>();
    Window->show();
    // Pumps up to 200 single passes, stopping once any form title has been recorded.
    for (int I = 0; I < 200 && FormTitles.isEmpty(); ++I)
        Pump(1);
    Settle();
    // A failing ASSERT here returns only from Open; the calling test goes on unless it checks for
    // the fatal failure.
    ASSERT_TRUE(Window->Conn() && Window->Conn()->SignedIn()) << "sign-in to the recording server failed";
    // With polling stopped, no timer-driven request can use up an answer a test has queued.
    Window->tmPoll->stop();
}

void TRecordedWindow::Push(TScriptedAnswer A)
{
    // Before Open, answers are held back so that the sign-in answers stay first on the server.
    if (Window)
        Rec.Push(std::move(A));
    else
        FQueued.push_back(std::move(A));
}

void TRecordedWindow::PushLive(const QJsonObject &Test, const QJsonArray &Hits, const QJsonArray &Marks)
{
    // Pushes the test object, then its hits list, then its marks list, the order one live-view
    // reload asks for them.
    Push(TRecordingServer::Json(wire::Object(Test)));
    Push(TRecordingServer::Json(wire::List(Hits)));
    Push(TRecordingServer::Json(wire::List(Marks)));
}

void TRecordedWindow::PushList(const QJsonArray &Tests, const QJsonObject &Selected, const QJsonArray &Hits,
                               const QJsonArray &Marks)
{
    Push(TRecordingServer::Json(wire::List(Tests)));
    PushLive(Selected, Hits, Marks);
}

std::vector<TRecordedRequest> TRecordedWindow::Requests() const
{
    // What the window asked is read once its calls are back.
    if (Window)
        Window->WaitIdle();
    std::vector<TRecordedRequest> All = Rec.Requests();
    // The min keeps the erase inside the vector. With FSeen 5 and only 3 requests, all three are
    // erased instead of running past the end.
    All.erase(All.begin(), All.begin() + std::min(FSeen, All.size()));
    return All;
}

QStringList TRecordedWindow::Calls() const
{
    QStringList Out;
    // Each entry reads, for example, "GET /path" (method, one space, target).
    for (const TRecordedRequest &R : Requests())
        Out << QString::fromStdString(R.Method + " " + R.Target);
    return Out;
}

QString TRecordedWindow::Cell(int Row, int Column) const
{
    const QAbstractItemModel *M = Window->tsTests->lvTests->model();
    return M->data(M->index(Row, Column)).toString();
}

QString TRecordedWindow::StatusBar() const
{
    // Waits for the window's calls to finish so the message reflects their results.
    if (Window)
        Window->WaitIdle();
    return Window->sbMain->currentMessage();
}
