// libFuzzer over the answer reader: any bytes as every kind of answer body, with and without unknown
// members allowed. Only ETransportError may come out, and a list read tells its exact length first.
#include "AnswerDetail.h"
#include "FuzzInput.h"
#include "ServiceClient.h"
#include "TestDtos.h"

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    // A copy without spare room behind it, so that an over-read past the body shows up under ASan.
    const QByteArray body(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    for (const bool ignoreUnknown : {true, false}) {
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
