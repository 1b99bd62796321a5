#pragma once

#include "ServiceClient.h"

#include <string>

// The request side of the wire format, byte for byte: compact JSON, the server's own escaping, DTOs
// with "$id" and "@xdata.type". Kept apart from the client so that it can be read and tested alone.
class TJsonWriter
{
public:
    explicit TJsonWriter(std::string &Out) : FOut(Out) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void Key(std::string_view Name);
    void String(const QString &Value);
    void String(std::string_view Utf8);
    void Int(qint64 Value);
    void Double(double Value); // throws ETransportError for NaN and infinities: JSON has no such numbers
    void Bool(bool Value) { Raw(Value ? "true" : "false"); }
    // One DTO object; its "$id" is the next number of this writer, counting from 1.
    void Dto(const TDtoType &Type, const void *Data);

private:
    void Open(char C);
    void Close(char C);
    void Separate();
    void Raw(std::string_view Text);

    std::string &FOut;
    bool FFirst = true; // no member or element written yet at this level
    bool FAfterKey = false;
    int FNextId = 1;
};

// Percent-encoding of query names and literals: the UTF-8 bytes; letters, digits and -._~!'()* stay.
void AppendPercentEncoded(std::string &Out, std::string_view Utf8);
