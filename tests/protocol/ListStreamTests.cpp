#include "AnswerDetail.h"
#include "RecordingServer.h"
#include "TestDtos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct TOutcome
{
    QList<TProbeDto> Objects;
    std::string Error; // empty when read
    bool Streamed = false;
};

// A list body arriving in pieces of Step bytes, read as the transport reads it: by the stream, or by the
// whole-body reader when the stream declines. Tiny thresholds so that short bodies stream in many batches.
TOutcome ReadArriving(const std::string &Body, std::size_t Step, bool IgnoreUnknown = true)
{
    TOutcome out;
    AnswerReader::TListStream stream(TProbeDto::DtoType(), IgnoreUnknown, 1, 40);
    QByteArray soFar;
    for (std::size_t at = 0; at < Body.size(); at += Step) {
        soFar.append(Body.data() + at, qsizetype(std::min(Step, Body.size() - at)));
        stream.Feed(soFar.constData(), soFar.size());
    }
    const auto reserve = [&](qsizetype n) { out.Objects.reserve(n); };
    const auto next = [&]() -> void * { return &out.Objects.emplace_back(); };
    try {
        out.Streamed = stream.Finish(soFar.constData(), soFar.size(), reserve, next);
        if (!out.Streamed)
            AnswerReader::ReadList(soFar, TProbeDto::DtoType(), IgnoreUnknown, reserve, next);
    } catch (const ETransportError &e) {
        out.Error = e.what();
    }
    return out;
}

TOutcome ReadWhole(const std::string &Body, bool IgnoreUnknown = true)
{
    TOutcome out;
    try {
        AnswerReader::ReadList(
            QByteArray::fromStdString(Body), TProbeDto::DtoType(), IgnoreUnknown,
            [&](qsizetype n) { out.Objects.reserve(n); },
            [&]() -> void * { return &out.Objects.emplace_back(); });
    } catch (const ETransportError &e) {
        out.Error = e.what();
    }
    return out;
}

constexpr std::size_t Steps[] = {1, 2, 7, 33, 1000000};

} // namespace

// Read as it arrives, in whatever pieces, a list gives exactly the objects of reading it whole.
TEST(ListStream, ReadsWhatTheWholeReaderReadsInAnyPieces)
{
    const struct
    {
        const char *What;
        std::string Body;
    } cases[] = {
        {"empty list", R"({"value":[]})"},
        {"white space everywhere", " \r\n{ \"value\" :\t[ {\"Id\":1} ,\n{\"Id\":2}\t] }\n "},
        {"brackets, quotes and backslashes inside texts",
         R"({"value":[{"Name":"a}b]c{d[","Id":1},{"Name":"q\"}\\","Id":2},{"Name":"\\\\\"","Id":3}]})"},
        {"escapes", R"({"value":[{"Name":"\u00e4\ud83d\ude00\n\/","Id":1},{"FullName":"\"{\"","Id":2}]})"},
        {"unknown members holding objects and lists",
         R"({"value":[{"Other":{"a":[1,{"b":"}"}]},"Id":1},{"More":[[],[{}]],"Id":2}]})"},
        {"ids and references across batches",
         R"({"value":[{"$id":1,"Id":7,"Name":"first","Ratio":1.5,"Done":true},{"Id":8,"Name":"filler text"},)"
         R"({"Id":9,"Name":"more filler text"},{"$ref":1},{"$id":5,"$ref":1},{"$ref":5}]})"},
        {"every field kind", R"({"value":[{"Id":-9223372036854775808,"Count":-2147483648,"Ratio":-0.0,)"
                             R"("Done":false,"Name":"","FullName":null},{"Id":9223372036854775807,)"
                             R"("Count":2147483647,"Ratio":1.7976931348623157e308,"Done":true}]})"},
    };
    for (const auto &c : cases) {
        const TOutcome whole = ReadWhole(c.Body);
        ASSERT_EQ(whole.Error, "") << c.What;
        for (const std::size_t step : Steps) {
            const TOutcome arriving = ReadArriving(c.Body, step);
            EXPECT_TRUE(arriving.Streamed) << c.What << ", pieces of " << step;
            EXPECT_EQ(arriving.Error, "") << c.What << ", pieces of " << step;
            EXPECT_EQ(arriving.Objects, whole.Objects) << c.What << ", pieces of " << step;
        }
    }
}

// Whatever the stream does not take is read whole: the same objects, or the same error, as always.
TEST(ListStream, LeavesEveryOtherFormAndEveryFaultToTheWholeReader)
{
    const std::string good =
        R"({"Id":1,"Name":"some text to fill a batch"},{"Id":2,"Name":"and another one"})";
    const struct
    {
        const char *What;
        std::string Body;
    } cases[] = {
        {"members before the list", R"({"count":2,"value":[)" + good + "]}"},
        {"members after the list", R"({"value":[)" + good + R"(],"count":2})"},
        {"a bad object in a later batch", R"({"value":[)" + good + R"(,{"Id":"3"}]})"},
        {"invalid UTF-8 in a later batch", R"({"value":[)" + good + ",{\"Name\":\"\xFF\"}]}"},
        {"a reference to an unknown id", R"({"value":[)" + good + R"(,{"$ref":4}]})"},
        {"a number as an element", R"({"value":[)" + good + ",1]}"},
        {"null as an element", R"({"value":[)" + good + ",null]}"},
        {"a missing comma", R"({"value":[{"Id":1}{"Id":2}]})"},
        {"two commas", R"({"value":[{"Id":1},,{"Id":2}]})"},
        {"a trailing comma", R"({"value":[)" + good + ",]}"},
        {"a bracket of the wrong kind", R"({"value":[{"Id":1]]})"},
        {"text after the answer", R"({"value":[)" + good + "]} x"},
        {"a second document", R"({"value":[]}{"value":[]})"},
        {"truncated inside an object", R"({"value":[)" + good + R"(,{"Id":3)"},
        {"truncated before the envelope closes", R"({"value":[)" + good + "]"},
        {"nesting too deep",
         R"({"value":[{"Other":)" + std::string(5000, '[') + std::string(5000, ']') + "}]}"},
        {"no envelope", "[" + good + "]"},
        {"null value", R"({"value":null})"},
        {"empty body", ""},
    };
    for (const auto &c : cases) {
        const TOutcome whole = ReadWhole(c.Body);
        for (const std::size_t step : Steps) {
            const TOutcome arriving = ReadArriving(c.Body, step);
            EXPECT_FALSE(arriving.Streamed) << c.What << ", pieces of " << step;
            EXPECT_EQ(arriving.Error, whole.Error) << c.What << ", pieces of " << step;
            EXPECT_EQ(arriving.Objects, whole.Objects) << c.What << ", pieces of " << step;
        }
    }
    // Unknown members are refused where the caller wants them refused, also in a later batch.
    const std::string unknown = R"({"value":[)" + good + R"(,{"Id":3,"Surprise":1}]})";
    EXPECT_FALSE(ReadArriving(unknown, 5, false).Streamed);
    EXPECT_NE(ReadArriving(unknown, 5, false).Error.find("unknown member"), std::string::npos);
    EXPECT_TRUE(ReadArriving(unknown, 5, true).Streamed);
}

// Repeated texts are shared within a batch; a text remembered from an earlier batch must not stand in
// for another text that later lies at the same place in the parser's buffer. Hundreds of texts of one
// length, each seen twice, make the table of texts meet that case many times over.
TEST(ListStream, TextsOfOneBatchNeverComeBackInAnother)
{
    std::string body = R"({"value":[)";
    QStringList expected;
    for (int i = 0; i < 1200; ++i) {
        const QString name = QStringLiteral("n%1").arg(i * 7919 % 600, 4, 10, QChar('0'));
        body += std::string(i ? "," : "") + R"({"Name":")" + name.toStdString() + R"("})";
        expected.append(name);
    }
    body += "]}";
    for (const std::size_t step : Steps) {
        const TOutcome arriving = ReadArriving(body, step);
        ASSERT_TRUE(arriving.Streamed);
        ASSERT_EQ(arriving.Objects.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            ASSERT_EQ(arriving.Objects[i].Name, expected[i]) << "object " << i << ", pieces of " << step;
    }
}

// An answer shorter than the threshold is never streamed: small lists keep the one-pass reader.
TEST(ListStream, SmallAnswersAreLeftToTheWholeReader)
{
    AnswerReader::TListStream stream(TProbeDto::DtoType(), true, 1000, 10);
    const QByteArray body = R"({"value":[{"Id":1},{"Id":2}]})";
    stream.Feed(body.constData(), body.size());
    int created = 0;
    EXPECT_FALSE(stream.Finish(
        body.constData(), body.size(), [](qsizetype) {},
        [&]() -> void * {
            ++created;
            return nullptr;
        }));
    EXPECT_EQ(created, 0);
}

// The client decodes a long list while the rest of it is still on its way: a list of 3 MiB arriving in
// parts with pauses between them has batches decoded before its last byte came, and reads whole.
TEST(ListStream, TheClientDecodesALongListWhileTheRestArrives)
{
    std::string body = R"({"value":[)";
    int count = 0;
    for (; body.size() < (std::size_t(3) << 20); ++count)
        body += std::string(count ? "," : "") + R"({"Id":)" + std::to_string(count) +
                R"(,"Name":"a probe that fills the list, number )" + std::to_string(count) + R"("})";
    body += "]}";
    TRecordingServer server;
    TScriptedAnswer answer = TRecordingServer::Json(body);
    answer.Mode = TScriptedAnswer::TMode::Trickle;
    answer.TrickleBytes = 256 * 1024;
    answer.StallMs = 20;
    server.Push(answer);
    TServiceClient client;
    client.Uri = QString::fromStdString(server.BaseUrl());
    const TOperation list{"LabTests", "Probe", false, {}, TResultKind::DtoList, &TProbeDto::DtoType()};

    std::vector<qsizetype> arrived;
    AnswerReader::TListStream::SetBatchWatch([&arrived](qsizetype a) { arrived.push_back(a); });
    QList<TProbeDto> rows;
    try {
        rows = client.CallList<TProbeDto>(list);
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
    }
    AnswerReader::TListStream::SetBatchWatch({});

    ASSERT_EQ(rows.size(), count);
    EXPECT_EQ(rows.back().Name, QStringLiteral("a probe that fills the list, number %1").arg(count - 1));
    const auto early = std::count_if(arrived.begin(), arrived.end(),
                                     [&body](qsizetype a) { return a < qsizetype(body.size()); });
    EXPECT_GE(early, 2) << "batches decoded before the last byte, of " << arrived.size();
}
