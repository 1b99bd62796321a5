/*
 * Converts bytes to standard padded Base64 and back, three bytes to four characters at a time.
 * Decoding checks the length and every character that is not padding, and it reports failure
 * through its return value instead of throwing.
 */
#include "Base64.h"

#include <algorithm>
#include <cstdint>

namespace tavrin {

namespace {

const char *Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one Base64 character to its 6-bit value, or to -1 for anything else, '=' included.
int Sextet(char C)
{
    if (C >= 'A' && C <= 'Z')
        return C - 'A';
    if (C >= 'a' && C <= 'z')
        return C - 'a' + 26;
    if (C >= '0' && C <= '9')
        return C - '0' + 52;
    if (C == '+')
        return 62;
    if (C == '/')
        return 63;
    return -1;
}

} // namespace

std::string Base64Encode(const std::string &Bytes)
{
    std::string Out;
    // Every started group of three bytes becomes four characters, so 4 input bytes reserve 8.
    Out.reserve(4 * ((Bytes.size() + 2) / 3));
    for (size_t I = 0; I < Bytes.size(); I += 3) {
        size_t N = std::min<size_t>(3, Bytes.size() - I);
        uint32_t W = uint32_t(static_cast<unsigned char>(Bytes[I])) << 16;
        if (N > 1)
            W |= uint32_t(static_cast<unsigned char>(Bytes[I + 1])) << 8;
        if (N > 2)
            W |= uint32_t(static_cast<unsigned char>(Bytes[I + 2]));
        Out += Alphabet[(W >> 18) & 63];
        Out += Alphabet[(W >> 12) & 63];
        // A final group of one byte yields two characters and '=='; a final group of two bytes
        // yields three characters and one '='.
        Out += N > 1 ? Alphabet[(W >> 6) & 63] : '=';
        Out += N > 2 ? Alphabet[W & 63] : '=';
    }
    return Out;
}

bool Base64Decode(const std::string &Text, std::string &Bytes)
{
    Bytes.clear();
    if (Text.size() % 4 != 0)
        return false;
    Bytes.reserve(Text.size() / 4 * 3);
    for (size_t I = 0; I < Text.size(); I += 4) {
        bool Last = I + 4 == Text.size();
        // Only the last group may hold padding, because a '=' anywhere else reaches Sextet and
        // fails. Pad counts the trailing '=' as 0, 1 or 2, and that many characters are skipped
        // and their bits taken as zero.
        int Pad = Last ? (Text[I + 3] == '=') + (Text[I + 2] == '=' && Text[I + 3] == '=') : 0;
        int V[4];
        for (int K = 0; K < 4 - Pad; ++K)
            if ((V[K] = Sextet(Text[I + K])) < 0)
                return false;
        for (int K = 4 - Pad; K < 4; ++K)
            V[K] = 0;
        uint32_t W = (uint32_t(V[0]) << 18) | (uint32_t(V[1]) << 12) | (uint32_t(V[2]) << 6) | uint32_t(V[3]);
        Bytes += static_cast<char>(W >> 16);
        if (Pad < 2)
            Bytes += static_cast<char>((W >> 8) & 0xff);
        if (Pad < 1)
            Bytes += static_cast<char>(W & 0xff);
    }
    return true;
}

} // namespace tavrin
