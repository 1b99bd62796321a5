/*
 * Checks how the static builders of TServiceClient turn an operation and its argument list into a
 * request. BuildUrl writes the path and, for GET operations, a query. BuildBody writes POST
 * arguments as JSON. Operations come from the Get and Post helpers, built from shared TParam
 * descriptors. Each table-driven test compares the produced text with a literal and labels
 * failures with the row's description. Further tests cover string escaping, double formatting,
 * ETransportError for arguments that do not fit, the text of ERequestError, and ReasonPhrase.
 */
#include "ServiceClient.h"
#include "TestDtos.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Parameter descriptors shared by all tables. A Dto kind also carries its type descriptor, whose
// type name shows up in the expected bodies as the type member beside $id.
const TParam PTestId{"TestId", TParamKind::Int64};
const TParam PLimit{"Limit", TParamKind::Int32};
const TParam PState{"State", TParamKind::Text};
const TParam PSearch{"Search", TParamKind::Text};
const TParam PFlag{"Flag", TParamKind::Bool};
const TParam PReq{"Req", TParamKind::Dto, &TProbeDto::DtoType()};
const TParam PNote{"Note", TParamKind::Dto, &TNoteDto::DtoType()};

// A GET operation: the false flag marks it as not POST. Its arguments go to the query, and
// BuildBody yields an empty string for it. The result kind is None because only request building
// is exercised here.
TOperation Get(const char *Service, const char *Name, std::vector<TParam> Params = {})
{
    return TOperation{Service, Name, false, std::move(Params), TResultKind::None};
}
// Same as Get but flagged as POST, so BuildUrl emits only the path and the arguments go to the
// JSON body.
TOperation Post(const char *Service, const char *Name, std::vector<TParam> Params = {})
{
    return TOperation{Service, Name, true, std::move(Params), TResultKind::None};
}

// Converts to std::string so the results compare with std::string literals and print readably in
// gtest failures.
std::string Url(const QString &Base, const TOperation &Op, const TArgList &Args)
{
    return TServiceClient::BuildUrl(Base, Op, Args).toStdString();
}
std::string Body(const TOperation &Op, const TArgList &Args)
{
    return TServiceClient::BuildBody(Op, Args).toStdString();
}

// One row of the URL table: What labels a failing row and Expected is the complete URL text.
struct TUrlCase
{
    const char *What;
    QString Base;
    TOperation Op;
    TArgList Args;
    std::string Expected;
};

// The rows pin these rules. The path is Base/Service/Operation/, and a trailing slash on Base is
// not doubled. An empty Base gives a relative path. The query is Name=value joined by '&' in
// declaration order. Texts are single-quoted, with UTF-8 bytes and reserved characters
// percent-encoded but inner quotes and unreserved marks kept. Integers and Booleans are bare
// literals.
TEST(BuildUrl, PathAndQueryAsTheServerExpects)
{
    const QString B = "https://lab.example:8443/api";
    const std::vector<TUrlCase> cases = {
        {"no parameters: no query", B, Get("LabUsers", "Roles"), {}, B.toStdString() + "/LabUsers/Roles/"},
        {"base ending in a slash", "http://h/", Get("LabInfo", "Info"), {}, "http://h/LabInfo/Info/"},
        {"empty base", "", Get("LabInfo", "Info"), {}, "LabInfo/Info/"},
        {"one integer",
         B,
         Get("LabTests", "Test", {PTestId}),
         {qint64(12)},
         B.toStdString() + "/LabTests/Test/?TestId=12"},
        {"two integers joined by &",
         B,
         Get("LabTests", "Events", {PTestId, PLimit}),
         {qint64(7), 300},
         B.toStdString() + "/LabTests/Events/?TestId=7&Limit=300"},
        {"texts quoted, empty text two quotes",
         B,
         Get("LabQms", "LabCertificates", {PState, PSearch}),
         {QString("Active"), QString("")},
         B.toStdString() + "/LabQms/LabCertificates/?State='Active'&Search=''"},
        {"space encoded, inner quote kept",
         B,
         Get("LabQms", "LabCertificates", {PState, PSearch}),
         {QString("All"), QString("a b'c")},
         B.toStdString() + "/LabQms/LabCertificates/?State='All'&Search='a%20b'c'"},
        {"negative integer",
         B,
         Get("LabTests", "Test", {PTestId}),
         {qint64(-5)},
         B.toStdString() + "/LabTests/Test/?TestId=-5"},
        {"64-bit extremes",
         "",
         Get("S", "O", {PTestId, PTestId}),
         {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()},
         "S/O/?TestId=-9223372036854775808&TestId=9223372036854775807"},
        {"non-ASCII as UTF-8 bytes",
         "",
         Get("S", "O", {PSearch}),
         {QString::fromUtf8("é")},
         "S/O/?Search='%C3%A9'"},
        {"reserved and unsafe bytes",
         "",
         Get("S", "O", {PSearch}),
         {QString("&=?#/+%\"<> \t")},
         "S/O/?Search='%26%3D%3F%23%2F%2B%25%22%3C%3E%20%09'"},
        {"unreserved marks stay",
         "",
         Get("S", "O", {PSearch}),
         {QString("-._~!'()*AZaz09")},
         "S/O/?Search='-._~!'()*AZaz09'"},
        {"Boolean literals", "", Get("S", "O", {PFlag, PFlag}), {true, false}, "S/O/?Flag=true&Flag=false"},
        {"POST parameters go to the body",
         B,
         Post("LabTests", "Stop", {PTestId}),
         {qint64(3)},
         B.toStdString() + "/LabTests/Stop/"},
    };
    // The loop reports every row from one source line, so << c.What is what tells the failing rows
    // apart.
    for (const auto &c : cases)
        EXPECT_EQ(Url(c.Base, c.Op, c.Args), c.Expected) << c.What;
}

// One row of the body table: What labels the row and Expected is the exact JSON text, byte for
// byte.
struct TBodyCase
{
    const char *What;
    TOperation Op;
    TArgList Args;
    std::string Expected;
};

// full.Count is negative and full.FullName holds non-ASCII text. Together with the large Id, these
// pin the sign, UTF-8 output and integer precision of DTO fields.
TEST(BuildBody, FormsOfPostBodies)
{
    TProbeDto blank;
    TProbeDto full;
    full.Id = 9007199254740993; // above 2^53: must not pass through a double
    full.Count = -7;
    full.Ratio = 0.1;
    full.Done = true;
    full.Name = "n";
    full.FullName = QString::fromUtf8("Zoë/Ünal");
    TNoteDto note;
    note.Text = "x";
    // Expected JSON for a default TProbeDto. $id 1 and the type member come first, then every
    // declared field in declaration order, zeros and empty strings included. Reused below where
    // the same DTO sits inside a larger body.
    const std::string blankJson =
        R"({"$id":1,"@xdata.type":"TavrinApi.TProbeDto","Id":0,"Count":0,"Ratio":0,"Done":false,"Name":"","FullName":""})";

    // The rows pin these rules. A body is one JSON object of Name:value in parameter order, and no
    // parameters give {}. A DTO that is the only parameter is the body itself, but next to other
    // parameters it becomes a member. $id numbers DTO objects 1, 2, … within one body. A GET
    // operation has an empty body.
    const std::vector<TBodyCase> cases = {
        {"two texts in declaration order",
         Post("LabAuth", "Login", {{"User", TParamKind::Text}, {"Password", TParamKind::Text}}),
         {QString("ann"), QString("p\"w")},
         R"({"User":"ann","Password":"p\"w"})"},
        {"one integer is wrapped", Post("LabTests", "Stop", {PTestId}), {qint64(42)}, R"({"TestId":42})"},
        {"no parameters", Post("S", "O"), {}, "{}"},
        {"Boolean member", Post("S", "O", {PFlag}), {false}, R"({"Flag":false})"},
        {"a lone DTO is bare, every field written",
         Post("LabTests", "Start", {PReq}),
         {DtoArg(blank)},
         blankJson},
        {"DTO values",
         Post("LabTests", "Start", {PReq}),
         {DtoArg(full)},
         std::string(
             R"({"$id":1,"@xdata.type":"TavrinApi.TProbeDto","Id":9007199254740993,"Count":-7,"Ratio":0.1,)") +
             R"("Done":true,"Name":"n","FullName":")" + "Zo\xC3\xAB/\xC3\x9Cnal" + R"("})"},
        {"DTO beside another parameter is a member",
         Post("S", "O", {PReq, PFlag}),
         {DtoArg(blank), true},
         R"({"Req":)" + blankJson + R"(,"Flag":true})"},
        {"$id counts the objects of one body",
         Post("S", "O", {PNote, PNote}),
         {DtoArg(note), DtoArg(note)},
         R"({"Note":{"$id":1,"@xdata.type":"TavrinApi.TNoteDto","Text":"x"},)"
         R"("Note":{"$id":2,"@xdata.type":"TavrinApi.TNoteDto","Text":"x"}})"},
        {"GET has no body", Get("LabTests", "Test", {PTestId}), {qint64(1)}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Body(c.Op, c.Args), c.Expected) << c.What;
}

// BuildBody keeps no counter between calls. Two bodies built from the same arguments are
// identical, and each one starts at $id 1.
TEST(BuildBody, NumberingStartsAgainForEveryBody)
{
    TNoteDto note;
    const TOperation op = Post("S", "O", {PNote});
    EXPECT_EQ(Body(op, {DtoArg(note)}), Body(op, {DtoArg(note)}));
    EXPECT_NE(Body(op, {DtoArg(note)}).find(R"("$id":1,)"), std::string::npos);
}

TEST(BuildBody, StringEscaping)
{
    const struct
    {
        QString In;
        std::string Out;
    } cases[] = {
        {"plain", "plain"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {QString(QChar(0)), "\\u0000"},
        {"\x01\x07\x0B\x0E", "\\u0001\\u0007\\u000B\\u000E"},
        {"\x1B", "\\u001B"},
        {"\x1F", "\\u001F"},
        {" \x7F", " \x7F"}, // DEL is not a control character here
        {"a/b", "a/b"},
        {QString::fromUtf8("é€"), "\xC3\xA9\xE2\x82\xAC"},
        {QString::fromUtf8("\xF0\x9F\x94\x8A"), "\xF0\x9F\x94\x8A"}, // outside the BMP: one 4-byte sequence
        {QString(QChar(0x2028)), "\xE2\x80\xA8"},
    };
    const TOperation op = Post("S", "O", {PSearch});
    // Each input goes through the single Text parameter Search, so the expected body is that one
    // member wrapped around the escaped text.
    for (const auto &c : cases)
        EXPECT_EQ(Body(op, {c.In}), R"({"Search":")" + c.Out + R"("})") << c.In.toStdString();
}

// Only DTO fields carry a double here, so each value travels as Ratio. The expected text is the
// shortest one that reads back to the same double. The exponent form is used from 1e21 and for
// whole values outside qint64. For example, 123456789012345680 fits in qint64 and stays a bare
// integer, but 2^63, one past qint64's maximum, already takes the exponent form.
TEST(BuildBody, DoublesShortestRoundTripWithPoint)
{
    const struct
    {
        double In;
        const char *Out;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {1e21, "1e+21"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        // Whole numbers past 64 bits never as a bare integer, which readers refuse.
        {1.2345678901234567e20, "1.2345678901234567e+20"},
        {-18446744073709551616.0, "-1.8446744073709552e+19"},
        {9223372036854775808.0, "9.223372036854776e+18"},
        {123456789012345680.0, "123456789012345680"},
    };
    TProbeDto d;
    const TOperation op = Post("S", "O", {PReq});
    for (const auto &c : cases) {
        d.Ratio = c.In;
        const std::string body = Body(op, {DtoArg(d)});
        // The search includes the following comma so that "1" cannot match the start of a longer
        // number. This relies on Ratio not being the last field, which holds since Done follows
        // it.
        EXPECT_NE(body.find(std::string(R"("Ratio":)") + c.Out + ","), std::string::npos)
            << c.Out << " in " << body;
    }
}

// NaN and the infinities have no JSON number form, so BuildBody throws ETransportError rather than
// write them.
TEST(BuildBody, NonFiniteDoubleIsRefused)
{
    TProbeDto d;
    d.Ratio = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(Body(Post("S", "O", {PReq}), {DtoArg(d)}), ETransportError);
    d.Ratio = -std::numeric_limits<double>::infinity();
    EXPECT_THROW(Body(Post("S", "O", {PReq}), {DtoArg(d)}), ETransportError);
}

// Every row must throw ETransportError from one of the two builders. Some mismatches can only
// surface in BuildUrl (a GET query, a DTO in a query) and others only in BuildBody (a POST body),
// so both run in one block. The 32-bit row passes 2^40 to an Int32 parameter.
TEST(BuildRequest, ArgumentsThatDoNotFitTheOperation)
{
    TNoteDto note;
    const struct
    {
        const char *What;
        TOperation Op;
        TArgList Args;
    } cases[] = {
        {"too few", Get("S", "O", {PTestId, PLimit}), {qint64(1)}},
        {"too many", Post("S", "O", {PTestId}), {qint64(1), qint64(2)}},
        {"text for an integer", Get("S", "O", {PTestId}), {QString("1")}},
        {"integer for a text", Post("S", "O", {PSearch}), {qint64(1)}},
        {"32-bit overflow", Get("S", "O", {PLimit}), {qint64(1) << 40}},
        {"DTO of another type", Post("S", "O", {PReq}), {DtoArg(note)}},
        {"DTO in a query", Get("S", "O", {PReq}), {DtoArg(note)}},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(
            {
                TServiceClient::BuildUrl("", c.Op, c.Args);
                TServiceClient::BuildBody(c.Op, c.Args);
            },
            ETransportError)
            << c.What;
    }
}

// The integer width need not match the parameter. A qint32 serves an Int64 parameter, and a qint64
// serves an Int32 one as long as it fits, unlike the 2^40 row above.
TEST(BuildRequest, EitherIntegerAlternativeServesEitherIntegerParameter)
{
    EXPECT_EQ(Url("", Get("S", "O", {PTestId, PLimit}), {qint32(-4), qint64(300)}),
              "S/O/?TestId=-4&Limit=300");
}

// The text is a fixed heading, then the Uri and Status code lines. An Error Code line follows only
// for a non-empty code, and the message line only for a non-empty message. All lines are joined by
// CRLF.
TEST(RequestError, CompositeText)
{
    const struct
    {
        QString Code, Message, Expected;
    } cases[] = {
        {"", "", "XData server request error.\r\nUri: http://h/S/O/\r\nStatus code: 500"},
        {"Busy", "",
         "XData server request error.\r\nUri: http://h/S/O/\r\nStatus code: 500\r\nError Code: Busy"},
        {"", "Not Found",
         "XData server request error.\r\nUri: http://h/S/O/\r\nStatus code: 500\r\nNot Found"},
        {"E1", QString::fromUtf8("Zoë said no"),
         QString::fromUtf8(
             "XData server request error.\r\nUri: http://h/S/O/\r\nStatus code: 500\r\nError Code: "
             "E1\r\nZoë said no")},
    };
    for (const auto &c : cases) {
        const ERequestError e(500, c.Code, c.Message, "http://h/S/O/");
        EXPECT_EQ(e.Text(), c.Expected);
        // what() returns the same text as UTF-8, so non-ASCII messages survive a catch of
        // std::exception.
        EXPECT_EQ(QString::fromUtf8(e.what()), c.Expected);
        EXPECT_EQ(e.ErrorCode, c.Code);
        EXPECT_EQ(e.ErrorMessage, c.Message);
    }
}

// ReasonPhrase gives the standard phrase for known HTTP codes and an empty string for a code
// without one, such as 599.
TEST(ReasonPhrase, StandardPhrases)
{
    EXPECT_EQ(TServiceClient::ReasonPhrase(404), "Not Found");
    EXPECT_EQ(TServiceClient::ReasonPhrase(426), "Upgrade Required");
    EXPECT_EQ(TServiceClient::ReasonPhrase(500), "Internal Server Error");
    EXPECT_EQ(TServiceClient::ReasonPhrase(599), "");
}

} // namespace
