#pragma once

#include "ServiceClient.h"

#include <functional>
#include <exception>
#include <memory>

// Reading of answer bodies beyond the two public DTO readers; used by the client only.
namespace AnswerReader {

// Free bytes a body should have after its end so that the JSON parser can read it in place.
constexpr qsizetype Padding = 64;

// A scalar in a "value" envelope; a missing or null "value" leaves Out at its default.
void ReadInt64(const QByteArray &Body, qint64 &Out);
void ReadInt32(const QByteArray &Body, qint32 &Out);
void ReadBool(const QByteArray &Body, bool &Out);
void ReadText(const QByteArray &Body, QString &Out);

// The error object of an error answer; leaves both empty when the body is not of that form.
void ReadError(const QByteArray &Body, QString &Code, QString &Message);

// A list answer read while it arrives, so that a long download and its decoding overlap. It takes the
// plain form every server writes, {"value":[{...},{...}]}, in batches of whole objects; anything else,
// and any fault, turns it off without a word, and the whole body is then read by ReadList, which gives
// the same objects or the same error as always.
class TListStream
{
public:
    // Small answers are left to ReadList: a stream starts only once StartFrom bytes have arrived, and
    // reads a batch once BatchBytes of whole objects are waiting.
    TListStream(const TDtoType &Type, bool IgnoreUnknown, qsizetype StartFrom = qsizetype(1) << 20,
                qsizetype BatchBytes = qsizetype(1) << 20);
    ~TListStream();
    TListStream(const TListStream &) = delete;
    TListStream &operator=(const TListStream &) = delete;

    // Objects past the budget end the stream with a refusal instead of building them.
    void SetBudget(const TListBudget &Budget);
    // The body so far; the bytes of earlier calls must be unchanged. Never throws.
    void Feed(const char *Body, qsizetype Size) noexcept;
    // Set once the objects seen went past the budget: the answer is refused, whatever follows.
    std::exception_ptr Refusal() const;
    // With the whole body: hands out every object as ReadList would (Reserve with the count first) and
    // returns true, or returns false having handed out nothing, when the body must be read by ReadList.
    // Throws the refusal when there is one.
    bool Finish(const char *Body, qsizetype Size, const std::function<void(qsizetype)> &Reserve,
                const std::function<void *()> &NewObject);

    // For tests: told, on the thread that reads, how much of the body had arrived each time a batch
    // was decoded. An empty one (the default) is told nothing.
    static void SetBatchWatch(std::function<void(qsizetype Arrived)> Watch);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace AnswerReader
