/*
 * Tests the JSON answer decoder against the probe DTO. ReadProbes and ReadProbe wrap
 * AnswerReader::ReadList and ReadObject, which parse a body against TProbeDto's type description
 * and write each decoded object into storage that the caller hands out through callbacks. Probe
 * builds one object body with the "$id" and type members the reader accepts. The tests cover field
 * kinds and precision, the list envelope, null and missing members, "$id"/"$ref" sharing, and the
 * single error message for unreadable bodies. They also cover nesting depth and how repeated texts
 * in long lists are shared yet read back exactly.
 */
#include "ServiceClient.h"
#include "TestDtos.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <set>
#include <string>

namespace {

// Decodes the way the transport's CallList and CallObject do, into plain containers.
QList<TProbeDto> ReadProbes(const std::string &Body, bool IgnoreUnknown = true)
{
    // The first callback reserves room for the count n the reader reports. The second returns a
    // fresh element at the end of out for the reader to fill, so decoded objects keep the order of
    // the answer.
    QList<TProbeDto> out;
    AnswerReader::ReadList(
        QByteArray::fromStdString(Body), TProbeDto::DtoType(), IgnoreUnknown,
        [&](qsizetype n) { out.reserve(n); }, [&]() -> void * { return &out.emplace_back(); });
    return out;
}

std::optional<TProbeDto> ReadProbe(const std::string &Body, bool IgnoreUnknown = true)
{
    // The result becomes present only when the reader asks for an object through the callback. A
    // body of null is expected to leave it empty.
    std::optional<TProbeDto> out;
    AnswerReader::ReadObject(QByteArray::fromStdString(Body), TProbeDto::DtoType(), IgnoreUnknown,
                             [&]() -> void * { return &out.emplace(); });
    return out;
}

std::string Probe(const std::string &Members)
{
    // Members goes after the two fixed members, with a comma only when it is non-empty. Probe("")
    // gives an object holding only "$id" and the type name, with no stray comma.
    return R"({"$id":1,"@xdata.type":"TavrinApi.TProbeDto")" + (Members.empty() ? "" : "," + Members) + "}";
}

TEST(AnswerReader, EveryFieldKindAtFullPrecision)
{
    // 9007199254740993 is 2^53+1, which no double can hold, so it passes only if Int64 fields are
    // never read through a double. The Name escapes cover a quote, a backslash, a newline and a
    // surrogate pair that must join into one four-byte UTF-8 character.
    const auto p =
        ReadProbe(Probe(R"("Id":9007199254740993,"Count":-2147483648,"Ratio":0.30000000000000004,)"
                        R"("Done":true,"Name":"Zo\u00eb \"q\" \\ \n\ud83d\udd0a","FullName":"\u00c9mile/")"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Id, 9007199254740993);
    EXPECT_EQ(p->Count, std::numeric_limits<qint32>::min());
    EXPECT_EQ(p->Ratio, 0.1 + 0.2); // exact: a one-bit rounding error fails here
    EXPECT_TRUE(p->Done);
    EXPECT_EQ(p->Name, QString::fromUtf8("Zoë \"q\" \\ \n\xF0\x9F\x94\x8A"));
    EXPECT_EQ(p->FullName, QString::fromUtf8("Émile/"));
}

TEST(AnswerReader, DoublesReadBackExactly)
{
    // The values are the smallest normal, the largest finite, the smallest subnormal, negative
    // zero, and a few decimals that are hard to round. The last one rounds to 2^53 when written as
    // a double.
    const double values[] = {0.1,    2.2250738585072014e-308, 1.7976931348623157e308,
                             5e-324, 123456.789e-7,           -0.0,
                             4.35,   9007199254740993.0};
    for (const double v : values) {
        char text[40];
        // Without a format, to_chars writes the shortest text that reads back to the same double.
        // 40 bytes is room enough for any of them, and r.ptr marks the end because no terminator
        // is written.
        const auto r = std::to_chars(text, text + sizeof text, v);
        const auto p = ReadProbe(Probe(R"("Ratio":)" + std::string(text, r.ptr)));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Ratio, v) << text;
    }
    // An integer in a double field is a number too.
    EXPECT_EQ(ReadProbe(Probe(R"("Ratio":-12)"))->Ratio, -12.0);
}

TEST(AnswerReader, ListInEnvelope)
{
    // The first element carries the type member and the second does not. "@odata.context" before
    // "value" and the nested "extra" after it must both be skipped.
    const auto l = ReadProbes(R"({"@odata.context":"x","value":[)" + Probe(R"("Id":1)") + "," +
                              R"({"$id":2,"Id":2,"Name":"b"}],"extra":{"deep":[1,2]}})");
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].Id, 1);
    EXPECT_EQ(l[1].Id, 2);
    EXPECT_EQ(l[1].Name, "b");
    EXPECT_TRUE(ReadProbes(R"({"value":[]})").isEmpty());
}

TEST(AnswerReader, ObjectNullMeansNoObject)
{
    // Whitespace around the literal null is allowed, and it still means no object rather than an
    // error.
    EXPECT_FALSE(ReadProbe("null"));
    EXPECT_FALSE(ReadProbe(" null \n"));
}

TEST(AnswerReader, MissingAndNullMembersKeepDefaults)
{
    TProbeDto def;
    // A missing member and an explicit null have the same effect: the field keeps the value a
    // default-built TProbeDto has.
    EXPECT_EQ(*ReadProbe("{}"), def);
    EXPECT_EQ(*ReadProbe(R"({"Id":null,"Count":null,"Ratio":null,"Done":null,"Name":null,"FullName":null})"),
              def);
    // A null does not reset a field that was set earlier, and it does not disturb the other
    // members.
    const auto p = ReadProbe(R"({"Name":"n","Id":null})");
    EXPECT_EQ(p->Name, "n");
    EXPECT_EQ(p->Id, 0);
}

TEST(AnswerReader, MembersInAnyOrderAndDuplicatesLastWins)
{
    // Name appears twice, so the later "b" must replace "a". Fields may come in any order.
    const auto p = ReadProbe(R"({"FullName":"f","Id":3,"Name":"a","Count":1,"Name":"b"})");
    EXPECT_EQ(p->FullName, "f");
    EXPECT_EQ(p->Id, 3);
    EXPECT_EQ(p->Count, 1);
    EXPECT_EQ(p->Name, "b");
}

TEST(AnswerReader, NamesAreCaseSensitive)
{
    // With unknown members allowed, lowercase keys are skipped and the fields stay at their
    // defaults. With them refused, the same body throws.
    const auto p = ReadProbe(R"({"id":5,"fullname":"x"})");
    EXPECT_EQ(p->Id, 0);
    EXPECT_EQ(p->FullName, "");
    EXPECT_THROW(ReadProbe(R"({"id":5})", false), ETransportError);
}

TEST(AnswerReader, UnknownMembersSkippedOnlyWhenAllowed)
{
    // "Future" holds a nested object inside an array. Skipping it has to consume the whole value,
    // or "More" and the closing brace would be misread.
    const std::string body = Probe(R"("Id":4,"Future":{"a":[1,{"b":null}]},"More":"x")");
    EXPECT_EQ(ReadProbe(body, true)->Id, 4);
    EXPECT_THROW(ReadProbe(body, false), ETransportError);
    // The members the reader itself understands are never unknown.
    EXPECT_EQ(ReadProbe(Probe(R"("Id":4)"), false)->Id, 4);
}

TEST(AnswerReader, IdAndRef)
{
    // Element 1 copies element 0. Element 2 has its own "$id" 3 but also "$ref":1, so it copies
    // element 0 and can be referred to as 3. Element 3 refers to 3 and so also gets Id 7. Element
    // 4 is a new object.
    const auto l = ReadProbes(R"({"value":[{"$id":1,"Id":7,"Name":"a","Ratio":1.5},{"$ref":1},)"
                              R"({"$id":3,"$ref":1},{"$ref":3},{"$id":5,"Id":8}]})");
    ASSERT_EQ(l.size(), 5);
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(l[i].Id, 7) << i;
        EXPECT_EQ(l[i].Name, "a") << i;
        EXPECT_EQ(l[i].Ratio, 1.5) << i;
    }
    EXPECT_EQ(l[4].Id, 8);
    // Members after "$ref" are skipped.
    EXPECT_EQ(ReadProbes(R"({"value":[{"$id":1,"Id":7},{"$ref":1,"Id":99}]})")[1].Id, 7);
    // Ids need not be small or dense.
    EXPECT_EQ(ReadProbes(R"({"value":[{"$id":900000000000,"Id":7},{"$ref":900000000000}]})")[1].Id, 7);
}

// Selects whether a bad case is fed to ReadProbe or to ReadProbes.
enum class TReader
{
    Object,
    List
};

// One refused body: the reader to use, a label shown in failure messages, and the body text.
struct TBadCase
{
    TReader Reader;
    const char *What;
    std::string Body;
};

// Whatever is wrong with an answer, the reader refuses it with the same message.
TEST(AnswerReader, UnreadableObjectsAndLists)
{
    using enum TReader;
    // Each body has exactly one defect. Groups: broken JSON syntax, the wrong top-level kind, type
    // names and "$ref" rules, a value kind that does not match the field kind, integers out of
    // range, invalid UTF-8 or escapes, and list envelopes or elements that do not fit.
    const std::vector<TBadCase> cases = {
        {Object, "empty body", ""},
        {Object, "truncated", R"({"Id":1,"Name":"ab)"},
        {Object, "trailing garbage", R"({"Id":1} x)"},
        {Object, "two documents", R"({} {})"},
        {Object, "bare word", "nul"},
        {Object, "array instead of object", "[]"},
        {Object, "number instead of object", "1"},
        {Object, "string instead of object", R"("x")"},
        {Object, "other type name", R"({"$id":1,"@xdata.type":"TavrinApi.TOtherDto","Id":1})"},
        {Object, "type name differs in case", R"({"@xdata.type":"tavrinapi.TProbeDto"})"},
        {Object, "type name not a string", R"({"@xdata.type":1})"},
        {Object, "$ref to unknown id", R"({"$ref":1})"},
        {Object, "$ref after a member", R"({"$id":1,"Id":1,"$ref":1})"},
        {Object, "$ref after the type", R"({"@xdata.type":"TavrinApi.TProbeDto","$ref":1})"},
        {Object, "$id not a number", R"({"$id":"1"})"},
        {Object, "$ref not a number", R"({"$ref":"1"})"},
        {Object, "string for Int64", R"({"Id":"1"})"},
        {Object, "fraction for Int64", R"({"Id":1.5})"},
        {Object, "exponent for Int64", R"({"Id":1e3})"},
        {Object, "beyond Int64", R"({"Id":9223372036854775808})"},
        {Object, "beyond Int32", R"({"Count":2147483648})"},
        {Object, "below Int32", R"({"Count":-2147483649})"},
        {Object, "bool for Int32", R"({"Count":true})"},
        {Object, "string for Double", R"({"Ratio":"0.5"})"},
        {Object, "number too large for Double", R"({"Ratio":1e400})"},
        {Object, "number for Bool", R"({"Done":1})"},
        {Object, "string for Bool", R"({"Done":"true"})"},
        {Object, "number for Text", R"({"Name":5})"},
        {Object, "array for Text", R"({"Name":["a"]})"},
        {Object, "object for Text", R"({"Name":{}})"},
        {Object, "invalid UTF-8 in a string", "{\"Name\":\"\xC3\x28\"}"},
        {Object, "invalid UTF-8 in a skipped member", "{\"Other\":\"\xFF\"}"},
        {Object, "overlong UTF-8", "{\"Name\":\"\xC0\xAF\"}"},
        {Object, "lone surrogate escape", R"({"Name":"\ud800"})"},
        {Object, "bad escape", R"({"Name":"\x"})"},
        {Object, "raw control character in string", "{\"Name\":\"a\x01\"}"},
        {Object, "single quotes", "{'Id':1}"},
        {Object, "trailing comma", R"({"Id":1,})"},
        {Object, "NaN literal", R"({"Ratio":NaN})"},
        {List, "no value", R"({"values":[]})"},
        {List, "null value", R"({"value":null})"},
        {List, "value not an array", R"({"value":{}})"},
        {List, "bare array without envelope", R"([{"Id":1}])"},
        {List, "null element", R"({"value":[null]})"},
        {List, "number element", R"({"value":[1]})"},
        {List, "array element", R"({"value":[[]]})"},
        {List, "$ref to a later id", R"({"value":[{"$ref":2},{"$id":2}]})"},
        {List, "bad element after good ones", R"({"value":[{"Id":1},{"Id":"2"}]})"},
        {List, "truncated in the middle", R"({"value":[{"Id":1},{"Id":2)"},
    };
    // A body that reads without an exception is reported as a failure. An ETransportError must
    // carry the common "cannot be read" text. Any other exception type escapes the loop and fails
    // the test.
    for (const auto &c : cases) {
        try {
            if (c.Reader == Object)
                ReadProbe(c.Body);
            else
                ReadProbes(c.Body);
            ADD_FAILURE() << c.What << ": read without error";
        } catch (const ETransportError &e) {
            EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos)
                << c.What << ": " << e.what();
        }
    }
}

TEST(AnswerReader, DeepNestingIsRefusedNotRecursed)
{
    // Each string is 100000 brackets deep. The reader must throw ETransportError instead of using
    // up the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(ReadProbe(deep), ETransportError);
    EXPECT_THROW(ReadProbes(R"({"value":)" + deep + "}"), ETransportError);
    // The deep objects sit under the unknown member "Other", so this checks that skipping a value
    // is bounded by depth as well.
    const std::string deepObjects = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i)
            s += R"({"a":)";
        s += "1";
        s += std::string(100000, '}');
        return s;
    }();
    EXPECT_THROW(ReadProbe(R"({"Other":)" + deepObjects + "}"), ETransportError);
}

TEST(AnswerReader, ReadsWithoutPaddingAfterTheBody)
{
    // A body without spare capacity behind it (as from fromRawData) must still parse safely.
    static const char text[] = R"({"value":[{"Id":11}]})";
    // fromRawData wraps the static array without copying it. sizeof text - 1 leaves out the
    // literal's terminating NUL, so nothing readable lies past the last brace.
    const QByteArray raw = QByteArray::fromRawData(text, sizeof text - 1);
    QList<TProbeDto> out;
    AnswerReader::ReadList(
        raw, TProbeDto::DtoType(), true, [&](qsizetype n) { out.reserve(n); },
        [&]() -> void * { return &out.emplace_back(); });
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].Id, 11);
}

TEST(AnswerReader, KeysOneByteAwayFromAFieldAreNotThatField)
{
    // Every field name with one byte changed, one dropped or one added: skipped as unknown members.
    // A text value for the number fields would make the answer unreadable if the key matched.
    for (const TDtoField &f : TProbeDto::DtoType().Fields) {
        // Builds the near keys: a trailing "s", the first byte dropped, the last byte dropped, and
        // each byte with its low bit flipped (for example "Id" becomes "Hd" and "Ie").
        const std::string name = f.Name;
        std::vector<std::string> near = {name + "s", name.substr(1), name.substr(0, name.size() - 1)};
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::string k = name;
            k[i] = static_cast<char>(k[i] ^ 0x01);
            near.push_back(k);
        }
        for (const std::string &k : near) {
            // Every value is the string "x". For a number field a matching key would throw. For
            // Name or FullName a match would set "x", and the comparison with a default TProbeDto
            // would fail.
            const auto p = ReadProbe(Probe("\"" + k + R"(":"x")"));
            ASSERT_TRUE(p) << k;
            EXPECT_EQ(*p, TProbeDto()) << "key " << k << " read as " << name;
        }
    }
}

// Long lists share repeated texts through a table of texts seen: every text must still come back exactly,
// also among many texts of the same length that differ in one byte.
TEST(AnswerReader, LongListsReadEveryTextExactly)
{
    // Each entry pairs the JSON literal placed in the body with the QString the reader must
    // return.
    std::vector<std::pair<std::string, QString>> texts; // JSON string literal, expected text
    const auto add = [&](const std::string &Raw) {
        texts.emplace_back("\"" + Raw + "\"", QString::fromUtf8(Raw));
    };
    // The lengths sit on both sides of 8, 16 and 64. Each length adds 3*len texts: 'b' and 'c' at
    // every position, plus a two-byte 'é' at every position.
    for (const std::size_t len : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 40, 63, 64, 65, 100}) {
        for (std::size_t at = 0; at < len; ++at) {
            for (const char c : {'b', 'c'}) {
                std::string s(len, 'a');
                s[at] = c;
                add(s);
            }
            // A two-byte character at every place changes the length and the bytes compared.
            std::string s(len, 'a');
            s.replace(at, 1, "\xC3\xA9");
            add(s);
        }
    }
    texts.emplace_back(R"("quote \" and backslash \\ and tab \t")",
                       QStringLiteral("quote \" and backslash \\ and tab \t"));
    texts.emplace_back(R"("\u00c5ngstr\u00f6m \ud83d\ude00")",
                       QString::fromUtf8("\xC3\x85ngstr\xC3\xB6m \xF0\x9F\x98\x80"));
    // An empty literal must come back as an empty QString, so it sits in the table like any other
    // text.
    texts.emplace_back(R"("")", QString());

    std::string body = R"({"value":[)";
    std::vector<const QString *> expected;
    int n = 0;
    // Each text twice in a row and the whole table twice, so that repeats are seen near and far.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &t : texts) {
            for (int twice = 0; twice < 2; ++twice, ++n) {
                // Id is the running row index n, so a row's Id tells which entry of expected it
                // must match.
                body += n ? R"(,{"Id":)" : R"({"Id":)";
                // FullName is unique per row, so it never repeats and can only take up space in
                // the table of texts seen.
                body += std::to_string(n) + R"(,"Name":)" + t.first + R"(,"FullName":"unique )" +
                        std::to_string(n) + "\"}";
                expected.push_back(&t.second);
            }
        }
    }
    body += "]}";

    const QList<TProbeDto> got = ReadProbes(body);
    ASSERT_EQ(got.size(), n);
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(got[i].Id, i);
        // Only the first five wrong rows are reported, to keep the output short. wrong still
        // counts them all for the check below.
        if (got[i].Name != *expected[std::size_t(i)] && ++wrong <= 5)
            ADD_FAILURE() << "object " << i << ": " << got[i].Name.toStdString() << " instead of "
                          << expected[std::size_t(i)]->toStdString();
        EXPECT_EQ(got[i].FullName, QStringLiteral("unique %1").arg(i));
    }
    EXPECT_EQ(wrong, 0);
}

TEST(AnswerReader, LongListsShareRepeatedTexts)
{
    // The rows of a large list hold a repeated text a few times at most (a unique text of another field
    // may take its place in the table now and then), not once per row.
    std::string body = R"({"value":[)";
    // 500 rows share one Name, and each row has a unique FullName.
    for (int i = 0; i < 500; ++i) {
        body += i ? R"(,{"Name":)" : R"({"Name":)";
        body += R"("Nordic Pressure Vessels AB","FullName":"test )" + std::to_string(i) + "\"}";
    }
    const QList<TProbeDto> got = ReadProbes(body + "]}");
    ASSERT_EQ(got.size(), 500);
    // The set collects the distinct data pointers of the decoded Name strings. At most four
    // pointers means the rows share storage instead of each holding its own copy.
    std::set<const QChar *> copies;
    for (const TProbeDto &p : got) {
        ASSERT_EQ(p.Name, "Nordic Pressure Vessels AB");
        copies.insert(p.Name.constData());
    }
    EXPECT_LE(copies.size(), 4u);
}

} // namespace
