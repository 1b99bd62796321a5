// libFuzzer over the answer reader: any bytes as a list answer and as an object answer, with and without
// unknown members allowed. Only ETransportError may come out.
#include "ServiceClient.h"
#include "../TestDtos.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    // A copy without spare room behind it, so that an over-read past the body shows up under ASan.
    const QByteArray body(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    for (const bool ignoreUnknown : {true, false}) {
        try {
            QList<TProbeDto> list;
            AnswerReader::ReadList(
                body, TProbeDto::DtoType(), ignoreUnknown, [&](qsizetype n) { list.reserve(n); },
                [&]() -> void * { return &list.emplace_back(); });
        } catch (const ETransportError &) {
        }
        try {
            std::optional<TProbeDto> one;
            AnswerReader::ReadObject(body, TProbeDto::DtoType(), ignoreUnknown,
                                     [&]() -> void * { return &one.emplace(); });
        } catch (const ETransportError &) {
        }
    }
    return 0;
}
