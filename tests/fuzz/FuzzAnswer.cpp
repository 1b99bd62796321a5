// libFuzzer over the answer reader: any bytes as every kind of answer body, with and without unknown
// members allowed. Only ETransportError may come out, and a list read tells its exact length first. A list
// read as it arrives, in pieces, gives exactly what the whole read gives, or leaves the body to it.
#include "AnswerDetail.h"
#include "FuzzInput.h"
#include "ServiceClient.h"
#include "TestDtos.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    // A copy without spare room behind it, so that an over-read past the body shows up under ASan.
    const QByteArray body(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    for (const bool ignoreUnknown : {true, false}) {
        QList<TProbeDto> whole;
        std::string wholeError;
        try {
            AnswerReader::ReadList(
                body, TProbeDto::DtoType(), ignoreUnknown, [&](qsizetype n) { whole.reserve(n); },
                [&]() -> void * { return &whole.emplace_back(); });
        } catch (const ETransportError &e) {
            wholeError = e.what();
        }
        // Pieces and batches sized by the input's first byte, so that the corpus reaches many splits.
        const std::size_t step = Size ? 1 + Data[0] % 13 : 1;
        AnswerReader::TListStream stream(TProbeDto::DtoType(), ignoreUnknown, 1,
                                         1 + (Size ? Data[0] % 61 : 0));
        QByteArray soFar;
        for (std::size_t at = 0; at < Size; at += step) {
            soFar.append(body.constData() + at, qsizetype(std::min(step, Size - at)));
            stream.Feed(soFar.constData(), soFar.size());
        }
        QList<TProbeDto> streamed;
        if (stream.Finish(
                body.constData(), body.size(), [&](qsizetype n) { streamed.reserve(n); },
                [&]() -> void * { return &streamed.emplace_back(); })) {
            FUZZ_CHECK(wholeError.empty());
            FUZZ_CHECK(streamed == whole);
        }
        try {
            QList<TProbeDto> list;
            qsizetype announced = -1;
            AnswerReader::ReadList(
                body, TProbeDto::DtoType(), ignoreUnknown,
                [&](qsizetype n) {
                    FUZZ_CHECK(announced == -1);
                    announced = n;
                    list.reserve(n);
                },
                [&]() -> void * { return &list.emplace_back(); });
            FUZZ_CHECK(announced == list.size());
        } catch (const ETransportError &) {
        }
        try {
            std::optional<TProbeDto> one;
            int made = 0;
            const bool found =
                AnswerReader::ReadObject(body, TProbeDto::DtoType(), ignoreUnknown, [&]() -> void * {
                    ++made;
                    return &one.emplace();
                });
            FUZZ_CHECK(made == (found ? 1 : 0));
        } catch (const ETransportError &) {
        }
    }
    try {
        qint64 v = 0;
        AnswerReader::ReadInt64(body, v);
    } catch (const ETransportError &) {
    }
    try {
        qint32 v = 0;
        AnswerReader::ReadInt32(body, v);
    } catch (const ETransportError &) {
    }
    try {
        bool v = false;
        AnswerReader::ReadBool(body, v);
    } catch (const ETransportError &) {
    }
    try {
        QString v;
        AnswerReader::ReadText(body, v);
    } catch (const ETransportError &) {
    }
    // Reading an error answer never fails: an unreadable one just has no code and message.
    QString code, message;
    AnswerReader::ReadError(body, code, message);
    return 0;
}
