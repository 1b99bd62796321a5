#include "HttpCodec.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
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

// The compressors write into a buffer of their worst case, which for a large answer is tens of
// megabytes: left uninitialised, only the pages written are touched, and the answer is copied out.
struct TOutBuffer
{
    explicit TOutBuffer(size_t Size) : Data(std::make_unique_for_overwrite<char[]>(Size)), Size(Size) {}
    std::unique_ptr<char[]> Data;
    size_t Size;
};

std::string Gzip(std::string_view Body, int Level)
{
    z_stream Z{};
    // 15 + 16: the largest window, in a gzip wrapper (what "gzip" names, unlike zlib's own).
    if (deflateInit2(&Z, Level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip could not start");
    TOutBuffer Out(deflateBound(&Z, static_cast<uLong>(Body.size())));
    Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Body.data()));
    Z.avail_in = static_cast<uInt>(Body.size());
    Z.next_out = reinterpret_cast<Bytef *>(Out.Data.get());
    Z.avail_out = static_cast<uInt>(Out.Size);
    const int Rc = deflate(&Z, Z_FINISH);
    const size_t Written = Z.total_out;
    deflateEnd(&Z);
    if (Rc != Z_STREAM_END)
        throw std::runtime_error("gzip failed");
    return std::string(Out.Data.get(), Written);
}

std::string Brotli(std::string_view Body, int Level)
{
    size_t Size = BrotliEncoderMaxCompressedSize(Body.size());
    TOutBuffer Out(Size);
    if (!BrotliEncoderCompress(Level, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, Body.size(),
                               reinterpret_cast<const uint8_t *>(Body.data()), &Size,
                               reinterpret_cast<uint8_t *>(Out.Data.get())))
        throw std::runtime_error("brotli failed");
    return std::string(Out.Data.get(), Size);
}

std::string Zstd(std::string_view Body, int Level)
{
    // One context per handler thread: creating one per answer costs more than a small answer's work.
    thread_local std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> Ctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!Ctx)
        throw std::runtime_error("zstd could not start");
    TOutBuffer Out(ZSTD_compressBound(Body.size()));
    const size_t Size =
        ZSTD_compressCCtx(Ctx.get(), Out.Data.get(), Out.Size, Body.data(), Body.size(), Level);
    if (ZSTD_isError(Size))
        throw std::runtime_error(std::string("zstd failed: ") + ZSTD_getErrorName(Size));
    return std::string(Out.Data.get(), Size);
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

// ---- Answers sent as they are made ----

// Many answers stream at once, each coder keeping its window for the whole answer: the libraries'
// defaults (4 MB for brotli) cost megabytes each, while the repeats in rows of hits lie within a few
// rows, well inside 256 KB.
constexpr int StreamWindowLog = 18;

struct TStreamCoder::TImpl
{
    TCoding Coding = TCoding::Identity;
    z_stream Z{};
    bool ZOpen = false;
    BrotliEncoderState *Br = nullptr;
    ZSTD_CCtx *Zs = nullptr;

    ~TImpl()
    {
        if (ZOpen)
            deflateEnd(&Z);
        if (Br)
            BrotliEncoderDestroyInstance(Br);
        if (Zs)
            ZSTD_freeCCtx(Zs);
    }

    std::string Deflate(std::string_view In, bool Last)
    {
        std::string Out;
        Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(In.data()));
        Z.avail_in = static_cast<uInt>(In.size());
        char Buf[64 * 1024];
        int Rc;
        do {
            Z.next_out = reinterpret_cast<Bytef *>(Buf);
            Z.avail_out = sizeof Buf;
            Rc = deflate(&Z, Last ? Z_FINISH : Z_SYNC_FLUSH);
            if (Rc == Z_STREAM_ERROR)
                throw std::runtime_error("gzip failed");
            Out.append(Buf, sizeof Buf - Z.avail_out);
        } while (Z.avail_out == 0 || (Last && Rc != Z_STREAM_END));
        return Out;
    }

    std::string Brotli(std::string_view In, bool Last)
    {
        std::string Out;
        size_t AvailIn = In.size();
        const uint8_t *NextIn = reinterpret_cast<const uint8_t *>(In.data());
        const BrotliEncoderOperation Op = Last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_FLUSH;
        do {
            size_t AvailOut = 0;
            if (!BrotliEncoderCompressStream(Br, Op, &AvailIn, &NextIn, &AvailOut, nullptr, nullptr))
                throw std::runtime_error("brotli failed");
            size_t Size = 0;
            const uint8_t *Made = BrotliEncoderTakeOutput(Br, &Size);
            Out.append(reinterpret_cast<const char *>(Made), Size);
        } while (AvailIn > 0 || BrotliEncoderHasMoreOutput(Br) || (Last && !BrotliEncoderIsFinished(Br)));
        return Out;
    }

    std::string Zstd(std::string_view In, bool Last)
    {
        std::string Out;
        ZSTD_inBuffer Src{In.data(), In.size(), 0};
        char Buf[64 * 1024];
        size_t Left;
        do {
            ZSTD_outBuffer Dst{Buf, sizeof Buf, 0};
            Left = ZSTD_compressStream2(Zs, &Dst, &Src, Last ? ZSTD_e_end : ZSTD_e_flush);
            if (ZSTD_isError(Left))
                throw std::runtime_error(std::string("zstd failed: ") + ZSTD_getErrorName(Left));
            Out.append(Buf, Dst.pos);
        } while (Left > 0);
        return Out;
    }
};

TStreamCoder::TStreamCoder(TCoding Coding) : F(std::make_unique<TImpl>())
{
    F->Coding = Coding;
    const int Level = DefaultLevel(Coding);
    switch (Coding) {
    case TCoding::Gzip:
        if (deflateInit2(&F->Z, Level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("gzip could not start");
        F->ZOpen = true;
        break;
    case TCoding::Brotli:
        F->Br = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
        if (!F->Br || !BrotliEncoderSetParameter(F->Br, BROTLI_PARAM_QUALITY, uint32_t(Level)) ||
            !BrotliEncoderSetParameter(F->Br, BROTLI_PARAM_MODE, BROTLI_MODE_TEXT) ||
            !BrotliEncoderSetParameter(F->Br, BROTLI_PARAM_LGWIN, StreamWindowLog))
            throw std::runtime_error("brotli could not start");
        break;
    case TCoding::Zstd:
        F->Zs = ZSTD_createCCtx();
        if (!F->Zs || ZSTD_isError(ZSTD_CCtx_setParameter(F->Zs, ZSTD_c_compressionLevel, Level)) ||
            ZSTD_isError(ZSTD_CCtx_setParameter(F->Zs, ZSTD_c_windowLog, StreamWindowLog)))
            throw std::runtime_error("zstd could not start");
        break;
    case TCoding::Identity:
        break;
    }
}

TStreamCoder::~TStreamCoder() = default;

TCoding TStreamCoder::Coding() const
{
    return F->Coding;
}

std::string TStreamCoder::Push(std::string_view Part, bool Last)
{
    switch (F->Coding) {
    case TCoding::Gzip:
        return F->Deflate(Part, Last);
    case TCoding::Brotli:
        return F->Brotli(Part, Last);
    case TCoding::Zstd:
        return F->Zstd(Part, Last);
    case TCoding::Identity:
        break;
    }
    return std::string(Part);
}

TCoding ChooseStreamCoding(const THttpRequest &Req)
{
    return ChooseCoding(JoinedHeader(Req, "Accept-Encoding"));
}

// Measured after coding parts of 1 MB of hits: gzip's state is fixed (256 KB), brotli 3 with a
// 256 KB window holds 1.8 MB, zstd 1 with one 1.1 MB; each with a margin.
size_t StreamCoderState(TCoding Coding)
{
    switch (Coding) {
    case TCoding::Gzip:
        return 384u * 1024u;
    case TCoding::Brotli:
        return 2560u * 1024u;
    case TCoding::Zstd:
        return 1536u * 1024u;
    case TCoding::Identity:
        break;
    }
    return 0;
}

size_t StreamShare(TCoding Coding)
{
    return StreamCoderState(Coding) + 3 * StreamFrom;
}

TCoding StartStreamedAnswer(const THttpRequest &Req, THttpResponse &Res)
{
    // No validator: the body is not known before it goes. Caches must keep the codings apart.
    Res.Headers.emplace_back("Vary", "Accept-Encoding");
    const TCoding Coding = ChooseStreamCoding(Req);
    if (Coding != TCoding::Identity)
        Res.Headers.emplace_back("Content-Encoding", CodingName(Coding));
    return Coding;
}

} // namespace tavrin
