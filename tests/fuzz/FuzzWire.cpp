// libFuzzer over the request writer: arguments and transfer objects built from the input are written
// as a POST body and as a GET query, then read back (the body with the answer reader, the query by
// hand); whatever was written must read back equal. Only a number that is not finite may be refused.
#include "AnswerDetail.h"
#include "FuzzInput.h"
#include "ServiceClient.h"
#include "TestDtos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// What a text becomes on the wire: unpaired surrogates have no UTF-8 form and turn into U+FFFD.
QString Sent(const QString &S)
{
    return QString::fromUtf8(S.toUtf8());
}

TProbeDto Sent(TProbeDto D)
{
    D.Name = Sent(D.Name);
    D.FullName = Sent(D.FullName);
    return D;
}

double AnyDouble(TFuzzInput &In)
{
    switch (In.Byte() % 4) {
    case 0:
        return static_cast<double>(In.Int64());
    case 1:
        return In.Int64() / 1000.0;
    default:
        return In.Raw<double>();
    }
}

int HexValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1; // the writer uses upper case only
}

std::string PercentDecoded(const std::string &S)
{
    std::string out;
    for (std::size_t i = 0; i < S.size(); ++i) {
        if (S[i] != '%') {
            out += S[i];
            continue;
        }
        FUZZ_CHECK(i + 2 < S.size() && HexValue(S[i + 1]) >= 0 && HexValue(S[i + 2]) >= 0);
        out += static_cast<char>(HexValue(S[i + 1]) * 16 + HexValue(S[i + 2]));
        i += 2;
    }
    return out;
}

// The query of Url as decoded name and value pairs; every byte outside the unreserved set is encoded.
std::vector<std::pair<std::string, std::string>> Query(const QByteArray &Url)
{
    const std::string url = Url.toStdString();
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto q = url.find('?');
    if (q == std::string::npos)
        return pairs;
    std::size_t start = q + 1;
    for (;;) {
        const auto end = std::min(url.find('&', start), url.size());
        const std::string piece = url.substr(start, end - start);
        const auto eq = piece.find('=');
        FUZZ_CHECK(eq != std::string::npos);
        for (const char c : piece)
            FUZZ_CHECK(c != ' ' && c != '#' && c != '?' && static_cast<unsigned char>(c) > 0x20 &&
                       static_cast<unsigned char>(c) < 0x7F);
        pairs.emplace_back(PercentDecoded(piece.substr(0, eq)), PercentDecoded(piece.substr(eq + 1)));
        if (end == url.size())
            break;
        start = end + 1;
    }
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TFuzzInput in(Data, Size);
    TProbeDto d;
    d.Id = in.Int64();
    d.Count = static_cast<qint32>(in.Int64());
    d.Ratio = AnyDouble(in);
    d.Done = in.Bool();
    d.Name = in.Text();
    d.FullName = in.Text();

    // A transfer object alone is the whole body, and reads back as that object.
    const TParam req{"Req", TParamKind::Dto, &TProbeDto::DtoType()};
    const TOperation postDto{"LabTests", "Probe", true, {req}, TResultKind::None};
    QByteArray body;
    try {
        body = TServiceClient::BuildBody(postDto, {DtoArg(d)});
        FUZZ_CHECK(std::isfinite(d.Ratio));
    } catch (const ETransportError &) {
        FUZZ_CHECK(!std::isfinite(d.Ratio));
        d.Ratio = 0.5;
        body = TServiceClient::BuildBody(postDto, {DtoArg(d)});
    }
    std::optional<TProbeDto> back;
    FUZZ_CHECK(AnswerReader::ReadObject(body, TProbeDto::DtoType(), false,
                                        [&]() -> void * { return &back.emplace(); }));
    FUZZ_CHECK(back && *back == Sent(d));

    // Plain arguments in an order the input picks: one member each, named as the parameters.
    std::array<TParam, 4> params{TParam{"Id", TParamKind::Int64}, TParam{"Count", TParamKind::Int32},
                                 TParam{"Done", TParamKind::Bool}, TParam{"Name", TParamKind::Text}};
    for (std::size_t i = params.size(); i > 1; --i)
        std::swap(params[i - 1], params[in.Byte() % i]);
    const std::size_t used = in.Byte() % (params.size() + 1);
    TOperation post{"LabTests", "Probe", true, {params.begin(), params.begin() + used}, TResultKind::None};
    // An Int32 parameter given a 64-bit value out of its range must be refused, not cut.
    const qint64 wideCount = in.Bool() ? in.Int64() : d.Count;
    TArgList args;
    for (const TParam &p : post.Params) {
        if (p.Kind == TParamKind::Int64)
            args.emplace_back(d.Id);
        else if (p.Kind == TParamKind::Int32)
            args.emplace_back(wideCount);
        else if (p.Kind == TParamKind::Bool)
            args.emplace_back(d.Done);
        else
            args.emplace_back(d.Name);
    }
    const bool countFits =
        wideCount >= std::numeric_limits<qint32>::min() && wideCount <= std::numeric_limits<qint32>::max();
    const bool countUsed = std::any_of(post.Params.begin(), post.Params.end(),
                                       [](const TParam &p) { return p.Kind == TParamKind::Int32; });
    try {
        body = TServiceClient::BuildBody(post, args);
        FUZZ_CHECK(countFits || !countUsed);
    } catch (const ETransportError &) {
        FUZZ_CHECK(!countFits && countUsed);
        return 0;
    }
    TProbeDto expected;
    for (const TParam &p : post.Params) {
        if (p.Kind == TParamKind::Int64)
            expected.Id = d.Id;
        else if (p.Kind == TParamKind::Int32)
            expected.Count = static_cast<qint32>(wideCount);
        else if (p.Kind == TParamKind::Bool)
            expected.Done = d.Done;
        else
            expected.Name = Sent(d.Name);
    }
    back.reset();
    FUZZ_CHECK(AnswerReader::ReadObject(body, TProbeDto::DtoType(), false,
                                        [&]() -> void * { return &back.emplace(); }));
    FUZZ_CHECK(back && *back == expected);

    // The same arguments as a query: names in order, each value as its literal.
    TOperation get = post;
    get.Post = false;
    const QByteArray url = TServiceClient::BuildUrl(QStringLiteral("https://lab.example/api/"), get, args);
    FUZZ_CHECK(url.startsWith("https://lab.example/api/LabTests/Probe/"));
    FUZZ_CHECK(TServiceClient::BuildBody(get, args).isEmpty());
    const auto query = Query(url);
    FUZZ_CHECK(query.size() == get.Params.size());
    for (std::size_t i = 0; i < query.size(); ++i) {
        const TParam &p = get.Params[i];
        FUZZ_CHECK(query[i].first == p.Name);
        const std::string &v = query[i].second;
        if (p.Kind == TParamKind::Int64)
            FUZZ_CHECK(v == std::to_string(d.Id));
        else if (p.Kind == TParamKind::Int32)
            FUZZ_CHECK(v == std::to_string(wideCount));
        else if (p.Kind == TParamKind::Bool)
            FUZZ_CHECK(v == (d.Done ? "true" : "false"));
        else
            FUZZ_CHECK(v.size() >= 2 && v.front() == '\'' && v.back() == '\'' &&
                       QString::fromStdString(v.substr(1, v.size() - 2)) == Sent(d.Name));
    }
    return 0;
}
