#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

// A refusal that reaches the caller as an HTTP status and the JSON error body.
class EWireError : public std::runtime_error
{
public:
    EWireError(int AStatus, std::string ACode, const std::string &Message)
        : std::runtime_error(Message), Status(AStatus), Code(std::move(ACode))
    {
    }
    int Status;
    std::string Code;
};

EWireError BadRequest(const std::string &Message);
EWireError NotFound(const std::string &Message);
EWireError Conflict(const std::string &Message);
EWireError Forbidden(const std::string &Message);

// Deeper nesting than this in a request body is refused; no operation reads more than three levels.
constexpr int MaxBodyDepth = 64;

// A POST body: one JSON object, read member by member with strict types. A missing member or null
// keeps the default, as the client's own reader does.
class TBody
{
public:
    explicit TBody(const std::string &Text);
    // Refuses members outside Names; "$id" and "@xdata.type" are always accepted.
    void Only(std::initializer_list<const char *> Names) const;
    std::string Text(const char *Name) const;
    int64_t Int64(const char *Name) const;
    int32_t Int32(const char *Name) const;
    double Number(const char *Name) const;
    bool Bool(const char *Name) const;

private:
    const rapidjson::Value *Member(const char *Name) const;
    rapidjson::Document FDoc;
};

// Compact JSON writer straight into one string. Its bytes are those clients have always read: numbers
// in rapidjson's forms and digits (100.0, 1e21), "\u001F"-style escapes for control characters, "/"
// and non-ASCII text as they are; text that is not valid UTF-8 is repaired on the way.
class TJson
{
public:
    // For a large answer whose size is known roughly: one allocation instead of a growing buffer.
    void Reserve(size_t Bytes) { FOut.reserve(Bytes); }
    TJson &Begin();
    TJson &End();
    TJson &BeginArray();
    TJson &EndArray();
    TJson &Key(std::string_view Name);
    TJson &Str(std::string_view V);
    TJson &Int(int64_t V);
    TJson &Num(double V);
    TJson &Bool(bool V);
    TJson &Null();
    TJson &Field(const char *Name, std::string_view V) { return Key(Name).Str(V); }
    TJson &Field(const char *Name, const char *V) { return Key(Name).Str(V); }
    TJson &Field(const char *Name, int64_t V) { return Key(Name).Int(V); }
    TJson &Field(const char *Name, int V) { return Key(Name).Int(V); }
    TJson &Field(const char *Name, double V) { return Key(Name).Num(V); }
    TJson &Field(const char *Name, bool V) { return Key(Name).Bool(V); }
    // The text written so far, moved out: the writer is empty afterwards.
    std::string Take()
    {
        std::string Out;
        Out.swap(FOut);
        FNeedComma = false;
        return Out;
    }

    // The text written so far, moved out while the writing goes on: what comes next continues it.
    std::string TakePart()
    {
        std::string Out;
        Out.swap(FOut);
        return Out;
    }

private:
    void Separate()
    {
        if (FNeedComma)
            FOut += ',';
        FNeedComma = true;
    }
    void Open(char C);
    void Close(char C);
    std::string FOut;
    // A value or a closed container was just written, so whatever comes next in it needs a comma.
    bool FNeedComma = false;
};

std::string ErrorBody(const std::string &Code, const std::string &Message);

bool IsValidUtf8(const std::string &Text);
// Text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string ValidUtf8(const std::string &Text);

} // namespace tavrin
