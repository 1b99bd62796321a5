/*
 * Each method runs one LabTests operation through RemoteCall on the connection FConn, then turns
 * the transfer objects it gets back into the app's row and view types. Test lists and single tests
 * pass through MoveInto, which moves each text out of the received DTO into a row built in place.
 * Get turns a 404 into a false return and rethrows any other request error to RemoteCall.
 * BackupWaves makes no call at all.
 */
#include "LabRemote.h"

#include "RemoteCall.h"
#include "TavrinApi.h"
#include "LabTestRows.h"

#include <QCoreApplication>

#include <optional>
#include <utility>

using namespace TavrinApi;

namespace {

// Into a row made in place: a row built aside and then appended would move every text twice.
void MoveInto(TTestDto &D, TTestRow &T)
{
    // Every field of TTestRow set here comes from the DTO; StatusText is received but not carried
    // over.
    T.Id = D.Id;
    T.Company = std::move(D.Company);
    T.AgentId = D.AgentId;
    T.Title = std::move(D.Title);
    T.ObjectName = std::move(D.ObjectName);
    T.OperatorName = std::move(D.OperatorName);
    T.Notes = std::move(D.Notes);
    T.StartedUtc = std::move(D.StartedUtc);
    T.StoppedUtc = std::move(D.StoppedUtc);
    T.Status = std::move(D.Status);
    T.Hits = D.Hits;
    T.Cracks = D.Cracks;
    T.Leaks = D.Leaks;
    T.Marks = D.Marks;
    T.MaxAmpDb = D.MaxAmpDb;
    T.Conclusion = std::move(D.Conclusion);
    T.ReportStatus = std::move(D.ReportStatus);
    T.ReportRev = D.ReportRev;
    T.ApprovedBy = std::move(D.ApprovedBy);
}

} // namespace

// Takes the DTO by rvalue because its texts are moved out, so D is left with moved-from strings.
TTestRow ToTestRow(TTestDto &&D)
{
    TTestRow T;
    MoveInto(D, T);
    return T;
}

QList<TTestRow> ToTestRows(QList<TTestDto> &&A)
{
    QList<TTestDto> Received = std::move(A); // released on return, whatever the caller does with A
    QList<TTestRow> Out;
    // Reserving first lets emplace_back add each row without reallocating and moving the rows
    // already built.
    Out.reserve(Received.size());
    for (TTestDto &D : Received) // a list received just now is not shared: no copy on this access
        MoveInto(D, Out.emplace_back());
    return Out;
}

// Only the ids are kept, in the order the server lists the agents.
QList<qint32> TRemoteTestService::Agents()
{
    const QList<TAgentDto> A =
        RemoteCall(FConn, [](TServiceClient &C) { return C.CallList<TAgentDto>(LabTests().Agents); });
    QList<qint32> Out;
    Out.reserve(A.size());
    for (const TAgentDto &D : A)
        Out.append(D.AgentId);
    return Out;
}

QList<TTestRow> TRemoteTestService::Tests()
{
    // Reads through TestsIfChanged and keeps only its Rows, so both paths share one conversion.
    return TestsIfChanged().Rows;
}

TListRead<TTestRow> TRemoteTestService::TestsIfChanged()
{
    // The operation takes no arguments, hence {}; the converter is handed the received list by
    // rvalue so ToTestRows can move from it.
    return RemoteListIfChanged<TTestDto, TTestRow>(
        FConn, LabTests().Tests, {}, [](QList<TTestDto> &&A) { return ToTestRows(std::move(A)); });
}

bool TRemoteTestService::Get(qint64 TestId, TTestRow &T)
{
    // Reset first, so a false return, or an exception from RemoteCall, never leaves an earlier
    // test's values in T.
    T = TTestRow();
    std::optional<TTestDto> A = RemoteCall(FConn, [&](TServiceClient &C) -> std::optional<TTestDto> {
        try {
            return C.CallObject<TTestDto>(LabTests().Test, {TestId});
        } catch (const ERequestError &E) {
            // A test deleted meanwhile is not a failure: the live view shows that it is gone.
            if (E.StatusCode == 404)
                return std::nullopt;
            // Only 404 means gone; any other status goes on to RemoteCall as a failure.
            throw;
        }
    });
    if (!A)
        return false;
    // Moves out of the optional's value; A is not read again.
    T = ToTestRow(std::move(*A));
    return true;
}

qint64 TRemoteTestService::Start(const QString &AgentText, const QString &Title, const QString &ObjectName,
                                 const QString &OperatorName)
{
    const TStartTestDto Req{AgentText, Title, ObjectName, OperatorName};
    // The server's Int64 answer is returned as the new test's id.
    return RemoteCall(FConn, [&](TServiceClient &C) { return C.CallInt64(LabTests().Start, {DtoArg(Req)}); });
}

void TRemoteTestService::AddMark(qint64 TestId, const QString &Text, const QString &TimeUtc)
{
    const TMarkRequestDto Req{TestId, Text, TimeUtc};
    RemoteCall(FConn, [&](TServiceClient &C) { C.CallNone(LabTests().AddMark, {DtoArg(Req)}); });
}

QList<TTestMark> TRemoteTestService::Marks(qint64 TestId)
{
    const QList<TMarkDto> A = RemoteCall(
        FConn, [&](TServiceClient &C) { return C.CallList<TMarkDto>(LabTests().Marks, {TestId}); });
    QList<TTestMark> Out;
    Out.reserve(A.size());
    for (const TMarkDto &D : A)
        Out.append({D.Id, D.TimeUtc, D.Text});
    return Out;
}

QList<TEventView> TRemoteTestService::Events(const TTestRow &T, qint32 Limit, qint32 &Total)
{
    // Starts from the test's own hit count, which may exceed the rows returned when Limit caps
    // them.
    Total = T.Hits;
    const QList<TEventDto> A = RemoteCall(FConn, [&](TServiceClient &C) {
        return C.CallList<TEventDto>(LabTests().Events, {T.Id, Limit});
    });
    QList<TEventView> Out;
    Out.reserve(A.size());
    for (const TEventDto &D : A)
        Out.append({D.TimeUtc, D.Channel, D.ClassText, D.Probability, D.AmplitudeDb, D.PeakKHz, D.RiseUs,
                    D.DurationUs});
    // Never reports fewer than were received: with T.Hits 30 and 32 events back, Total becomes 32.
    if (Total < Out.size())
        Total = qint32(Out.size());
    return Out;
}

TStopResult TRemoteTestService::Stop(qint64 TestId)
{
    TStopResult R;
    R.TestId = TestId;
    // If no object comes back, R carries only the requested TestId and its default counts; the
    // answer's own TestId is never read.
    const std::optional<TStopResultDto> A = RemoteCall(
        FConn, [&](TServiceClient &C) { return C.CallObject<TStopResultDto>(LabTests().Stop, {TestId}); });
    if (A) {
        R.Hits = A->Hits;
        R.WavesKept = A->WavesKept;
        R.Note = A->Note;
    }
    return R;
}

qint32 TRemoteTestService::BackupWaves(qint64 TestId, QString &Note)
{
    Q_UNUSED(TestId);
    // Returns 0 with this note and never calls the server; TestId is ignored.
    Note =
        QCoreApplication::translate("TRemoteTestService", "Tavrin keeps the waveforms when the test stops.");
    return 0;
}

QString TRemoteTestService::BuildReport(qint64 TestId)
{
    // Report is marked Lasting with the Report length in TavrinApi.cpp.
    return RemoteCall(FConn, [&](TServiceClient &C) { return C.CallText(LabTests().Report, {TestId}); });
}
