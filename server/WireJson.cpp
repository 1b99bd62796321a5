#include "WireJson.h"

#include <rapidjson/error/en.h>

#include <cmath>
#include <cstring>

namespace tavrin {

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

TBody::TBody(const std::string &Text)
{
    if (Text.empty())
        throw BadRequest("The request has no body: it needs a JSON object.");
    FDoc.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(Text.data(),
                                                                                           Text.size());
    if (FDoc.HasParseError())
        throw BadRequest(std::string("The request body is not valid JSON: ") +
                         rapidjson::GetParseError_En(FDoc.GetParseError()) + " (at byte " +
                         std::to_string(FDoc.GetErrorOffset()) + ").");
    if (!FDoc.IsObject())
        throw BadRequest("The request body must be a JSON object.");
}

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

int64_t TBody::Int64(const char *Name) const
{
    const rapidjson::Value *V = Member(Name);
    if (!V)
        return 0;
    if (!V->IsInt64())
        throw BadRequest(std::string("The member \"") + Name + "\" must be a whole number.");
    return V->GetInt64();
}

int32_t TBody::Int32(const char *Name) const
{
    const rapidjson::Value *V = Member(Name);
    if (!V)
        return 0;
    if (!V->IsInt())
        throw BadRequest(std::string("The member \"") + Name + "\" must be a whole number (32-bit).");
    return V->GetInt();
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

TJson &TJson::Begin()
{
    FW.StartObject();
    return *this;
}
TJson &TJson::End()
{
    FW.EndObject();
    return *this;
}
TJson &TJson::BeginArray()
{
    FW.StartArray();
    return *this;
}
TJson &TJson::EndArray()
{
    FW.EndArray();
    return *this;
}
TJson &TJson::Key(const char *Name)
{
    FW.Key(Name);
    return *this;
}
TJson &TJson::Str(const std::string &V)
{
    FW.String(V.data(), static_cast<rapidjson::SizeType>(V.size()));
    return *this;
}
TJson &TJson::Int(int64_t V)
{
    FW.Int64(V);
    return *this;
}
TJson &TJson::Num(double V)
{
    // The writer refuses NaN and infinities; neither has a JSON form.
    FW.Double(std::isfinite(V) ? V : 0.0);
    return *this;
}
TJson &TJson::Bool(bool V)
{
    FW.Bool(V);
    return *this;
}
TJson &TJson::Null()
{
    FW.Null();
    return *this;
}

std::string ErrorBody(const std::string &Code, const std::string &Message)
{
    TJson J;
    J.Begin().Key("error").Begin().Field("code", Code).Field("message", Message).End().End();
    return J.Take();
}

} // namespace tavrin
