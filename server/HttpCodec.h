#pragma once

#include "HttpRouter.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

// Content codings of answers and their validators: which coding a request accepts, the
// compression itself, and the weak ETag that lets a client skip an answer it already has.
enum class TCoding
{
    Identity,
    Gzip,
    Brotli,
    Zstd
};

// Smaller answers go as they are: the coding's framing would eat most of the gain.
constexpr size_t CompressFrom = 1024;

// The coding to answer with, by the server's preference among those the Accept-Encoding value
// allows (q=0 refuses a coding; "*" stands for every coding not named).
TCoding ChooseCoding(std::string_view AcceptEncoding);
const char *CodingName(TCoding Coding); // "gzip", "br", "zstd"; "" for Identity
// The server's level for each coding, chosen by measuring CPU per MB against the ratio on demo answers.
int DefaultLevel(TCoding Coding);
// Throws std::runtime_error when the library fails (out of memory).
std::string Compress(TCoding Coding, std::string_view Body, int Level);

// W/"<16 hex digits>": weak, since the same content goes out in several codings.
std::string WeakETag(std::string_view Body);
// If-None-Match holds this tag, or "*" (weak comparison: a W/ prefix on either side is ignored).
bool ETagMatches(std::string_view IfNoneMatch, std::string_view ETag);

// Applies both to an answer made by the router: a successful GET gets an ETag and becomes a bodiless
// 304 when the request already has it; a body of CompressFrom bytes or more is compressed when the
// request accepts a coding. The headers it sets are added to Res.Headers.
void FinishAnswer(const THttpRequest &Req, THttpResponse &Res);

// An answer whose body grows past this while it is being made goes out in chunks as it is made
// (the client reads the first rows while the server still reads the last), without a validator.
constexpr size_t StreamFrom = 1u << 20;

// A coding applied part by part: each part comes out whole (flushed), so that the client can
// decode everything sent so far. Throws std::runtime_error when the library fails.
class TStreamCoder
{
public:
    explicit TStreamCoder(TCoding Coding);
    ~TStreamCoder();
    TStreamCoder(const TStreamCoder &) = delete;
    TStreamCoder &operator=(const TStreamCoder &) = delete;
    TCoding Coding() const;
    std::string Push(std::string_view Part, bool Last);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// The coding of an answer sent in chunks, by the request's Accept-Encoding.
TCoding ChooseStreamCoding(const THttpRequest &Req);
// The same, adding its headers to Res.Headers.
TCoding StartStreamedAnswer(const THttpRequest &Req, THttpResponse &Res);

// The most a TStreamCoder of that coding holds between parts of up to 2 * StreamFrom bytes.
size_t StreamCoderState(TCoding Coding);
// What one answer in parts may hold at once: its coder, the first parts made before sending (up to
// twice StreamFrom) and one part coded.
size_t StreamShare(TCoding Coding);

} // namespace tavrin
