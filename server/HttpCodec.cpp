#include "HttpCodec.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <strings.h>

namespace tavrin {

namespace {

std::string_view Trimmed(std::string_view S)
{
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t'))
        S.remove_suffix(1);
    return S;
}

bool SameText(std::string_view A, std::string_view B)
{
    return A.size() == B.size() && ::strncasecmp(A.data(), B.data(), A.size()) == 0;
}

// Calls Each(item) for every comma-separated item of a list header, trimmed, empty items skipped.
void ForEachItem(std::string_view List, const std::function<void(std::string_view)> &Each)
{
    while (!List.empty()) {
        const size_t Comma = List.find(',');
        const std::string_view Item = Trimmed(List.substr(0, Comma));
        if (!Item.empty())
            Each(Item);
        if (Comma == std::string_view::npos)
            break;
        List.remove_prefix(Comma + 1);
    }
}

// The q of "coding;q=0.5" (1 without one); a weight that does not parse refuses the coding.
double Weight(std::string_view Params)
{
    double Q = 1;
    while (!Params.empty()) {
        const size_t Semi = Params.find(';');
        const std::string_view P = Trimmed(Params.substr(0, Semi));
        if (P.size() >= 2 && (P[0] == 'q' || P[0] == 'Q') && P[1] == '=') {
            const std::string Number(Trimmed(P.substr(2)));
            char *End = nullptr;
            Q = std::strtod(Number.c_str(), &End);
            if (Number.empty() || End != Number.c_str() + Number.size() || !(Q >= 0 && Q <= 1))
                return 0;
        }
        if (Semi == std::string_view::npos)
            break;
        Params.remove_prefix(Semi + 1);
    }
    return Q;
}

// Every value of the headers of that name, joined as one list: a list header may come split.
std::string JoinedHeader(const THttpRequest &Req, std::string_view Name)
{
    std::string All;
    for (const auto &[K, V] : Req.Headers) {
        if (!SameText(K, Name))
            continue;
        if (!All.empty())
            All += ',';
        All += V;
    }
    return All;
}

std::string Gzip(std::string_view Body, int Level)
{
    z_stream Z{};
    // 15 + 16: the largest window, in a gzip wrapper (what "gzip" names, unlike zlib's own).
    if (deflateInit2(&Z, Level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip could not start");
    std::string Out(deflateBound(&Z, static_cast<uLong>(Body.size())), '\0');
    Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Body.data()));
    Z.avail_in = static_cast<uInt>(Body.size());
    Z.next_out = reinterpret_cast<Bytef *>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    const int Rc = deflate(&Z, Z_FINISH);
    const size_t Written = Z.total_out;
    deflateEnd(&Z);
    if (Rc != Z_STREAM_END)
        throw std::runtime_error("gzip failed");
    Out.resize(Written);
    return Out;
}

std::string Brotli(std::string_view Body, int Level)
{
    size_t Size = BrotliEncoderMaxCompressedSize(Body.size());
    std::string Out(Size, '\0');
    if (!BrotliEncoderCompress(Level, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, Body.size(),
                               reinterpret_cast<const uint8_t *>(Body.data()), &Size,
                               reinterpret_cast<uint8_t *>(Out.data())))
        throw std::runtime_error("brotli failed");
    Out.resize(Size);
    return Out;
}

std::string Zstd(std::string_view Body, int Level)
{
    // One context per handler thread: creating one per answer costs more than a small answer's work.
    thread_local std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> Ctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!Ctx)
        throw std::runtime_error("zstd could not start");
    std::string Out(ZSTD_compressBound(Body.size()), '\0');
    const size_t Size = ZSTD_compressCCtx(Ctx.get(), Out.data(), Out.size(), Body.data(), Body.size(), Level);
    if (ZSTD_isError(Size))
        throw std::runtime_error(std::string("zstd failed: ") + ZSTD_getErrorName(Size));
    Out.resize(Size);
    return Out;
}

} // namespace

TCoding ChooseCoding(std::string_view AcceptEncoding)
{
    // In the order of preference: at the levels used, zstd packs as tightly as the others for a
    // fraction of their CPU (see DefaultLevel).
    constexpr TCoding Preferred[] = {TCoding::Zstd, TCoding::Brotli, TCoding::Gzip};
    double Named[4] = {-1, -1, -1, -1}; // per coding: its weight, -1 when not named
    double Star = -1;
    ForEachItem(AcceptEncoding, [&](std::string_view Item) {
        const size_t Semi = Item.find(';');
        const std::string_view Name = Trimmed(Item.substr(0, Semi));
        const double Q = Weight(Semi == std::string_view::npos ? std::string_view() : Item.substr(Semi + 1));
        if (SameText(Name, "*"))
            Star = Q;
        else if (SameText(Name, "zstd"))
            Named[int(TCoding::Zstd)] = Q;
        else if (SameText(Name, "br"))
            Named[int(TCoding::Brotli)] = Q;
        else if (SameText(Name, "gzip") || SameText(Name, "x-gzip"))
            Named[int(TCoding::Gzip)] = Q;
    });
    for (TCoding C : Preferred) {
        const double Q = Named[int(C)] >= 0 ? Named[int(C)] : Star;
        if (Q > 0)
            return C;
    }
    return TCoding::Identity;
}

const char *CodingName(TCoding Coding)
{
    switch (Coding) {
    case TCoding::Gzip:
        return "gzip";
    case TCoding::Brotli:
        return "br";
    case TCoding::Zstd:
        return "zstd";
    case TCoding::Identity:
        break;
    }
    return "";
}

// Measured on demo answers (bench_server_compression: a 4.5 MB tests list, 47 KB and 187 KB of hits):
// zstd 1 packs them 11.9x, 7.3x and 7.3x at 1.2-1.4 ms of CPU per MB, as tight as brotli 3 (5.3 ms/MB)
// or gzip 6 (10.5 ms/MB); zstd 6 gains a fifth on the large list only, for five times the CPU. The
// fallbacks stay near 6 ms/MB: brotli 3 (11.8x on the list), gzip 4 (11.3x).
int DefaultLevel(TCoding Coding)
{
    switch (Coding) {
    case TCoding::Gzip:
        return 4;
    case TCoding::Brotli:
        return 3;
    case TCoding::Zstd:
        return 1;
    case TCoding::Identity:
        break;
    }
    return 0;
}

std::string Compress(TCoding Coding, std::string_view Body, int Level)
{
    switch (Coding) {
    case TCoding::Gzip:
        return Gzip(Body, Level);
    case TCoding::Brotli:
        return Brotli(Body, Level);
    case TCoding::Zstd:
        return Zstd(Body, Level);
    case TCoding::Identity:
        break;
    }
    return std::string(Body);
}

std::string WeakETag(std::string_view Body)
{
    // libstdc++'s string hash is the same in every run of the same build; the size guards it further.
    char Text[48];
    std::snprintf(Text, sizeof Text, "W/\"%zx-%016zx\"", Body.size(), std::hash<std::string_view>{}(Body));
    return Text;
}

bool ETagMatches(std::string_view IfNoneMatch, std::string_view ETag)
{
    const auto Opaque = [](std::string_view T) {
        T = Trimmed(T);
        if (T.size() >= 2 && T[0] == 'W' && T[1] == '/')
            T.remove_prefix(2);
        return T;
    };
    const std::string_view Own = Opaque(ETag);
    bool Match = false;
    ForEachItem(IfNoneMatch,
                [&](std::string_view Item) { Match = Match || Item == "*" || Opaque(Item) == Own; });
    return Match;
}

void FinishAnswer(const THttpRequest &Req, THttpResponse &Res)
{
    if (Req.Method == "GET" && Res.Status == 200) {
        std::string Tag = WeakETag(Res.Body);
        const bool Known = ETagMatches(JoinedHeader(Req, "If-None-Match"), Tag);
        Res.Headers.emplace_back("ETag", std::move(Tag));
        if (Known) {
            Res.Status = 304;
            Res.Body.clear();
            Res.ContentType.clear();
            return;
        }
    }
    if (Res.Body.size() < CompressFrom || Res.Status < 200 || Res.Status == 204 || Res.Status == 304)
        return;
    // Caches between here and the client must keep the codings apart.
    Res.Headers.emplace_back("Vary", "Accept-Encoding");
    const TCoding Coding = ChooseCoding(JoinedHeader(Req, "Accept-Encoding"));
    if (Coding == TCoding::Identity)
        return;
    std::string Packed = Compress(Coding, Res.Body, DefaultLevel(Coding));
    if (Packed.size() >= Res.Body.size())
        return;
    Res.Body = std::move(Packed);
    Res.Headers.emplace_back("Content-Encoding", CodingName(Coding));
}

} // namespace tavrin
