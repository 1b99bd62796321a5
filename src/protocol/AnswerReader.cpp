#include "AnswerDetail.h"

#include <QCoreApplication>
#include <QString>

#include <simdjson.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace simdjson;

static_assert(SIMDJSON_PADDING <= AnswerReader::Padding);

namespace AnswerReader {
namespace {

[[noreturn]] void Unreadable(const std::string &Why)
{
    // The reason is the reader's own technical account and stays as it is.
    throw ETransportError(QCoreApplication::translate("AnswerReader", "The answer cannot be read: %1.")
                              .arg(QString::fromStdString(Why))
                              .toStdString(),
                          TFault::Unreadable);
}

const char *JsonTypeName(dom::element_type T)
{
    switch (T) {
    case dom::element_type::ARRAY:
        return "an array";
    case dom::element_type::OBJECT:
        return "an object";
    case dom::element_type::INT64:
        return "an integer";
    case dom::element_type::UINT64:
        return "an integer beyond the 64-bit range";
    case dom::element_type::DOUBLE:
        return "a number with a fraction or an exponent";
    case dom::element_type::STRING:
        return "a string";
    case dom::element_type::BOOL:
        return "true or false";
    case dom::element_type::NULL_VALUE:
        return "null";
    }
    return "an unknown value";
}

// The parser keeps its buffers between answers; one per thread because the fuzzer and tests may run
// readers side by side.
dom::parser &ThreadParser()
{
    thread_local dom::parser parser;
    return parser;
}

// A large answer's buffers (a few times the answer's size) are given back once it has been read, so
// that a long list read now and then does not hold that memory for the rest of the session.
struct TReleaseLargeBuffers
{
    ~TReleaseLargeBuffers()
    {
        if (ThreadParser().capacity() > (std::size_t(8) << 20))
            ThreadParser() = dom::parser{};
    }
};

dom::element Parse(const QByteArray &Body)
{
    dom::parser &parser = ThreadParser();
    const auto size = static_cast<std::size_t>(Body.size());
    // simdjson reads up to SIMDJSON_PADDING bytes past the end; the transport leaves that room, so the
    // usual case parses in place without a copy.
    const bool padded = Body.capacity() - Body.size() >= qsizetype(SIMDJSON_PADDING);
    dom::element doc;
    const error_code err = parser.parse(Body.constData(), size, !padded).get(doc);
    if (err)
        Unreadable(std::string("invalid JSON (") + error_message(err) + ")");
    return doc;
}

QString ToQString(std::string_view S)
{
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

// Equality of byte strings of the same length N, inline: keys and repeated texts are mostly short, and a
// call to memcmp for each cost more than the comparison.
[[gnu::always_inline]] inline bool SameBytes(const char *A, const char *B, std::size_t N)
{
    if (N > 16)
        return std::memcmp(A, B, N) == 0;
    if (N >= 8) {
        std::uint64_t a0, b0, a1, b1; // two overlapping words cover 8 to 16 bytes
        std::memcpy(&a0, A, 8);
        std::memcpy(&b0, B, 8);
        std::memcpy(&a1, A + N - 8, 8);
        std::memcpy(&b1, B + N - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (N >= 4) {
        std::uint32_t a0, b0, a1, b1;
        std::memcpy(&a0, A, 4);
        std::memcpy(&b0, B, 4);
        std::memcpy(&a1, A + N - 4, 4);
        std::memcpy(&b1, B + N - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return N == 0 || (A[0] == B[0] && A[N / 2] == B[N / 2] && A[N - 1] == B[N - 1]);
}

[[gnu::always_inline]] inline bool Same(std::string_view A, std::string_view B)
{
    return A.size() == B.size() && SameBytes(A.data(), B.data(), A.size());
}

// Lists repeat many short texts (company, status, operator, empty texts). Giving equal texts one shared
// QString saves an allocation each, which is most of the decoding time, and memory in the lists kept.
// Direct-mapped: a collision just replaces the older entry. A field whose texts keep missing (titles,
// instants) stops using the cache: for those it only costs a hash and evicts the useful entries.
class TTextCache
{
public:
    // Worth its table only for answers of many objects.
    TTextCache(std::size_t Objects, std::size_t Fields)
        : FEntries(Objects >= 32 ? Size : 0), FStats(FEntries.empty() ? 0 : Fields)
    {
    }

    QString Get(std::string_view S, std::size_t Field)
    {
        if (S.empty())
            return {};
        if (S.size() > MaxLength || FEntries.empty())
            return ToQString(S);
        TStats &st = FStats[Field];
        if (st.Off)
            return ToQString(S);
        TEntry &e = FEntries[Hash(S) & (Size - 1)];
        if (Same(e.Key, S)) {
            ++st.Hits;
            return e.Value;
        }
        if (++st.Misses == Probe) {
            st.Off = st.Hits < Probe / 4; // fewer than one hit in five tries: not worth it
            st.Misses = st.Hits = 0;
        }
        e.Value = ToQString(S);
        e.Key = S; // points into the parser's string buffer, alive for this answer
        return e.Value;
    }

    // The parser's buffer is about to hold other texts: the remembered ones no longer point at theirs.
    void Forget()
    {
        for (TEntry &e : FEntries)
            e.Key = {};
    }

private:
    // Eight bytes a step; the texts are short and this runs for every text of a list.
    static std::uint64_t Hash(std::string_view S)
    {
        constexpr std::uint64_t K = 0x9E3779B97F4A7C15ULL;
        std::uint64_t h = S.size() * K, w;
        const char *p = S.data();
        std::size_t n = S.size();
        for (; n >= 8; p += 8, n -= 8) {
            std::memcpy(&w, p, 8);
            h = (h ^ w) * K;
            h ^= h >> 29;
        }
        if (n) {
            // The tail without a call to memcpy: the last eight bytes when the text has them, or byte by
            // byte.
            if (S.size() >= 8) {
                std::memcpy(&w, S.data() + S.size() - 8, 8);
            } else {
                for (w = 0; n; --n)
                    w = (w << 8) | static_cast<unsigned char>(*p++);
            }
            h = (h ^ w) * K;
        }
        return h ^ (h >> 32);
    }

    static constexpr std::size_t Size = 1024, MaxLength = 64;
    static constexpr unsigned Probe = 256;
    struct TEntry
    {
        std::string_view Key;
        QString Value;
    };
    struct TStats
    {
        unsigned Hits = 0, Misses = 0;
        bool Off = false;
    };
    std::vector<TEntry> FEntries;
    std::vector<TStats> FStats;
};

bool ToInt64(dom::element V, qint64 &Out)
{
    if (V.type() != dom::element_type::INT64)
        return false; // a fraction, an exponent or a value past the 64-bit range
    Out = V.get_int64().value_unsafe();
    return true;
}

template <class T> T &At(void *Obj, const TDtoField &F)
{
    return *reinterpret_cast<T *>(static_cast<char *>(Obj) + F.Offset);
}

void WrongType(const TDtoType &Type, const TDtoField &F, const char *Expected, dom::element V)
{
    Unreadable(std::string("member \"") + F.Name + "\" of " + Type.TypeName + " should be " + Expected +
               ", not " + JsonTypeName(V.type()));
}

void ReadField(const TDtoType &Type, std::size_t Index, void *Obj, dom::element V, TTextCache &Texts)
{
    if (V.is_null())
        return; // null keeps the default
    const TDtoField &F = Type.Fields[Index];
    switch (F.Kind) {
    case TFieldKind::Int64: {
        qint64 v;
        if (!ToInt64(V, v))
            WrongType(Type, F, "a 64-bit integer", V);
        At<qint64>(Obj, F) = v;
        break;
    }
    case TFieldKind::Int32: {
        qint64 v;
        if (!ToInt64(V, v) || v < std::numeric_limits<qint32>::min() ||
            v > std::numeric_limits<qint32>::max())
            WrongType(Type, F, "an integer within the 32-bit range", V);
        At<qint32>(Obj, F) = static_cast<qint32>(v);
        break;
    }
    case TFieldKind::Double: {
        double d;
        if (V.get_double().get(d)) // also takes integers, converted
            WrongType(Type, F, "a number", V);
        At<double>(Obj, F) = d;
        break;
    }
    case TFieldKind::Bool: {
        bool b;
        if (V.get_bool().get(b))
            WrongType(Type, F, "true or false", V);
        At<bool>(Obj, F) = b;
        break;
    }
    case TFieldKind::Text: {
        std::string_view s;
        if (V.get_string().get(s))
            WrongType(Type, F, "a string", V);
        At<QString>(Obj, F) = Texts.Get(s, Index);
        break;
    }
    }
}

// One field from From to To; a text is shared, or taken over (leaving From's empty) when Take.
void CopyField(const TDtoField &F, void *From, void *To, bool Take)
{
    switch (F.Kind) {
    case TFieldKind::Int64:
        At<qint64>(To, F) = At<qint64>(From, F);
        break;
    case TFieldKind::Int32:
        At<qint32>(To, F) = At<qint32>(From, F);
        break;
    case TFieldKind::Double:
        At<double>(To, F) = At<double>(From, F);
        break;
    case TFieldKind::Bool:
        At<bool>(To, F) = At<bool>(From, F);
        break;
    case TFieldKind::Text:
        if (Take)
            At<QString>(To, F).swap(At<QString>(From, F));
        else
            At<QString>(To, F) = At<QString>(From, F);
        break;
    }
}

void CopyFields(const TDtoType &Type, const void *From, void *To)
{
    for (const TDtoField &f : Type.Fields)
        CopyField(f, const_cast<void *>(From), To, false);
}

// As CopyFields, taking the texts over rather than sharing them.
void MoveFields(const TDtoType &Type, void *From, void *To)
{
    for (const TDtoField &f : Type.Fields)
        CopyField(f, From, To, true);
}

// Reads DTO objects of one type out of one answer, with the "$id" objects remembered for "$ref".
class TDtoReader
{
public:
    TDtoReader(const TDtoType &Type, bool IgnoreUnknown, std::size_t Expected)
        : FType(Type), FIgnoreUnknown(IgnoreUnknown), FDenseLimit(Expected * 2 + 16),
          FTexts(Expected, Type.Fields.size())
    {
        FNames.reserve(Type.Fields.size());
        for (const TDtoField &f : Type.Fields)
            FNames.emplace_back(f.Name);
    }

    // V must be an object; creates the DTO with NewObject. Objects handed out earlier must stay in place
    // until the answer is read, since a "$ref" copies from them.
    void Read(dom::element V, const std::function<void *()> &NewObject)
    {
        dom::object obj;
        if (V.get_object().get(obj))
            Unreadable(std::string("expected a ") + FType.TypeName + " object, found " +
                       JsonTypeName(V.type()));
        void *target = nullptr;
        bool seenOther = false; // a member other than "$id" came before
        qint64 id = 0;
        bool hasId = false;
        std::size_t cursor = 0; // members usually come in field order; try the next field first
        for (const dom::key_value_pair kv : obj) {
            const std::string_view key = kv.key;
            if (key == "$id") {
                if (!ToInt64(kv.value, id))
                    Unreadable("\"$id\" should be an integer");
                hasId = true;
                continue;
            }
            if (key == "$ref") {
                qint64 ref;
                if (seenOther)
                    Unreadable("\"$ref\" after other members");
                if (!ToInt64(kv.value, ref))
                    Unreadable("\"$ref\" should be an integer");
                const void *known = Find(ref);
                if (!known)
                    Unreadable("\"$ref\" to the unknown object " + std::to_string(ref));
                target = NewObject();
                CopyFields(FType, known, target);
                if (hasId)
                    Remember(id, target);
                return;
            }
            seenOther = true;
            if (!target)
                target = NewObject();
            if (key == "@xdata.type") {
                std::string_view name;
                if (kv.value.get_string().get(name))
                    Unreadable("\"@xdata.type\" should be a string");
                if (name != FType.TypeName)
                    Unreadable("expected an object of type " + std::string(FType.TypeName) + ", found " +
                               std::string(name));
                continue;
            }
            const std::size_t n = FNames.size();
            std::size_t i = cursor < n && Same(FNames[cursor], key) ? cursor : n;
            if (i == n) {
                for (i = 0; i < n && !Same(FNames[i], key); ++i) {
                }
            }
            if (i == n) {
                if (!FIgnoreUnknown)
                    Unreadable("unknown member \"" + std::string(key) + "\" in " + FType.TypeName);
                continue;
            }
            cursor = i + 1;
            ReadField(FType, i, target, kv.value, FTexts);
        }
        if (!target)
            target = NewObject();
        if (hasId)
            Remember(id, target);
    }

    // The texts of the next document live elsewhere; objects and their ids stay known.
    void NewDocument() { FTexts.Forget(); }

private:
    void Remember(qint64 Id, void *Obj)
    {
        if (Id > 0 && static_cast<quint64>(Id) < FDenseLimit) {
            if (static_cast<std::size_t>(Id) >= FDense.size())
                FDense.resize(static_cast<std::size_t>(Id) + 1, nullptr);
            FDense[static_cast<std::size_t>(Id)] = Obj;
        } else {
            FSparse[Id] = Obj;
        }
    }
    const void *Find(qint64 Id) const
    {
        if (Id > 0 && static_cast<quint64>(Id) < FDense.size())
            return FDense[static_cast<std::size_t>(Id)];
        if (Id > 0 && static_cast<quint64>(Id) < FDenseLimit)
            return nullptr;
        const auto it = FSparse.find(Id);
        return it == FSparse.end() ? nullptr : it->second;
    }

    const TDtoType &FType;
    bool FIgnoreUnknown;
    std::vector<std::string_view> FNames;
    std::size_t FDenseLimit;
    std::vector<void *> FDense; // ids are normally 1, 2, 3... in answer order
    std::unordered_map<qint64, void *> FSparse;
    TTextCache FTexts;
};

// The "value" member of an envelope object; a missing member gives an invalid element.
// Value lives in the thread's parser: the caller keeps a TReleaseLargeBuffers for as long as it reads.
bool EnvelopeValue(const QByteArray &Body, dom::element &Value)
{
    const dom::element doc = Parse(Body);
    dom::object obj;
    if (doc.get_object().get(obj))
        Unreadable(std::string("expected an object with \"value\", found ") + JsonTypeName(doc.type()));
    return !obj["value"].get(Value);
}

[[noreturn]] void WrongScalar(const char *Expected, dom::element V)
{
    Unreadable(std::string("\"value\" should be ") + Expected + ", not " + JsonTypeName(V.type()));
}

} // namespace

void TListBudget::Check(const TDtoType &Type, qint64 Rows, qint64 Bytes) const
{
    if (MostRows >= 0 && Rows > MostRows)
        throw ETransportError(
            QCoreApplication::translate("AnswerReader", "The answer holds more than the %1 rows asked for.")
                .arg(MostRows)
                .toStdString(),
            TFault::OverLimit, MostRows);
    // Rows of an empty object cost their whole size and a few bytes each on the wire.
    const qint64 Built = Rows * qint64(Type.Size);
    if (Built > std::min(MostBytes, std::max(FloorBytes, Bytes * PerByte)))
        throw ETransportError(
            QCoreApplication::translate("AnswerReader",
                                        "The answer holds %1 rows of %2 bytes each in %3 bytes, more than "
                                        "the %4 bytes that may be built from it.")
                .arg(Rows)
                .arg(Type.Size)
                .arg(Bytes)
                .arg(std::min(MostBytes, std::max(FloorBytes, Bytes * PerByte)))
                .toStdString(),
            TFault::TooManyRows, Rows);
}

void ReadList(const QByteArray &Body, const TDtoType &Type, bool IgnoreUnknown,
              const std::function<void(qsizetype)> &Reserve, const std::function<void *()> &NewObject,
              const TListBudget &Budget)
{
    const TReleaseLargeBuffers Release;
    dom::element value;
    if (!EnvelopeValue(Body, value))
        Unreadable("the list has no \"value\"");
    dom::array arr;
    if (value.get_array().get(arr))
        Unreadable(std::string("\"value\" should be an array, not ") + JsonTypeName(value.type()));
    const std::size_t n = arr.size();
    Budget.Check(Type, qint64(n), Body.size());
    Reserve(static_cast<qsizetype>(n));
    TDtoReader reader(Type, IgnoreUnknown, n);
    for (const dom::element e : arr)
        reader.Read(e, NewObject);
}

bool ReadObject(const QByteArray &Body, const TDtoType &Type, bool IgnoreUnknown,
                const std::function<void *()> &NewObject)
{
    const TReleaseLargeBuffers Release;
    const dom::element doc = Parse(Body);
    if (doc.is_null())
        return false;
    TDtoReader reader(Type, IgnoreUnknown, 1);
    reader.Read(doc, NewObject);
    return true;
}

void ReadInt64(const QByteArray &Body, qint64 &Out)
{
    dom::element v;
    if (!EnvelopeValue(Body, v) || v.is_null())
        return;
    if (!ToInt64(v, Out))
        WrongScalar("a 64-bit integer", v);
}

void ReadInt32(const QByteArray &Body, qint32 &Out)
{
    dom::element v;
    if (!EnvelopeValue(Body, v) || v.is_null())
        return;
    qint64 x;
    if (!ToInt64(v, x) || x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max())
        WrongScalar("an integer within the 32-bit range", v);
    Out = static_cast<qint32>(x);
}

void ReadBool(const QByteArray &Body, bool &Out)
{
    dom::element v;
    if (!EnvelopeValue(Body, v) || v.is_null())
        return;
    if (v.get_bool().get(Out))
        WrongScalar("true or false", v);
}

void ReadText(const QByteArray &Body, QString &Out)
{
    // A report is one long text: its buffers go as soon as it is read.
    const TReleaseLargeBuffers Release;
    dom::element v;
    if (!EnvelopeValue(Body, v) || v.is_null())
        return;
    std::string_view s;
    if (v.get_string().get(s))
        WrongScalar("a string", v);
    Out = ToQString(s);
}

void ReadError(const QByteArray &Body, QString &Code, QString &Message)
{
    try {
        const TReleaseLargeBuffers Release;
        const dom::element doc = Parse(Body);
        dom::object err;
        if (doc["error"].get_object().get(err))
            return;
        std::string_view s;
        if (!err["code"].get_string().get(s))
            Code = ToQString(s);
        if (!err["message"].get_string().get(s))
            Message = ToQString(s);
    } catch (const ETransportError &) {
        // An unreadable error body still leaves the status to report.
    }
}

// ---- Reading a list as it arrives ------------------------------------------------------------

namespace {

// Objects that stay in place while more come ("$ref" copies from earlier ones by address).
class TObjectArena
{
public:
    explicit TObjectArena(const TDtoType &Type)
        : FType(Type), FStride((Type.Size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                               alignof(std::max_align_t))
    {
    }
    ~TObjectArena()
    {
        for (std::size_t i = 0; i < FCount; ++i)
            FType.Destroy(At(i));
    }
    TObjectArena(const TObjectArena &) = delete;
    TObjectArena &operator=(const TObjectArena &) = delete;

    void *New()
    {
        if (FCount % PerBlock == 0)
            FBlocks.push_back(std::make_unique<std::byte[]>(FStride * PerBlock));
        void *place = At(FCount);
        FType.Construct(place);
        ++FCount;
        return place;
    }
    void *At(std::size_t I) const { return FBlocks[I / PerBlock].get() + (I % PerBlock) * FStride; }
    std::size_t Count() const { return FCount; }

private:
    static constexpr std::size_t PerBlock = 4096;
    const TDtoType &FType;
    const std::size_t FStride;
    std::vector<std::unique_ptr<std::byte[]>> FBlocks;
    std::size_t FCount = 0;
};

bool JsonSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r';
}

} // namespace

namespace {

std::function<void(qsizetype)> &BatchWatch()
{
    static std::function<void(qsizetype)> Watch;
    return Watch;
}

} // namespace

struct TListStream::TImpl
{
    enum class TState
    {
        Waiting,   // not started: too little has arrived
        Between,   // inside the array, outside an object
        InObject,  // inside an object of the array
        AfterList, // after the array's "]": the envelope's "}" must follow
        Done,      // after the envelope: only white space may follow
        Off,       // not this form, or a fault: ReadList reads the body
        Refused    // more rows than the budget allows: the answer fails with Refusal
    };

    TImpl(const TDtoType &Type, bool IgnoreUnknown, qsizetype StartFrom, qsizetype BatchBytes)
        : Type(Type), IgnoreUnknown(IgnoreUnknown), StartFrom(StartFrom), BatchBytes(BatchBytes),
          Objects(Type)
    {
    }

    const TDtoType &Type;
    const bool IgnoreUnknown;
    const qsizetype StartFrom, BatchBytes;
    TListBudget Budget;
    qint64 Seen = 0; // whole objects scanned
    std::exception_ptr Refusal;
    TObjectArena Objects;
    // Made when a stream starts: most lists are short and never need its table of texts.
    std::optional<TDtoReader> Reader;
    dom::parser Parser;
    std::string Batch;

    TState State = TState::Waiting;
    qsizetype Scanned = 0;     // bytes of the body looked at
    qsizetype BatchStart = -1; // the first unread object's "{", or -1
    qsizetype BatchEnd = 0;    // just past the last whole unread object
    bool NeedComma = false;    // an object ended and no "," came yet
    bool AfterComma = false;   // a "," came and no object yet
    int Depth = 0;
    bool InString = false, Escaped = false;

    // Where the objects begin after the envelope's opening, {"value":[ with white space anywhere
    // between; -1 when the body opens otherwise, -2 when too little has arrived to tell.
    static qsizetype Opening(const char *Body, qsizetype Size)
    {
        qsizetype i = 0;
        for (const std::string_view token : {"{", "\"value\"", ":", "["}) {
            while (i < Size && JsonSpace(Body[i]))
                ++i;
            const qsizetype have = std::min<qsizetype>(Size - i, qsizetype(token.size()));
            if (std::string_view(Body + i, std::size_t(have)) != token.substr(0, std::size_t(have)))
                return -1;
            if (have < qsizetype(token.size()))
                return -2;
            i += have;
        }
        return i;
    }

    void ReadBatch(const char *Body, qsizetype Arrived)
    {
        const std::size_t n = std::size_t(BatchEnd - BatchStart);
        Batch.assign(1, '[');
        Batch.append(Body + BatchStart, n);
        Batch.push_back(']');
        const std::size_t length = Batch.size();
        Batch.resize(length + SIMDJSON_PADDING);
        dom::element doc;
        dom::array objects;
        if (Parser.parse(Batch.data(), length, false).get(doc) || doc.get_array().get(objects))
            throw ETransportError("unreadable");
        Reader->NewDocument();
        for (const dom::element e : objects)
            Reader->Read(e, [this] { return Objects.New(); });
        BatchStart = -1;
        if (BatchWatch())
            BatchWatch()(Arrived);
    }

    void Scan(const char *Body, qsizetype Size)
    {
        if (State == TState::Waiting) {
            if (Size < StartFrom)
                return;
            const qsizetype objects = Opening(Body, Size);
            if (objects == -2)
                return;
            if (objects < 0) {
                State = TState::Off;
                return;
            }
            Scanned = objects;
            State = TState::Between;
            // The count is unknown: many objects are expected, as only a large answer streams.
            Reader.emplace(Type, IgnoreUnknown, std::size_t(1) << 20);
        }
        for (qsizetype i = Scanned; i < Size && State != TState::Off; ++i) {
            const char c = Body[i];
            switch (State) {
            case TState::InObject:
                if (InString) {
                    if (Escaped)
                        Escaped = false;
                    else if (c == '\\')
                        Escaped = true;
                    else if (c == '"')
                        InString = false;
                } else if (c == '"') {
                    InString = true;
                } else if (c == '{' || c == '[') {
                    ++Depth;
                } else if ((c == '}' || c == ']') && --Depth == 0) {
                    State = TState::Between;
                    NeedComma = true;
                    BatchEnd = i + 1;
                    // Counted before any is built: a run of empty objects is refused early.
                    Budget.Check(Type, ++Seen, i + 1);
                    if (BatchEnd - BatchStart >= BatchBytes)
                        ReadBatch(Body, Size);
                }
                break;
            case TState::Between:
                if (JsonSpace(c))
                    break;
                if (c == ',' && NeedComma) {
                    NeedComma = false;
                    AfterComma = true;
                } else if (c == '{' && !NeedComma) {
                    AfterComma = false;
                    State = TState::InObject;
                    Depth = 1;
                    if (BatchStart < 0)
                        BatchStart = i;
                } else if (c == ']' && !AfterComma) {
                    State = TState::AfterList;
                } else {
                    State = TState::Off; // another kind of element, or a stray character
                }
                break;
            case TState::AfterList:
                if (c == '}')
                    State = TState::Done;
                else if (!JsonSpace(c))
                    State = TState::Off; // more members after the list: left to ReadList
                break;
            case TState::Done:
                if (!JsonSpace(c))
                    State = TState::Off;
                break;
            case TState::Waiting:
            case TState::Off:
            case TState::Refused:
                break;
            }
        }
        Scanned = Size;
    }
};

TListStream::TListStream(const TDtoType &Type, bool IgnoreUnknown, qsizetype StartFrom, qsizetype BatchBytes)
    : FImpl(std::make_unique<TImpl>(Type, IgnoreUnknown, StartFrom, BatchBytes))
{
}

TListStream::~TListStream() = default;

void TListStream::SetBatchWatch(std::function<void(qsizetype Arrived)> Watch)
{
    BatchWatch() = std::move(Watch);
}

void TListStream::SetBudget(const TListBudget &Budget)
{
    FImpl->Budget = Budget;
}

std::exception_ptr TListStream::Refusal() const
{
    return FImpl->Refusal;
}

void TListStream::Feed(const char *Body, qsizetype Size) noexcept
{
    TImpl &s = *FImpl;
    if (s.State == TImpl::TState::Off || s.State == TImpl::TState::Refused)
        return;
    try {
        s.Scan(Body, Size);
    } catch (const ETransportError &E) {
        if (E.Fault == TFault::OverLimit || E.Fault == TFault::TooManyRows) {
            s.State = TImpl::TState::Refused;
            s.Refusal = std::current_exception();
        } else {
            s.State = TImpl::TState::Off;
        }
    } catch (...) {
        // ReadList reads the body again and says what is wrong with it.
        s.State = TImpl::TState::Off;
    }
}

bool TListStream::Finish(const char *Body, qsizetype Size, const std::function<void(qsizetype)> &Reserve,
                         const std::function<void *()> &NewObject)
{
    TImpl &s = *FImpl;
    Feed(Body, Size);
    if (s.Refusal)
        std::rethrow_exception(s.Refusal);
    if (s.State != TImpl::TState::Done)
        return false;
    try {
        if (s.BatchStart >= 0)
            s.ReadBatch(Body, Size);
    } catch (const ETransportError &) {
        return false;
    }
    const std::size_t n = s.Objects.Count();
    Reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i)
        MoveFields(s.Type, s.Objects.At(i), NewObject());
    return true;
}

} // namespace AnswerReader
