#pragma once

#include "FuzzCheck.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Turns the fuzzer's bytes into values, front to back; past the end every value is zero or empty, so
// any input, even an empty one, describes a whole case.
class TFuzzInput
{
public:
    TFuzzInput(const std::uint8_t *Data, std::size_t Size) : FData(Data), FLeft(Size) {}

    std::uint8_t Byte()
    {
        if (FLeft == 0)
            return 0;
        --FLeft;
        return *FData++;
    }
    bool Bool() { return Byte() & 1; }
    template <class T> T Raw()
    {
        unsigned char bytes[sizeof(T)] = {};
        for (unsigned char &b : bytes)
            b = Byte();
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    // Small values most of the time, since edge cases live near zero; the whole range otherwise.
    qint64 Int64()
    {
        switch (Byte() % 4) {
        case 0:
            return static_cast<std::int8_t>(Byte());
        case 1:
            return Raw<std::int32_t>();
        default:
            return Raw<qint64>();
        }
    }
    // A text of up to 255 UTF-16 units, taken as they come: unpaired surrogates included.
    QString Text()
    {
        const int n = Byte();
        QString s;
        for (int i = 0; i < n && FLeft > 0; ++i) {
            const std::uint8_t kind = Byte();
            // Mostly ASCII, so that names, quotes and separators show up often.
            s.append(kind < 192 ? QChar(char16_t(kind & 0x7F)) : QChar(Raw<char16_t>()));
        }
        return s;
    }
    // The rest of the input as UTF-8 (invalid sequences become U+FFFD).
    QString RestAsUtf8()
    {
        const QString s =
            QString::fromUtf8(reinterpret_cast<const char *>(FData), static_cast<qsizetype>(FLeft));
        FData += FLeft;
        FLeft = 0;
        return s;
    }
    std::size_t Left() const { return FLeft; }

private:
    const std::uint8_t *FData;
    std::size_t FLeft;
};
