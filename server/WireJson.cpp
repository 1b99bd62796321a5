/*
 * Builds and reads the JSON of the wire. The error factories give each refusal its HTTP status and
 * code. TBody parses a request body with rapidjson under a depth limit and reads typed members
 * from it, turning a wrong type into a 400. TJson writes an answer as it goes into one string,
 * with FNeedComma deciding whether the next value needs a separator. All strings are written
 * through AppendString, which escapes them and replaces ill-formed UTF-8 with U+FFFD; IsValidUtf8
 * and ValidUtf8 use the same sequence rule.
 */
#include "WireJson.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavrin {

// Each factory returns the error rather than throwing it, so callers write "throw
// BadRequest(...)".
EWireError BadRequest(const std::string &Message)
{
    return EWireError(400, "BadRequest", Message);
}
EWireError NotFound(const std::string &Message)
{
    return EWireError(404, "NotFound", Message);
}
EWireError Conflict(const std::string &Message)
{
    return EWireError(409, "Conflict", Message);
}
EWireError Forbidden(const std::string &Message)
{
    return EWireError(403, "Forbidden", Message);
}

namespace {

// Forwards every event to the document and refuses nesting deeper than any operation needs, so
// a hostile body costs neither stack nor memory in proportion to its depth.
class TDepthLimit : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TDepthLimit>
{
public:
    explicit TDepthLimit(rapidjson::Document &Doc) : FDoc(Doc) {}
    bool TooDeep = false;

    bool Null() { return FDoc.Null(); }
    bool Bool(bool B) { return FDoc.Bool(B); }
    bool Int(int I) { return FDoc.Int(I); }
    bool Uint(unsigned U) { return FDoc.Uint(U); }
    bool Int64(int64_t I) { return FDoc.Int64(I); }
    bool Uint64(uint64_t U) { return FDoc.Uint64(U); }
    bool Double(double D) { return FDoc.Double(D); }
    bool RawNumber(const char *S, rapidjson::SizeType N, bool Copy) { return FDoc.RawNumber(S, N, Copy); }
    bool String(const char *S, rapidjson::SizeType N, bool Copy) { return FDoc.String(S, N, Copy); }
    bool Key(const char *S, rapidjson::SizeType N, bool Copy) { return FDoc.Key(S, N, Copy); }
    bool StartObject() { return Enter() && FDoc.StartObject(); }
    bool EndObject(rapidjson::SizeType N)
    {
        --FDepth;
        return FDoc.EndObject(N);
    }
    bool StartArray() { return Enter() && FDoc.StartArray(); }
    bool EndArray(rapidjson::SizeType N)
    {
        --FDepth;
        return FDoc.EndArray(N);
    }

private:
    bool Enter()
    {
        // The open one level past MaxBodyDepth sets TooDeep and returns false, which stops the
        // reader at once; the constructor then reports the depth rather than a syntax error.
        TooDeep = ++FDepth > MaxBodyDepth;
        return !TooDeep;
    }
    rapidjson::Document &FDoc;
    int FDepth = 0;
};

// No full-precision decimals: bodies carry whole numbers, and the reader's full-precision path has
// undefined behaviour on some inputs (all-zero digits with an exponent, huge exponents).
constexpr unsigned BodyParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

} // namespace

TBody::TBody(const std::string &Text)
{
    // An empty body is refused before any parsing.
    if (Text.empty())
        throw BadRequest("The request has no body: it needs a JSON object.");
    rapidjson::ParseResult Result;
    bool TooDeep = false;
    auto Read = [&](rapidjson::Document &Doc) {
        TDepthLimit Limit(Doc);
        rapidjson::MemoryStream Bytes(Text.data(), Text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> In(Bytes);
        rapidjson::Reader Reader;
        // kParseIterativeFlag parses without recursion, so depth costs no stack;
        // kParseValidateEncodingFlag refuses a body that is not valid UTF-8.
        Result = Reader.Parse<BodyParseFlags>(In, Limit);
        TooDeep = Limit.TooDeep;
        return !Result.IsError();
    };
    FDoc.Populate(Read);
    // TooDeep is checked before Result, because a stop by the depth limit also shows up as a parse
    // error.
    if (TooDeep)
        throw BadRequest("The request body is nested more than " + std::to_string(MaxBodyDepth) +
                         " levels deep.");
    if (Result.IsError())
        throw BadRequest(std::string("The request body is not valid JSON: ") +
                         rapidjson::GetParseError_En(Result.Code()) + " (at byte " +
                         std::to_string(Result.Offset()) + ").");
    // A top-level array, number or string parses but is refused here.
    if (!FDoc.IsObject())
        throw BadRequest("The request body must be a JSON object.");
}

// "$id" and "@xdata.type" are always let through. Any other member not in Names is a 400. Example:
// Only({"TestId"}) on {"TestId":1,"Extra":2} refuses "Extra".
void TBody::Only(std::initializer_list<const char *> Names) const
{
    for (auto M = FDoc.MemberBegin(); M != FDoc.MemberEnd(); ++M) {
        const char *Name = M->name.GetString();
        if (std::strcmp(Name, "$id") == 0 || std::strcmp(Name, "@xdata.type") == 0)
            continue;
        bool Known = false;
        for (const char *N : Names)
            Known = Known || std::strcmp(N, Name) == 0;
        if (!Known)
            throw BadRequest(std::string("The request has a member this operation does not know: \"") + Name +
                             "\".");
    }
}

// A missing member and a null one are treated alike, so every reader below returns its default:
// empty text, 0 or false.
const rapidjson::Value *TBody::Member(const char *Name) const
{
    auto M = FDoc.FindMember(Name);
    if (M == FDoc.MemberEnd() || M->value.IsNull())
        return nullptr;
    return &M->value;
}

std::string TBody::Text(const char *Name) const
{
    const rapidjson::Value *V = Member(Name);
    if (!V)
        return {};
    if (!V->IsString())
        throw BadRequest(std::string("The member \"") + Name + "\" must be a text.");
    return std::string(V->GetString(), V->GetStringLength());
}

// A member must be stored as a whole number: "12" (a text) and 3.5 are refused.
int64_t TBody::Int64(const char *Name) const
{
    const rapidjson::Value *V = Member(Name);
    if (!V)
        return 0;
    if (!V->IsInt64())
        throw BadRequest(std::string("The member \"") + Name + "\" must be a whole number.");
    return V->GetInt64();
}

// A whole number outside the int range, such as 3000000000, is refused.
int32_t TBody::Int32(const char *Name) const
{
    const rapidjson::Value *V = Member(Name);
    if (!V)
        return 0;
    if (!V->IsInt())
        throw BadRequest(std::string("The member \"") + Name + "\" must be a whole number (32-bit).");
    return V->GetInt();
}

// Whole numbers are accepted too; GetDouble converts them.
double TBody::Number(const char *Name) const
{
    const rapidjson::Value *V = Member(Name);
    if (!V)
        return 0;
    if (!V->IsNumber())
        throw BadRequest(std::string("The member \"") + Name + "\" must be a number.");
    return V->GetDouble();
}

bool TBody::Bool(const char *Name) const
{
    const rapidjson::Value *V = Member(Name);
    if (!V)
        return false;
    if (!V->IsBool())
        throw BadRequest(std::string("The member \"") + Name + "\" must be true or false.");
    return V->GetBool();
}

namespace {

// Length of the UTF-8 sequence at P (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF). When it is ill-formed, Valid is false and the length is that of its longest prefix
// that could have begun a sequence (at least 1): one replacement each, as Unicode recommends.
size_t Utf8SequenceAt(const unsigned char *P, const unsigned char *End, bool &Valid)
{
    // P must be below End, since P[0] is read unchecked. Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF
    // fall to the else branch as one invalid byte.
    unsigned char B = P[0];
    Valid = true;
    if (B < 0x80)
        return 1;
    size_t Len = 0;
    unsigned char Lo = 0x80, Hi = 0xBF;
    if (B >= 0xC2 && B <= 0xDF) {
        Len = 2;
    } else if (B >= 0xE0 && B <= 0xEF) {
        Len = 3;
        Lo = B == 0xE0 ? 0xA0 : 0x80;
        Hi = B == 0xED ? 0x9F : 0xBF;
    } else if (B >= 0xF0 && B <= 0xF4) {
        Len = 4;
        Lo = B == 0xF0 ? 0x90 : 0x80;
        Hi = B == 0xF4 ? 0x8F : 0xBF;
    } else {
        Valid = false;
        return 1;
    }
    // Only the second byte has the narrowed range; later bytes take 0x80 to 0xBF. Example: E2 82
    // 41 breaks at I = 2 and returns 2, invalid, so the 41 is read on its own next. E2 82 at End
    // also returns 2, invalid.
    size_t I = 1;
    for (; I < Len && P + I < End; ++I) {
        unsigned char C = P[I];
        if (C < (I == 1 ? Lo : 0x80) || C > (I == 1 ? Hi : 0xBF))
            break;
    }
    Valid = I == Len;
    return I;
}

// Indexed by a nibble, 0 to 15.
const char HexDigits[] = "0123456789ABCDEF";

// A JSON string of V: '"', '\\' and control characters escaped, everything else as it is, and each
// ill-formed UTF-8 sequence replaced by U+FFFD. Runs of plain bytes are copied at once.
void AppendString(std::string &Out, std::string_view V)
{
    auto *P = reinterpret_cast<const unsigned char *>(V.data());
    auto *End = P + V.size();
    // Run marks the first byte not yet copied, and Flush copies [Run, P). Valid multibyte
    // sequences stay inside the run and are copied with it.
    auto *Run = P;
    auto Flush = [&] { Out.append(reinterpret_cast<const char *>(Run), static_cast<size_t>(P - Run)); };
    Out += '"';
    while (P < End) {
        const unsigned char B = *P;
        if (B >= 0x80) {
            bool Valid = true;
            const size_t N = Utf8SequenceAt(P, End, Valid);
            if (!Valid) {
                Flush();
                Out += "\xEF\xBF\xBD"; // U+FFFD
                Run = P + N;
            }
            P += N;
            continue;
        }
        // 0x7F passes unescaped, as JSON allows.
        if (B >= 0x20 && B != '"' && B != '\\') {
            ++P;
            continue;
        }
        Flush();
        Out += '\\';
        switch (B) {
        case '"':
        case '\\':
            Out += static_cast<char>(B);
            break;
        case '\b':
            Out += 'b';
            break;
        case '\f':
            Out += 'f';
            break;
        case '\n':
            Out += 'n';
            break;
        case '\r':
            Out += 'r';
            break;
        case '\t':
            Out += 't';
            break;
        default:
            Out += "u00";
            Out += HexDigits[B >> 4];
            Out += HexDigits[B & 0xF];
        }
        // Setting Run past the escaped byte keeps the next Flush from copying it again.
        Run = ++P;
    }
    Flush();
    Out += '"';
}

} // namespace

// Open clears FNeedComma after the bracket, so the first member inside gets no separator.
void TJson::Open(char C)
{
    Separate();
    FOut += C;
    FNeedComma = false;
}
// Close does not call Separate, since a closing bracket never takes a comma. It sets FNeedComma so
// that the next sibling does.
void TJson::Close(char C)
{
    FOut += C;
    FNeedComma = true;
}
TJson &TJson::Begin()
{
    Open('{');
    return *this;
}
TJson &TJson::End()
{
    Close('}');
    return *this;
}
TJson &TJson::BeginArray()
{
    Open('[');
    return *this;
}
TJson &TJson::EndArray()
{
    Close(']');
    return *this;
}
// FNeedComma is cleared after the colon, so the value that follows the key gets no comma.
TJson &TJson::Key(std::string_view Name)
{
    Separate();
    AppendString(FOut, Name);
    FOut += ':';
    FNeedComma = false;
    return *this;
}
TJson &TJson::Str(std::string_view V)
{
    // Texts echoed from a request (a path, a header) or stored by older versions may hold any bytes;
    // the answer stays valid UTF-8.
    Separate();
    AppendString(FOut, V);
    return *this;
}
TJson &TJson::Int(int64_t V)
{
    Separate();
    // 24 bytes hold the longest int64, "-9223372036854775808", which is 20 characters.
    char Buf[24];
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    FOut.append(Buf, static_cast<size_t>(R.ptr - Buf));
    return *this;
}
TJson &TJson::Num(double V)
{
    Separate();
    // NaN and infinities have no JSON form. rapidjson's own digits, not the shortest form that
    // std::to_chars gives: they differ now and then (0.1 + 0.2), and answers keep their bytes.
    char Buf[32];
    // NaN and infinities are written as 0.
    const char *End = rapidjson::internal::dtoa(std::isfinite(V) ? V : 0.0, Buf);
    FOut.append(Buf, static_cast<size_t>(End - Buf));
    return *this;
}
TJson &TJson::Bool(bool V)
{
    Separate();
    FOut += V ? "true" : "false";
    return *this;
}
TJson &TJson::Null()
{
    Separate();
    FOut += "null";
    return *this;
}

// The loop stops at the first ill-formed sequence. Empty text is valid.
bool IsValidUtf8(const std::string &Text)
{
    auto *P = reinterpret_cast<const unsigned char *>(Text.data());
    auto *End = P + Text.size();
    bool Valid = true;
    while (P < End && Valid)
        P += Utf8SequenceAt(P, End, Valid);
    return Valid;
}

// Example: "A", 0xFF, "B" becomes "A", U+FFFD, "B", 5 bytes from 3. Each replacement takes 3 bytes
// where the input had 1 or more, so the reserve is only a starting size.
std::string ValidUtf8(const std::string &Text)
{
    std::string Out;
    Out.reserve(Text.size() + 8);
    auto *P = reinterpret_cast<const unsigned char *>(Text.data());
    auto *End = P + Text.size();
    while (P < End) {
        bool Valid = true;
        size_t N = Utf8SequenceAt(P, End, Valid);
        if (Valid)
            Out.append(reinterpret_cast<const char *>(P), N);
        else
            Out += "\xEF\xBF\xBD"; // U+FFFD
        P += N;
    }
    return Out;
}

// The answer has the shape {"error":{"code":...,"message":...}}, with both texts escaped through
// Str.
std::string ErrorBody(const std::string &Code, const std::string &Message)
{
    TJson J;
    J.Begin().Key("error").Begin().Field("code", Code).Field("message", Message).End().End();
    return J.Take();
}

} // namespace tavrin
