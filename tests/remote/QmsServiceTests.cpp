/*
 * Tests the quality service's scan upload and download against a recording server. Each test signs
 * in, clears or scripts the server's replies, then calls SetScan or Scan and checks either the
 * JSON request body or the returned bytes and file name. BodyOf turns a recorded request back into
 * a JSON object so that fields can be read by name.
 */
#include "RemoteFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

// The quality service: scans in Base64 both ways and the refusals of the approve scope.

namespace {

// If the body is not a JSON object, Qt yields an empty object, so every field lookup then fails
// the comparisons.
QJsonObject BodyOf(const TRecordedRequest &R)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(R.Body)).object();
}

} // namespace

TEST_F(RemoteTest, SetScanSendsOnlyTheFileNameAndOneLineBase64)
{
    SignIn();
    QByteArray Big(100000, '\0');
    // The truncated pattern covers many byte values, and the length is enough that a line-wrapping
    // encoder would insert breaks.
    for (int i = 0; i < Big.size(); ++i)
        Big[i] = char(i * 31 + 7);
    // Name is the part after the last slash or backslash, which is empty when the path ends in a
    // separator.
    const struct
    {
        QString Path;
        QByteArray Data;
        const char *Name;
    } Cases[] = {
        {"/home/ann/scans/scan.pdf", "abc", "scan.pdf"},
        {"C:\\Scans\\2026\\cert 1.pdf", Big, "cert 1.pdf"},
        {"scan.png", {}, "scan.png"},
        {"/home/ann/scans/", "x", ""},
    };
    for (const auto &C : Cases) {
        // Clearing first makes Last() this case's request.
        Server.Clear();
        Conn->QmsService().SetScan(5, C.Path, C.Data);
        const QJsonObject B = BodyOf(Server.Last());
        EXPECT_EQ(B["FileName"].toString().toStdString(), C.Name);
        const QString Text = B["DataBase64"].toString();
        EXPECT_FALSE(Text.contains('\n') || Text.contains('\r'));
        EXPECT_EQ(Text.isEmpty(), C.Data.isEmpty());
        EXPECT_EQ(QByteArray::fromBase64(Text.toLatin1()), C.Data);
        // Padded Base64 always comes in groups of four, so "abc" encodes to four characters.
        EXPECT_EQ(Text.size() % 4, 0);
    }
}

TEST_F(RemoteTest, ScanReturnsWhatSetScanSent)
{
    SignIn();
    QByteArray Data;
    // All 256 byte values must survive the round trip.
    for (int i = 0; i < 256; ++i)
        Data.append(char(i));
    Conn->QmsService().SetScan(5, QStringLiteral("/tmp/x/Prüfschein.pdf"), Data);
    const QJsonObject Sent = BodyOf(Server.Last());
    QJsonObject Back = Sent;
    Back.remove("$id");
    // The pushed reply answers the next request, which is Scan.
    Server.Push(TRecordingServer::Json(QJsonDocument(Back).toJson(QJsonDocument::Compact).toStdString()));
    QString Name;
    EXPECT_EQ(Conn->QmsService().Scan(5, Name), Data);
    EXPECT_EQ(S(Name), "Prüfschein.pdf");
}

TEST_F(RemoteTest, ScanWithoutDataOrObjectIsEmpty)
{
    SignIn();
    const struct
    {
        TScriptedAnswer Reply;
        const char *Name;
    } Cases[] = {
        {TRecordingServer::Json(R"({"CertId":5,"FileName":"scan.pdf","DataBase64":""})"), "scan.pdf"},
        {TRecordingServer::Json(R"({"CertId":5,"FileName":"scan.pdf","DataBase64":null})"), "scan.pdf"},
        {TRecordingServer::Json("null"), ""},
        {Answer(404, "Not Found", "", ""), ""},
        {Answer(204, "No Content", "", ""), ""},
    };
    for (const auto &C : Cases) {
        Server.Push(C.Reply);
        // The non-empty preset shows that Scan overwrites the name even when there is no data.
        QString Name = "left over";
        EXPECT_TRUE(Conn->QmsService().Scan(5, Name).isEmpty()) << C.Reply.Body;
        EXPECT_EQ(S(Name), C.Name) << C.Reply.Body;
    }
}

TEST_F(RemoteTest, ScanWithInvalidBase64FailsAsAnUnreadableAnswer)
{
    SignIn();
    // Bad padding, missing padding, an escaped newline, a space, trailing data, and characters
    // outside the alphabet.
    for (const char *Bad : {"AAEC/w=", "AAEC/w", "AAEC\\n/w==", "AA EC/w==", "AAEC/w==AAEC", "AA=C", "AAE$",
                            "AAEC-w==", "Ä===", "====", "AAEC/w==="}) {
        Server.Push(
            TRecordingServer::Json(std::string(R"({"FileName":"scan.pdf","DataBase64":")") + Bad + "\"}"));
        QString Name;
        const ELabError E = Failure([&] { Conn->QmsService().Scan(5, Name); });
        // Status 0 marks a failure in reading the answer rather than an HTTP error status.
        EXPECT_EQ(E.Status, 0) << Bad;
        EXPECT_TRUE(E.Message().startsWith("Tavrin does not answer: ")) << S(E.Message());
    }
}
