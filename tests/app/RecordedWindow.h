#pragma once

#include "CorvaneDialogs.h"
#include "CorvaneMain.h"
#include "RecordingServer.h"
#include "ScriptedSeam.h"
#include "WindowFixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Wire pieces of the lab server's answers, for scripting the recording server.
namespace wire {
QJsonObject Test(qint64 Id, const QString &Status, int Hits = 0, double MaxAmpDb = 0, int AgentId = 7,
                 int Marks = 0);
QJsonObject Hit(const QString &TimeUtc, const QString &ClassText, double AmplitudeDb, int Channel = 1);
QJsonObject Mark(qint64 Id, const QString &TimeUtc, const QString &Text);
// Count hits one per second from 10:00:00 (plus FirstSecond), newest first as the server sends them;
// classes noise and crack, 40 to 89 dB, channels 1 to 4.
QJsonArray SecondHits(int Count, int FirstSecond = 0);
std::string List(const QJsonArray &Items); // {"value":[...]}
std::string Object(const QJsonObject &O);  // the bare object
std::string Scalar(const QJsonValue &V);   // {"value":V}
TScriptedAnswer Error(int Status, const QString &Message);
} // namespace wire

// A window signed in to a recording server that answers exactly what a test scripts, in order.
// The poll timer is stopped after sign-in so that only the test decides when the window calls.
class TRecordedWindow : public TWindowFixture
{
protected:
    // Signs in (Login, Info); the answers pushed before this call come after those two: normally
    // the first tests list and the live view of its selected test.
    void Open(bool CanTest = true, bool CanApprove = false);

    // Queues one answer; before Open it is held back until after the sign-in's own two.
    void Push(TScriptedAnswer A);
    // Queues the answers of one live-view reload: the test, its hits and its marks.
    void PushLive(const QJsonObject &Test, const QJsonArray &Hits = {}, const QJsonArray &Marks = {});
    // Queues a tests list answer followed by the live view of Selected.
    void PushList(const QJsonArray &Tests, const QJsonObject &Selected, const QJsonArray &Hits = {},
                  const QJsonArray &Marks = {});

    // Requests that arrived since the last ClearRequests, as "METHOD target". Clearing keeps the
    // queued answers.
    QStringList Calls() const;
    std::vector<TRecordedRequest> Requests() const;
    void ClearRequests() { FSeen = Rec.Requests().size(); }
    void Pump(int Passes = 3) { TWindowFixture::Pump(Passes); }

    QString Cell(int Row, int Column) const;
    QString StatusBar() const;

    TRecordingServer Rec;
    QStringList FormCaptions; // the first field's caption of every form that opened

private:
    void FormOpened(TFieldsForm &Form) override;

    std::deque<TScriptedAnswer> FQueued;
    size_t FSeen = 0;
};
