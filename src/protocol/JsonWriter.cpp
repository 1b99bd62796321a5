/*
 * Writes compact JSON into a std::string owned by the caller. Every value passes through Separate,
 * which puts a comma before it unless it is the first at its level or follows a key. Open and
 * Close bracket a level, Key writes a quoted name and a colon, and Dto walks a field table over
 * raw memory to emit one object with a running "$id". AppendPercentEncoded is a separate helper
 * that builds query strings.
 */
#include "JsonWriter.h"

#include <QCoreApplication>

#include <charconv>
#include <cmath>

// A value right after a key takes no comma; otherwise every element but the first at its level is
// preceded by one. FFirst is one flag, not a stack. It works because Close sets it false: the
// container just closed counts as an element already written at the outer level, so its next
// sibling gets a comma.
void TJsonWriter::Separate()
{
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    if (!FFirst)
        FOut += ',';
    FFirst = false;
}

void TJsonWriter::Raw(std::string_view Text)
{
    Separate();
    FOut += Text;
}

void TJsonWriter::Open(char C)
{
    Separate();
    FOut += C;
    FFirst = true;
}

void TJsonWriter::Close(char C)
{
    FOut += C;
    FFirst = false;
}

// The name goes through String, so Separate places any comma before the name. The flag set
// afterward keeps a second comma from landing between the colon and the value.
void TJsonWriter::Key(std::string_view Name)
{
    String(Name);
    FOut += ':';
    FAfterKey = true;
}

void TJsonWriter::String(const QString &Value)
{
    // Unpaired surrogates have no UTF-8 form; Qt writes U+FFFD for them.
    const QByteArray utf8 = Value.toUtf8();
    String(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void TJsonWriter::String(std::string_view Utf8)
{
    static const char Hex[] = "0123456789ABCDEF";
    Separate();
    FOut += '"';
    // Runs of bytes that need no escape are copied with one append each. Bytes 0x80 and above pass
    // untouched, so multibyte UTF-8 stays as it is. Example: a, quote, b appends "a", then \", and
    // the final append after the loop adds "b".
    std::size_t plain = 0; // start of the run of bytes that need no escape
    for (std::size_t i = 0; i < Utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(Utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        FOut.append(Utf8.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            FOut += "\\\"";
            break;
        case '\\':
            FOut += "\\\\";
            break;
        case 0x08:
            FOut += "\\b";
            break;
        case 0x09:
            FOut += "\\t";
            break;
        case 0x0A:
            FOut += "\\n";
            break;
        case 0x0C:
            FOut += "\\f";
            break;
        case 0x0D:
            FOut += "\\r";
            break;
        default:
            FOut += "\\u00";
            FOut += Hex[c >> 4];
            FOut += Hex[c & 0xF];
        }
    }
    FOut.append(Utf8.data() + plain, Utf8.size() - plain);
    FOut += '"';
}

void TJsonWriter::Int(qint64 Value)
{
    // The longest qint64 text is "-9223372036854775808", which is 20 characters, so 24 bytes
    // always suffice and the result pointer is always valid.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, Value);
    Raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void TJsonWriter::Double(double Value)
{
    if (!std::isfinite(Value))
        throw ETransportError(
            QCoreApplication::translate(
                "TJsonWriter", "The request cannot be sent: a number field holds a value that is not finite.")
                .toStdString());
    char buf[32];
    // Shortest text that reads back as the same double; never locale-dependent. Its plain form of a large
    // whole number ("123456789012345667584") is an integer beyond 64 bits, which many JSON readers (ours
    // too) refuse: those go in exponent form.
    const bool beyond64Bits = std::fabs(Value) >= 9223372036854775808.0;
    const auto r = beyond64Bits ? std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific)
                                : std::to_chars(buf, buf + sizeof buf, Value);
    Raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void TJsonWriter::Dto(const TDtoType &Type, const void *Data)
{
    // Data must point to an object laid out as Type's offsets describe. Each field is read at base
    // + Offset as the C++ type its kind names. The "$id" values number objects in the order this
    // writer emits them.
    const auto *base = static_cast<const char *>(Data);
    BeginObject();
    Key("$id");
    Int(FNextId++);
    Key("@xdata.type");
    String(std::string_view(Type.TypeName));
    for (const TDtoField &f : Type.Fields) {
        Key(f.Name);
        const char *p = base + f.Offset;
        switch (f.Kind) {
        case TFieldKind::Int64:
            Int(*reinterpret_cast<const qint64 *>(p));
            break;
        case TFieldKind::Int32:
            Int(*reinterpret_cast<const qint32 *>(p));
            break;
        case TFieldKind::Double:
            Double(*reinterpret_cast<const double *>(p));
            break;
        case TFieldKind::Bool:
            Bool(*reinterpret_cast<const bool *>(p));
            break;
        case TFieldKind::Text:
            String(*reinterpret_cast<const QString *>(p));
            break;
        }
    }
    EndObject();
}

void AppendPercentEncoded(std::string &Out, std::string_view Utf8)
{
    static const char Hex[] = "0123456789ABCDEF";
    // Each byte outside the kept set becomes % and two uppercase hex digits. A space becomes %20,
    // and a two-byte UTF-8 character becomes two such triplets.
    for (const char ch : Utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '\'' || c == '(' ||
                          c == ')' || c == '*';
        if (keep) {
            Out += ch;
        } else {
            Out += '%';
            Out += Hex[c >> 4];
            Out += Hex[c & 0xF];
        }
    }
}
